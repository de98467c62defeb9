/*
 * Maps locale names and Accept-Language headers to one of seven supported language codes and finds
 * the localization table for a locale. Every path goes through languagePart, which keeps the
 * lower-case language before the first "-" or "_". On an unsupported language the resolvers fall
 * back to "de", overviewLanguageCode returns empty and lookupAppLocalizations throws StateError.
 * The app-locale checks first pass the code through replaceDeprecatedLanguageCode.
 */
#include "core/l10n/app_locale.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"

#include <QLocale>

#include <array>
#include <utility>

namespace quorrel::core {
namespace {

// supportedLanguageCodes returns the codes in this order.
constexpr std::array<QStringView, 7> supportedCodes = {u"de", u"en", u"es", u"fr",
                                                       u"it", u"nl", u"pl"};

bool isSupportedCode(QStringView code)
{
    return std::find(supportedCodes.begin(), supportedCodes.end(), code) != supportedCodes.end();
}

// Trimmed, lower case, up to the first "-" or "_".
QString languagePart(QStringView text)
{
    const QString lower = text.trimmed().toString().toLower();
    // For example, " pt_BR " becomes "pt" and "EN-gb" becomes "en"; text with no separator is kept
    // whole.
    const qsizetype end = [&] {
        for (qsizetype i = 0; i < lower.size(); ++i) {
            if (lower[i] == u'-' || lower[i] == u'_')
                return i;
        }
        return lower.size();
    }();
    return lower.left(end);
}

// Deprecated ISO 639 and BCP 47 language codes with their preferred replacements.
constexpr std::pair<QStringView, QStringView> deprecatedCodes[] = {
    {u"in", u"id"},   {u"iw", u"he"},   {u"ji", u"yi"},   {u"jw", u"jv"},   {u"mo", u"ro"},
    {u"aam", u"aas"}, {u"adp", u"dz"},  {u"aue", u"ktz"}, {u"ayx", u"nun"}, {u"bjd", u"drl"},
    {u"ccq", u"rki"}, {u"cjr", u"mom"}, {u"cka", u"cmr"}, {u"cmk", u"xch"}, {u"drh", u"khk"},
    {u"drw", u"prs"}, {u"gav", u"dev"}, {u"hrr", u"jal"}, {u"ibi", u"opa"}, {u"kgh", u"kml"},
    {u"mst", u"mry"}, {u"myt", u"mry"}, {u"sca", u"hle"}, {u"tie", u"ras"}, {u"tkk", u"twm"},
    {u"tlw", u"weo"}, {u"tnf", u"prs"}, {u"ybd", u"rki"}, {u"yma", u"lrr"},
};

// The BCP 47 name uses "-", which languagePart splits on as well as the "_" of QLocale::name().
QString localeNameOf(const QLocale &locale)
{
    return locale.bcp47Name();
}

} // namespace

QStringList supportedLanguageCodes()
{
    QStringList codes;
    for (QStringView code : supportedCodes)
        codes.append(code.toString());
    return codes;
}

QString resolveSupportedLanguageCode(QStringView localeName)
{
    const QString code = languagePart(localeName);
    return isSupportedCode(code) ? code : QStringLiteral("de");
}

QLocale resolveQuorrelLocale()
{
    // QLocale::system().name() gives text such as "fr_FR", which is read as "fr"; an unsupported
    // system language gives a German locale.
    return QLocale(resolveSupportedLanguageCode(QLocale::system().name()));
}

QString overviewLanguageCode(QStringView text)
{
    const QString code = languagePart(text);
    return isSupportedCode(code) ? code : QString();
}

QString resolveOverviewLanguageFromAcceptLanguage(QStringView header)
{
    // Entries are tried in header order and q-weights are ignored: "pt-BR,fr;q=0.8,en;q=0.9" gives
    // "fr", not "en".
    for (QStringView entry : header.split(u',')) {
        const qsizetype semicolon = entry.indexOf(u';');
        const QString code = languagePart(semicolon < 0 ? entry : entry.left(semicolon));
        if (isSupportedCode(code))
            return code;
    }
    // This is also the result for an empty header or one without any supported language.
    return QStringLiteral("de");
}

QString replaceDeprecatedLanguageCode(const QString &languageCode)
{
    for (const auto &[deprecated, current] : deprecatedCodes) {
        // An exact comparison; the callers pass an already lower-cased language part, and a code
        // not in the table comes back unchanged.
        if (languageCode == deprecated)
            return current.toString();
    }
    return languageCode;
}

bool isSupportedAppLocale(QStringView localeName)
{
    return isSupportedCode(replaceDeprecatedLanguageCode(languagePart(localeName)));
}

bool isSupportedAppLocale(const QLocale &locale)
{
    return isSupportedAppLocale(localeNameOf(locale));
}

const AppLocalizations &lookupAppLocalizations(QStringView localeName)
{
    const QString code = replaceDeprecatedLanguageCode(languagePart(localeName));
    const AppLocalizations *table =
        isSupportedCode(code) ? AppLocalizations::forLanguage(code) : nullptr;
    // A supported code can still give no table if forLanguage returns nullptr; both cases throw
    // the same error.
    if (!table) {
        throw StateError(
            QStringLiteral("AppLocalizations has no table for the locale \"%1\"; the supported "
                           "languages are de, en, es, fr, it, nl and pl")
                .arg(localeName));
    }
    return *table;
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale)
{
    return lookupAppLocalizations(localeNameOf(locale));
}

} // namespace quorrel::core
