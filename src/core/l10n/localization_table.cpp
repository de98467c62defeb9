/*
 * Renders generated localisation texts. For a plural key, ICU's plural rules (cached per locale
 * name) give the category of the count argument, and renderLocalizedText falls back to the `other`
 * form when that category has no text. The chosen UTF-8 text is then scanned once: plain runs are
 * copied and each marker-plus-digit pair is replaced by the text of that argument.
 */
#include "core/l10n/localization_table.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <QHash>

#include <memory>

namespace quorrel::core {
namespace {

constexpr char parameterMarker = '\x01';

// A failed ICU lookup is cached as a null pointer too, so a locale ICU cannot serve is asked for
// once and then always yields null, which the caller treats as `other`.
const icu::PluralRules *pluralRulesFor(const QString &localeName)
{
    // One rule set per language for the life of the process; the UI runs on one thread.
    static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
    auto found = cache.constFind(localeName);
    if (found != cache.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(localeName.toUtf8().constData()), status));
    if (U_FAILURE(status))
        rules.reset();
    cache.insert(localeName, rules);
    return rules.get();
}

// The keyword is matched by position in names, so that array must follow the enum's order; a
// keyword not in it becomes `other`.
PluralCategory categoryFromKeyword(const icu::UnicodeString &keyword)
{
    static const char *const names[pluralCategoryCount] = {"zero", "one",  "two",
                                                           "few",  "many", "other"};
    for (int i = 0; i < pluralCategoryCount; ++i) {
        if (keyword == icu::UnicodeString(names[i], -1, US_INV))
            return PluralCategory(i);
    }
    return PluralCategory::other;
}

} // namespace

PluralCategory pluralCategoryFor(const QString &localeName, int count)
{
    // 1 is answered without asking ICU, so it is `one` even in a language whose rules would give
    // it another category.
    if (count == 1)
        return PluralCategory::one;
    const icu::PluralRules *rules = pluralRulesFor(localeName);
    if (!rules)
        return PluralCategory::other;
    return categoryFromKeyword(rules->select(int32_t(count)));
}

QString renderLocalizedText(const LocalizationTable &table, const LocalizationKeyInfo &key,
                            int keyIndex, const QString &localeName,
                            std::initializer_list<LocalizationArgument> arguments)
{
    const LocalizationArgument *args = arguments.begin();
    const int argumentCount = int(arguments.size());
    const char *text = nullptr;
    if (key.pluralIndex >= 0) {
        const auto &forms = table.plurals[key.pluralIndex];
        // A missing or out-of-range count argument counts as 0, and so does a text argument,
        // because only the int constructor sets the number. Example: count 3 in English selects
        // `other`.
        const int count = key.countArgument >= 0 && key.countArgument < argumentCount
                              ? args[key.countArgument].number()
                              : 0;
        text = forms[int(pluralCategoryFor(localeName, count))];
        if (!text)
            text = forms[int(PluralCategory::other)];
    } else {
        text = table.texts[keyIndex];
    }
    // Both a plain key without text and a plural key whose `other` form is null give an empty
    // string.
    if (!text)
        return {};

    QString result;
    const char *chunk = text;
    const char *p = text;
    for (; *p; ++p) {
        // A marker that is the last byte has no digit after it and is copied as plain text.
        if (*p != parameterMarker || !p[1])
            continue;
        result += QString::fromUtf8(chunk, p - chunk);
        // Only one digit is read, so positions 0 to 9 can be addressed. Example: with the single
        // argument "x", marker plus "0" becomes "x", while marker plus "1" inserts nothing and the
        // pair is dropped.
        const int index = p[1] - '0';
        if (index >= 0 && index < argumentCount)
            result += args[index].text();
        // Steps over the digit so that the next plain run starts after it.
        ++p;
        chunk = p + 1;
    }
    result += QString::fromUtf8(chunk, p - chunk);
    return result;
}

} // namespace quorrel::core
