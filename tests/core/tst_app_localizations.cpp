/*
 * Tests how locale names, Accept-Language headers and bare codes resolve to the supported
 * languages, and the generated AppLocalizations tables that format the UI texts. The resolvers
 * return "de" where a language is always needed and an empty string where the result may be
 * absent. Tables are looked up by language code, locale name or QLocale, and each returns
 * formatted strings; the tests check plural categories, argument order, one-pass argument
 * insertion and the round trip between key names and keys. The first test must run before anything
 * installs the process-wide current table, because it checks that current() throws until
 * setCurrent() is called.
 */
#include "core/errors.h"
#include "core/l10n/app_locale.h"
#include "core/l10n/app_localizations.h"

#include <QLocale>
#include <QTest>

using namespace quorrel::core;

namespace {

// forLanguage returns null for a code without a table; throwing StateError with the code makes
// such a row fail with a message instead of dereferencing null.
const AppLocalizations &table(const QString &code)
{
    const AppLocalizations *found = AppLocalizations::forLanguage(code);
    if (!found)
        throw StateError(u"this build has no table for "_qs + code);
    return *found;
}

} // namespace

class AppLocalizationsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: nothing has installed a table yet.
    void currentTableIsSetOnceByTheUi()
    {
        // Before setCurrent() has run, current() throws rather than returning a default table.
        QVERIFY_THROWS_EXCEPTION(StateError, AppLocalizations::current());
        // A full locale name is accepted here; only its language part picks the table.
        const AppLocalizations &english = lookupAppLocalizations(u"en-GB");
        AppLocalizations::setCurrent(english);
        QCOMPARE(&AppLocalizations::current(), &english);
        QCOMPARE(AppLocalizations::current().local_action_check(), u"Check"_qs);
    }

    void resolveSupportedLanguageCode_data()
    {
        // Only the language part counts, case-insensitively, after trimming, with '-' or '_' as
        // the separator; unsupported, empty and "C" inputs give "de". The old code "iw" is not
        // mapped, and "-en" has an empty language part, so both give "de".
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("code");
        QTest::newRow("Portuguese (Brazil)") << "pt-BR"
                                             << "de";
        QTest::newRow("Japanese") << "ja_JP"
                                  << "de";
        QTest::newRow("empty") << ""
                               << "de";
        QTest::newRow("C locale") << "C"
                                  << "de";
        QTest::newRow("Austrian German") << "de-AT"
                                         << "de";
        QTest::newRow("US English") << "en_US"
                                    << "en";
        QTest::newRow("British English") << "en-GB"
                                         << "en";
        QTest::newRow("upper case with underscore") << "EN_US"
                                                    << "en";
        QTest::newRow("spaces around") << "  fr-CA "
                                       << "fr";
        QTest::newRow("Spanish (Latin America)") << "es-419"
                                                 << "es";
        QTest::newRow("Italian") << "it"
                                 << "it";
        QTest::newRow("Dutch (Belgium)") << "nl_BE"
                                         << "nl";
        QTest::newRow("Polish") << "PL-pl"
                                << "pl";
        QTest::newRow("deprecated code is not replaced here") << "iw"
                                                              << "de";
        QTest::newRow("language only after a separator") << "-en"
                                                         << "de";
    }
    void resolveSupportedLanguageCode()
    {
        QFETCH(QString, localeName);
        QFETCH(QString, code);
        QCOMPARE(quorrel::core::resolveSupportedLanguageCode(localeName), code);
    }

    void uiLocaleIsOneOfTheSupportedLanguages()
    {
        // Keeps only the first BCP 47 subtag, e.g. "en-GB" → "en", which must be one of the
        // supported codes.
        const QString code = QLocale(resolveQuorrelLocale()).bcp47Name().section(u'-', 0, 0);
        QVERIFY2(supportedLanguageCodes().contains(code), qPrintable(code));
    }

    void acceptLanguage_data()
    {
        // Entries are tried in header order and the first supported one wins whatever its q value:
        // "ja;q=1.0, en;q=0.5" skips ja and gives "en", "en;q=0.1, de;q=0.9" gives "en". Empty
        // entries are skipped; an empty or blank header, "*", or no supported entry gives "de".
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("code");
        QTest::newRow("French with region first") << "fr-CH, fr;q=0.9, en;q=0.8"
                                                  << "fr";
        QTest::newRow("Japanese then English") << "ja;q=1.0, en;q=0.5"
                                               << "en";
        QTest::newRow("only Chinese and Japanese") << "zh-CN,ja"
                                                   << "de";
        QTest::newRow("empty") << ""
                               << "de";
        QTest::newRow("blank") << "   "
                               << "de";
        QTest::newRow("order beats weight") << "en;q=0.1, de;q=0.9"
                                            << "en";
        // "pt_BR" is unsupported, so the second entry is used, and "PL_pl" lowers to "pl".
        QTest::newRow("upper case and underscore") << "pt_BR, PL_pl"
                                                   << "pl";
        QTest::newRow("empty entries are skipped") << " ;q=1, ,nl"
                                                   << "nl";
        QTest::newRow("wildcard") << "*"
                                  << "de";
    }
    void acceptLanguage()
    {
        QFETCH(QString, header);
        QFETCH(QString, code);
        QCOMPARE(resolveOverviewLanguageFromAcceptLanguage(header), code);
    }

    void overviewLanguageCode_data()
    {
        // Unlike the two resolvers above, overviewLanguageCode gives an empty string instead of
        // "de" for unsupported, absent or empty-first-part input, e.g. "_en".
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("Dutch with region") << "nl-BE"
                                           << "nl";
        QTest::newRow("upper case with underscore") << " DE_at "
                                                    << "de";
        QTest::newRow("unsupported") << "pt"
                                     << "";
        QTest::newRow("absent") << QString() << "";
        QTest::newRow("empty first part") << "_en"
                                          << "";
    }
    void overviewLanguageCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        const QString result = quorrel::core::overviewLanguageCode(text);
        QCOMPARE(result, code);
        QCOMPARE(result.isEmpty(), code.isEmpty());
    }

    void deprecatedLanguageCodes_data()
    {
        // Five withdrawn codes map to their replacements; a current code comes back unchanged.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("current");
        QTest::newRow("Hebrew") << "iw"
                                << "he";
        QTest::newRow("Indonesian") << "in"
                                    << "id";
        QTest::newRow("Yiddish") << "ji"
                                 << "yi";
        QTest::newRow("Javanese") << "jw"
                                  << "jv";
        QTest::newRow("Moldavian") << "mo"
                                   << "ro";
        QTest::newRow("current code") << "de"
                                      << "de";
    }
    void deprecatedLanguageCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, current);
        QCOMPARE(replaceDeprecatedLanguageCode(code), current);
    }

    void lookupByLocale_data()
    {
        // An empty tableLocale marks an unsupported row; "iw-IL" is among them because lookup does
        // not replace withdrawn codes.
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("tableLocale");
        QTest::newRow("Austrian German") << "de-AT"
                                         << "de";
        QTest::newRow("US English, POSIX form") << "en_US"
                                                << "en";
        QTest::newRow("upper case") << "FR"
                                    << "fr";
        QTest::newRow("Polish") << "pl-PL"
                                << "pl";
        QTest::newRow("Japanese") << "ja-JP"
                                  << "";
        QTest::newRow("Hebrew by its old code") << "iw-IL"
                                                << "";
    }
    void lookupByLocale()
    {
        QFETCH(QString, localeName);
        QFETCH(QString, tableLocale);
        // isSupportedAppLocale must agree with whether lookupAppLocalizations succeeds.
        QCOMPARE(isSupportedAppLocale(localeName), !tableLocale.isEmpty());
        if (tableLocale.isEmpty()) {
            try {
                lookupAppLocalizations(localeName);
                QFAIL("an unsupported locale must throw");
            } catch (const StateError &error) {
                // The error message must name the locale exactly as it was passed in.
                QVERIFY2(error.message().contains(localeName), qPrintable(error.message()));
            }
            return;
        }
        const AppLocalizations &found = lookupAppLocalizations(localeName);
        QCOMPARE(found.localeName(), tableLocale);
        // A second lookup returns the same table object, not a new one.
        QCOMPARE(&found, &lookupAppLocalizations(localeName));
    }

    // The QLocale overloads also go by language only: Italian (Switzerland) finds the "it" table
    // and Dutch (Belgium) is supported.
    void lookupByQLocale()
    {
        QCOMPARE(
            lookupAppLocalizations(QLocale(QLocale::Italian, QLocale::Switzerland)).localeName(),
            u"it"_qs);
        QVERIFY(isSupportedAppLocale(QLocale(QLocale::Dutch, QLocale::Belgium)));
        QVERIFY(!isSupportedAppLocale(QLocale(QLocale::Japanese, QLocale::Japan)));
    }

    // Each language picks its own plural form: Polish uses "projekt" for 1, "projekty" for 2 and
    // 22, and "projektów" for 0, 5 and 12; French uses the singular for 0. The count is printed
    // without digit grouping, e.g. "1000 projects".
    void projectCount_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("en 0") << "en" << 0 << "0 projects";
        QTest::newRow("en 1") << "en" << 1 << "1 project";
        QTest::newRow("en 2") << "en" << 2 << "2 projects";
        QTest::newRow("en 5") << "en" << 5 << "5 projects";
        QTest::newRow("en 12") << "en" << 12 << "12 projects";
        QTest::newRow("en 22") << "en" << 22 << "22 projects";
        QTest::newRow("en 1000, no grouping") << "en" << 1000 << "1000 projects";
        QTest::newRow("de 1") << "de" << 1 << "1 Projekt";
        QTest::newRow("de 2") << "de" << 2 << "2 Projekte";
        QTest::newRow("pl 0") << "pl" << 0 << "0 projektów";
        QTest::newRow("pl 1") << "pl" << 1 << "1 projekt";
        QTest::newRow("pl 2") << "pl" << 2 << "2 projekty";
        QTest::newRow("pl 5") << "pl" << 5 << "5 projektów";
        QTest::newRow("pl 12") << "pl" << 12 << "12 projektów";
        QTest::newRow("pl 22") << "pl" << 22 << "22 projekty";
        QTest::newRow("fr 0") << "fr" << 0 << "0 projet";
        QTest::newRow("fr 1") << "fr" << 1 << "1 projet";
        QTest::newRow("fr 2") << "fr" << 2 << "2 projets";
    }
    void projectCount()
    {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(table(language).local_org_project_count(count), text);
    }

    // Polish "many" holds 0, 5 to 21, 25 ...: a table without a form for a category uses
    // "other", which the token texts show (they have only "one" and "other").
    void missingCategoryTakesOther()
    {
        QCOMPARE(table(u"pl"_qs).local_token_remaining_days(5), u"5 days left"_qs);
        QCOMPARE(table(u"pl"_qs).local_token_remaining_days(1), u"1 day left"_qs);
    }

    void progressPercentInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        // One row per supported code, so a newly added language is covered without editing this
        // list.
        for (const QString &code : supportedLanguageCodes())
            QTest::newRow(qPrintable(code)) << code;
    }
    void progressPercentInEveryLanguage()
    {
        QFETCH(QString, language);
        const AppLocalizations &texts = table(language);
        QCOMPARE(texts.local_progress_percent(0), u"0%"_qs);
        QCOMPARE(texts.local_progress_percent(42), u"42%"_qs);
        // Large values keep their plain digits in every table.
        QCOMPARE(texts.local_progress_percent(12345), u"12345%"_qs);
    }

    void devSetupInstalledBadge_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("de") << "de" << "Installiert";
        QTest::newRow("en") << "en" << "Installed";
        QTest::newRow("es") << "es" << "Instalado";
        QTest::newRow("fr") << "fr" << "Installé";
        QTest::newRow("it") << "it" << "Installato";
        QTest::newRow("nl") << "nl" << "Geïnstalleerd";
        QTest::newRow("pl") << "pl" << "Zainstalowany";
    }
    void devSetupInstalledBadge()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QCOMPARE(table(language).local_dev_setup_status_installed(), text);
    }

    void checkProgress()
    {
        QCOMPARE(table(u"en"_qs).local_tool_check_progress(3, 19), u"3 of 19 checked"_qs);
        QCOMPARE(table(u"de"_qs).local_tool_check_progress(3, 19), u"3 von 19 geprüft"_qs);
        // Negative and large arguments are printed as given, with no range check.
        QCOMPARE(table(u"en"_qs).local_tool_check_progress(-1, 10000), u"-1 of 10000 checked"_qs);
    }

    void argumentsAreInsertedInOnePass_data()
    {
        // Arguments are substituted in a single pass, so text inside an argument that looks like a
        // placeholder ("{1}", "%1", "{version}") is not expanded again. Empty arguments leave both
        // spaces in place: "  is already installed".
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("text");
        QTest::newRow("positional marker") << "{1}"
                                           << "%2"
                                           << "{1} %2 is already installed";
        QTest::newRow("own parameter name") << "{version}"
                                            << "{tool}"
                                            << "{version} {tool} is already installed";
        QTest::newRow("Qt markers") << "%1"
                                    << "%1%2"
                                    << "%1 %1%2 is already installed";
        // A control byte in an argument is copied through unchanged.
        QTest::newRow("control byte") << "\x01"
                                         "1"
                                      << "x"
                                      << "\x01"
                                         "1 x is already installed";
        QTest::newRow("empty") << ""
                               << ""
                               << "  is already installed";
    }
    void argumentsAreInsertedInOnePass()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, text);
        QCOMPARE(table(u"en"_qs).local_clone_asdf_already(first, second), text);
    }

    // The table, not the caller, decides where each argument lands, so callers pass arguments in
    // the same order for every language.
    void argumentOrderFollowsTheTable()
    {
        // German puts the tool first where English starts with a word.
        QCOMPARE(table(u"en"_qs).local_clone_asdf_done(u"node"_qs, u"20"_qs),
                 u"Installed node 20"_qs);
        QCOMPARE(table(u"de"_qs).local_clone_asdf_done(u"node"_qs, u"20"_qs),
                 u"node 20 installiert"_qs);
        QCOMPARE(table(u"de"_qs).local_tool_uninstall_confirm_title(u"Docker"_qs),
                 u"Docker deinstallieren?"_qs);
        QCOMPARE(table(u"en"_qs).local_missing_tools_clone_body(u"Shop"_qs),
                 u"The following tools are recommended for \"Shop\":"_qs);
        QCOMPARE(table(u"de"_qs).local_missing_tools_clone_body(u"Shop"_qs),
                 u"Für „Shop“ werden folgende Tools empfohlen:"_qs);
    }

    void keysByName()
    {
        // findKey maps a key's name to its Key value; keyName gives the name back.
        const auto key = AppLocalizations::findKey("local_tool_versions_title");
        QVERIFY(key.has_value());
        QCOMPARE(AppLocalizations::keyName(*key), "local_tool_versions_title");
        // text() is the generic entry point: a Key plus an argument list, here one argument.
        QCOMPARE(table(u"en"_qs).text(*key, {u"Java"_qs}), u"Java versions"_qs);
        QVERIFY(AppLocalizations::findKey("intro_title").has_value());
        QVERIFY(AppLocalizations::findKey("settings_about").has_value());
        // A name must match in full; a prefix of an existing key and the empty string both find
        // nothing.
        QVERIFY(!AppLocalizations::findKey("local_tool_versions").has_value());
        QVERIFY(!AppLocalizations::findKey("").has_value());
        // Round-trips every Key from 0 to keyCount - 1, so each name leads back to its own key and
        // no two keys share a name.
        for (int i = 0; i < AppLocalizations::keyCount; ++i) {
            const auto each = AppLocalizations::Key(i);
            QCOMPARE(AppLocalizations::findKey(AppLocalizations::keyName(each)), each);
        }
    }
};

// No widgets are created, so the GUI-less test main suffices.
QTEST_GUILESS_MAIN(AppLocalizationsTest)
#include "tst_app_localizations.moc"
