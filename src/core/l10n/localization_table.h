#pragma once

#include <QString>

#include <initializer_list>

namespace quorrel::core {

// The plural categories a text may have, in CLDR order; `other` is always present.
enum class PluralCategory { zero, one, two, few, many, other };
inline constexpr int pluralCategoryCount = 6;

// One argument of a parameterised text. Integers are written as plain decimal numbers.
class LocalizationArgument final
{
public:
    LocalizationArgument(const QString &text)
        : m_text(text)
    {}
    LocalizationArgument(int number)
        : m_text(QString::number(number))
        , m_number(number)
    {}

    const QString &text() const { return m_text; }
    int number() const { return m_number; }

private:
    QString m_text;
    int m_number = 0;
};

// What the generator knows about a key, shared by all languages.
struct LocalizationKeyInfo
{
    const char *name;
    signed char pluralIndex;   // row in LocalizationTable::plurals, or -1
    signed char countArgument; // argument that chooses the plural form, or -1
    unsigned char argumentCount;
};

// The generated texts of one language. Texts are UTF-8; a parameter is written as the byte
// 0x01 followed by the digit of its argument position, so an inserted value is never read again.
struct LocalizationTable
{
    const char *languageCode;
    const char *const *texts;                          // one per key; null for plural keys
    const char *const (*plurals)[pluralCategoryCount]; // one row per plural key; null: no form
};

// The plural category of a count in a language, by the CLDR rules (ICU). 1 is always `one`.
PluralCategory pluralCategoryFor(const QString &localeName, int count);

// The text of a key with its arguments inserted in one pass. A plural key picks its form by the
// count argument; a category the text has no form for takes `other`.
QString renderLocalizedText(const LocalizationTable &table, const LocalizationKeyInfo &key,
                            int keyIndex, const QString &localeName,
                            std::initializer_list<LocalizationArgument> arguments);

} // namespace quorrel::core
