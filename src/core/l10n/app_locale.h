#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QLocale;

namespace quorrel::core {

class AppLocalizations;

// The languages the program ships tables for, in this order.
QStringList supportedLanguageCodes();

// The language of a locale name ("de-AT", "EN_us", " fr "): trimmed, lower case, the part before
// the first "-" or "_"; German for anything that is not one of the supported languages.
QString resolveSupportedLanguageCode(QStringView localeName);

// The UI locale: the supported language of the operating system's locale, German otherwise.
// QLocale adds the language's default territory; only its language counts.
QLocale resolveQuorrelLocale();

// The language of a "lang" query parameter: like resolveSupportedLanguageCode, but an unknown
// or empty text gives an empty result instead of German.
QString overviewLanguageCode(QStringView text);

// The language of a web page from an Accept-Language header: the first entry, in the order
// written, whose language is supported. Quality weights are ignored. None or blank gives "de".
QString resolveOverviewLanguageFromAcceptLanguage(QStringView header);

// The current code for a deprecated language code ("iw" gives "he"); others unchanged.
QString replaceDeprecatedLanguageCode(const QString &languageCode);

// True when the locale's language, after replacing a deprecated code, has a table.
bool isSupportedAppLocale(QStringView localeName);
bool isSupportedAppLocale(const QLocale &locale);

// The table of the locale's language (after replacing a deprecated code), whose localeName() is
// that code. The table lives as long as the process. Throws StateError naming the locale when
// its language has no table.
const AppLocalizations &lookupAppLocalizations(QStringView localeName);
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

} // namespace quorrel::core
