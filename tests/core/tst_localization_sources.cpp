/*
 * Checks the localization sources against the generated AppLocalizations accessors and against the
 * generator program. The sources are keys.json, which declares each key with its params and an
 * optional plural parameter, plus one JSON table per language. initTestCase must run first,
 * because it loads keys.json and en.json into the members that later slots read. Tables are read
 * with readJson, and entry() caches each language's table in a static map for the whole run. The
 * arrays at the top list the entries that may keep English text in each language:
 * entriesThatStayEnglish asserts that they do, and noOtherEntryIsLeftInEnglish asserts that no
 * other entry does.
 */
#include "core/l10n/app_locale.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_sources.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace quorrel::core;
using Json = nlohmann::ordered_json;

namespace {

// Entries that hold the English text in Spanish, French, Italian, Dutch and Polish.
const char *const englishInFiveLanguages[] = {
    "local_action_tool_settings_tooltip",
    "local_action_uninstall",
    "local_action_update",
    "local_cloud_remote_development_org_required_message",
    "local_cloud_remote_development_org_required_title",
    "local_install_cancel_confirm_action",
    "local_install_cancel_confirm_body",
    "local_install_cancel_confirm_title",
    "local_install_queue_status_starting",
    "local_missing_tools_clone_anyway",
    "local_missing_tools_clone_body",
    "local_missing_tools_install_action",
    "local_missing_tools_open_anyway",
    "local_rdp_browser_subtitle",
    "local_rdp_browser_toggle",
    "local_rdp_gateway_body",
    "local_rdp_gateway_toggle",
    "local_rdp_port_closed_title",
    "local_rdp_port_closed_warning",
    "local_rdp_port_helper",
    "local_rdp_port_label",
    "local_rdp_port_listening",
    "local_rdp_port_save",
    "local_remote_development_network_access_locked_hint",
    "local_section_ai_tools_apps",
    "local_section_ai_tools_terminal",
    "local_settings_about_environment",
    "local_settings_app_section",
    "local_settings_check_for_updates",
    "local_tab_remote_development",
    "local_tool_extension_editors_section",
    "local_tool_extension_status_installed",
    "local_tool_extension_status_missing",
    "local_tool_extension_status_unavailable",
    "local_tool_hint_claude_desktop",
    "local_tool_hint_codex_desktop",
    "local_tool_hint_zv_cli",
    "local_tool_info_asdf_shell_path",
    "local_tool_info_zv_cli_shell_path",
    "local_tool_open_path_failed",
    "local_tool_settings_information_section",
    "local_tool_settings_install_path",
    "local_tool_status_n_versions_installed",
    "local_tool_status_one_version_installed",
    "local_tool_status_zv_update_available",
    "local_tool_uninstall_confirm_body",
    "local_tool_uninstall_confirm_title",
    "local_tool_uninstall_description",
    "local_update_available_download",
    "local_update_available_open_failed",
    "local_update_install_button",
    "local_update_install_cancelled",
    "local_update_install_downloading",
    "local_update_install_failed",
    "local_update_install_previous_failed",
    "local_update_install_starting",
    "local_update_install_verifying",
    "local_version_check_failed",
    "local_version_check_latest_label",
    "local_version_check_local_label",
    "local_version_check_up_to_date_body",
    "local_version_check_up_to_date_title",
    "local_version_check_update_available_body",
    "local_version_check_update_available_title",
    "local_version_check_update_download_only_body",
};

// Entries that hold the English text in all seven languages.
const char *const englishEverywhere[] = {
    "local_progress_percent",
    "local_settings_about_build",
    "local_settings_about_version",
    "local_settings_app_version_label",
    "local_token_remaining_days",
    "local_token_remaining_hours",
    "local_token_remaining_minutes",
    "local_tool_extension_editor_antigravity",
    "local_tool_extension_editor_code_server",
    "local_tool_extension_editor_cursor",
    "local_tool_extension_editor_vscode",
    "local_tool_settings_version_label",
};

// English in French, Italian, Dutch and Polish; Spanish has its own text.
const char *const englishButSpanish[] = {
    "local_auth_sign_in_cta",    "local_auth_subtitle",
    "local_docs_open_body",      "local_docs_open_title",
    "local_docs_page_label",     "local_missing_tools_open_dev_setup",
    "local_missing_tools_title", "local_tool_hint_antigravity",
};

// German and English share these; some other languages too.
struct SharedEntry
{
    // The key as spelled in keys.json, looked up with AppLocalizations::findKey.
    const char *key;
    // Language codes whose table holds this entry with the English text. Every row includes "de",
    // and entriesThatStayEnglish adds the key only for the codes listed here.
    QStringList languages;
};
// Read by entriesThatStayEnglish, which checks that these entries equal English, and by
// noOtherEntryIsLeftInEnglish, which exempts them. That second test runs only over
// translatedLanguages, so the "de" in each row matters only to the first.
const SharedEntry sharedWithGerman[] = {
    {"local_section_ides", {"de"}},
    {"local_settings_workspace_section", {"de"}},
    {"platform_action_logout", {"de"}},
    {"platform_label_name", {"de"}},
    {"local_section_repos", {"de", "es", "fr", "it", "nl"}},
    {"local_section_system", {"de", "pl"}},
    {"local_settings_wiki_title", {"de", "fr", "it", "nl", "pl"}},
    {"local_settings_links_section", {"de", "fr"}},
    {"local_project_details_links_section", {"de", "fr"}},
};

// Words that are the same as in English in a translated table.
QStringList sameWordsIn(const QString &language)
{
    // Whole texts that a translated entry may share with English without being reported. The match
    // is on the entire string, so an entry reading "Git" passes, but any longer text containing it
    // still counts as left in English.
    QStringList words{"Trelvix Quorrel", "Trelvix", "Git", "GitLab", "Docker", "Repos", "Wiki"};
    // Each language adds the words that its own translation spells like English.
    if (language == u"fr")
        words << "Links"
              << "Actions";
    if (language == u"nl")
        words << "Help";
    if (language == u"pl")
        words << "System";
    return words;
}

// The languages checked for forgotten English. English is the source and German is not listed, so
// neither gets a row in that test.
const QStringList translatedLanguages{"es", "fr", "it", "nl", "pl"};

QString textsDir()
{
    // The folder holding keys.json and the per-language tables, taken from l10nTextsDir.
    return QString::fromUtf8(l10nTextsDir);
}

Json readJson(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a null value. Callers check is_object, so a missing table fails at
    // that check instead of throwing.
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    // With exceptions off, invalid JSON parses to a discarded value, which is not an object
    // either. Both kinds of failure therefore end at the same is_object check.
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    // Anything but an object yields no keys. ordered_json keeps the order of the file, which
    // everyTableHoldsEveryKey compares against keys.json.
    if (object.is_object()) {
        for (const auto &[key, value] : object.items())
            keys.push_back(key);
    }
    return keys;
}

// The text of a JSON entry with "{name}" replaced by the argument of that name.
QString render(const std::string &text, const std::map<std::string, QString> &arguments)
{
    QString out;
    // Literal bytes are gathered in a std::string and converted only at a placeholder or at the
    // end, so a multi-byte UTF-8 character is never split across two conversions.
    std::string literal;
    const auto flush = [&] {
        out += QString::fromStdString(literal);
        literal.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // A doubled brace is an escaped one: it adds a single brace and skips the second. For
        // example, "{count} of {{x}}" with count 3 renders as "3 of {x}".
        if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) {
            literal += text[i++];
        } else if (text[i] == '{') {
            const size_t end = text.find('}', i);
            flush();
            // at throws std::out_of_range for a name that is not in arguments, so a placeholder
            // without a sample value cannot render silently.
            out += arguments.at(text.substr(i + 1, end - i - 1));
            // Resumes at the closing brace, and the loop's ++i then steps past it.
            i = end;
        } else {
            literal += text[i];
        }
    }
    flush();
    return out;
}

const char *categoryName(PluralCategory category)
{
    static const char *const names[] = {"zero", "one", "two", "few", "many", "other"};
    // The enum value is used as the index, so this list has to follow the order of
    // PluralCategory's enumerators.
    return names[int(category)];
}

// The text of a key with arguments from a list (no key has more than two).
QString textWith(const AppLocalizations &table, AppLocalizations::Key key,
                 const QList<LocalizationArgument> &values)
{
    // Only zero, one or two arguments are passed on. generatedTablesMatchTheSources asserts that
    // no key declares more, and the default branch serves the two-argument case.
    switch (values.size()) {
    case 0:
        return table.text(key);
    case 1:
        return table.text(key, {values[0]});
    default:
        return table.text(key, {values[0], values[1]});
    }
}

struct GeneratorRun
{
    int exitCode = -1;
    QString errors;
};

GeneratorRun runGenerator(const QString &keysPath, const QString &outDir, const QStringList &tables)
{
    QProcess process;
    // The generator gets --keys and --out, followed by every table path as a positional argument.
    process.start(QString::fromUtf8(l10nGeneratorPath),
                  QStringList{"--keys", keysPath, "--out", outDir} + tables);
    // After a minute the process is killed and reaped, so a hung generator fails the test instead
    // of blocking it.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    // A crash or a kill reports -1, which no test accepts, so only the code of a normal exit is
    // compared. Standard error carries the generator's messages.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// Test slots run in declaration order after initTestCase. m_keys and m_english hold keys.json and
// en.json for all of them.
class LocalizationSourcesTest : public QObject
{
    Q_OBJECT

    Json m_keys;
    Json m_english;

    // Returns the source entry of a key in a given language. The static map reads each table file
    // once per process and keeps it for every later slot and row. A missing file or key gives a
    // reference to a shared null value, which callers treat as absent.
    const Json &entry(const QString &language, const char *key)
    {
        static std::map<QString, Json> tables;
        auto found = tables.find(language);
        if (found == tables.end())
            found = tables.emplace(language, readJson(textsDir() + u'/' + language + u".json"_qs))
                        .first;
        static const Json missing;
        // contains is checked first, so operator[] only reads an existing entry and never inserts
        // into the cached table.
        return found->second.is_object() && found->second.contains(key) ? found->second[key]
                                                                        : missing;
    }

    // Adds one row per supported language code, named after the code.
    void languageRows()
    {
        QTest::addColumn<QString>("language");
        for (const QString &code : supportedLanguageCodes())
            QTest::newRow(qPrintable(code)) << code;
    }

private slots:
    void initTestCase()
    {
        m_keys = readJson(textsDir() + u"/keys.json"_qs);
        m_english = readJson(textsDir() + u"/en.json"_qs);
        QVERIFY(m_keys.is_object());
        QVERIFY(m_english.is_object());
        // The number of declared keys must equal the generated keyCount, so a keys.json edited
        // without rerunning the generator fails here.
        QCOMPARE(int(m_keys.size()), AppLocalizations::keyCount);
    }

    void everyTableHoldsEveryKey_data() { languageRows(); }
    void everyTableHoldsEveryKey()
    {
        QFETCH(QString, language);
        const Json table = readJson(textsDir() + u'/' + language + u".json"_qs);
        QVERIFY2(table.is_object(), qPrintable(language + u".json is missing or invalid"_qs));
        const auto declared = keysOf(m_keys);
        const auto present = keysOf(table);
        const std::set<std::string> presentSet(present.begin(), present.end());
        // The loop reports the first missing key by name. The size check then catches extra
        // entries, and the final comparison catches entries that are all present but out of order.
        for (const auto &key : declared)
            QVERIFY2(presentSet.count(key), key.c_str());
        QCOMPARE(present.size(), declared.size());
        QVERIFY2(present == declared, "entries must follow the order of keys.json");
    }

    void everyTableIsBuilt_data() { languageRows(); }
    void everyTableIsBuilt()
    {
        QFETCH(QString, language);
        // A supported language without a compiled table fails here, while
        // generatedTablesMatchTheSources only skips it.
        QVERIFY2(AppLocalizations::builtLanguages().contains(language), qPrintable(language));
    }

    // The generated accessors give the texts of the sources, arguments in their places.
    void generatedTablesMatchTheSources_data() { languageRows(); }
    void generatedTablesMatchTheSources()
    {
        QFETCH(QString, language);
        const AppLocalizations *table = AppLocalizations::forLanguage(language);
        if (!table)
            QSKIP("this build has no table for the language");
        for (const auto &[name, declaration] : m_keys.items()) {
            const Json &source = entry(language, name.c_str());
            const auto key = AppLocalizations::findKey(name);
            QVERIFY2(key, name.c_str());
            std::map<std::string, QString> arguments;
            QList<LocalizationArgument> values;
            // Integer parameters get 7, 8 and so on in declaration order, and string parameters
            // get their own name in angle brackets. render places values by name while the
            // accessor takes them by position, so a value in the wrong place shows up in the
            // comparison.
            int sample = 7;
            for (const auto &param : declaration.value("params", Json::array())) {
                const auto paramName = param["name"].get<std::string>();
                if (param["type"] == "int") {
                    arguments[paramName] = QString::number(sample);
                    values.append(LocalizationArgument(sample++));
                } else {
                    arguments[paramName] = u"<"_qs + QString::fromStdString(paramName) + u">"_qs;
                    values.append(LocalizationArgument(arguments[paramName]));
                }
            }
            QVERIFY(values.size() <= 2);
            const auto call = [&] { return textWith(*table, *key, values); };
            // A plain key has a string source, which is rendered once with the sample arguments.
            if (!declaration.contains("plural")) {
                QCOMPARE(call(), render(source.get<std::string>(), arguments));
                continue;
            }
            const auto countName = declaration["plural"].get<std::string>();
            // The count replaces the first argument, so a plural parameter must be declared first.
            // The counts cross boundaries where languages' rules differ: in Polish, 2 and 22 take
            // few while 5 and 12 take many, and in French 0 and 1 both take one.
            for (int count : {0, 1, 2, 5, 12, 22, 101, 1000000}) {
                values[0] = LocalizationArgument(count);
                arguments[countName] = QString::number(count);
                const char *category = categoryName(pluralCategoryFor(language, count));
                // A form that the source leaves out falls back to other, so the accessor must show
                // the other text for that category.
                const Json &form = source.contains(category) ? source[category] : source["other"];
                QCOMPARE(call(), render(form.get<std::string>(), arguments));
            }
        }
    }

    void entriesThatStayEnglish_data() { languageRows(); }
    void entriesThatStayEnglish()
    {
        QFETCH(QString, language);
        const AppLocalizations *table = AppLocalizations::forLanguage(language);
        const AppLocalizations *english = AppLocalizations::forLanguage(u"en");
        // Unlike generatedTablesMatchTheSources, this test fails on a missing table.
        QVERIFY2(table, qPrintable(language));
        // German starts from the entries that are English everywhere. Every other language adds
        // the five-language list, all but Spanish add englishButSpanish, and each language then
        // adds its own rows of sharedWithGerman.
        std::vector<const char *> keys(std::begin(englishEverywhere), std::end(englishEverywhere));
        if (language != u"de")
            keys.insert(keys.end(), std::begin(englishInFiveLanguages),
                        std::end(englishInFiveLanguages));
        if (language != u"de" && language != u"es")
            keys.insert(keys.end(), std::begin(englishButSpanish), std::end(englishButSpanish));
        for (const SharedEntry &shared : sharedWithGerman) {
            if (shared.languages.contains(language))
                keys.push_back(shared.key);
        }
        for (const char *name : keys) {
            const auto key = AppLocalizations::findKey(name);
            QVERIFY2(key, name);
            // Compared as shown: a plural one form may carry the count instead of a literal 1.
            for (int sample : {1, 2, 5, 22, 100}) {
                QList<LocalizationArgument> values;
                // Both tables get the same arguments, so only their texts can differ. Each sample
                // count is tried so that every plural form is compared.
                for (const auto &param : m_keys[name].value("params", Json::array())) {
                    if (param["type"] == "int")
                        values.append(LocalizationArgument(sample));
                    else
                        values.append(LocalizationArgument(u"{1} %2"_qs));
                }
                const QString shown = textWith(*table, *key, values);
                // The failure message names the key and the text that this table showed.
                QVERIFY2(shown == textWith(*english, *key, values),
                         qPrintable(QString::fromLatin1(name) + u": "_qs + shown));
            }
        }
    }

    void olderEnglishWordingOfMissingTools_data()
    {
        QTest::addColumn<QString>("language");
        // The rows are the four languages whose tables keep this English wording.
        // noOtherEntryIsLeftInEnglish exempts these two keys for every translated language except
        // Spanish.
        for (const char *code : {"fr", "it", "nl", "pl"})
            QTest::newRow(code) << code;
    }
    void olderEnglishWordingOfMissingTools()
    {
        QFETCH(QString, language);
        const AppLocalizations *table = AppLocalizations::forLanguage(language);
        QVERIFY2(table, qPrintable(language));
        QCOMPARE(table->local_missing_tools_body(),
                 u"Before you can open this project, install the following tools locally:"_qs);
        // The tool name is passed as the argument and has to appear at the start of the text.
        QCOMPARE(table->local_missing_tools_launch_tool_hint(u"Cursor"_qs),
                 u"Cursor is required to open the project in your editor."_qs);
    }

    // A translated entry that reads like the English one is an entry someone forgot.
    void noOtherEntryIsLeftInEnglish_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString &code : translatedLanguages)
            QTest::newRow(qPrintable(code)) << code;
    }
    void noOtherEntryIsLeftInEnglish()
    {
        QFETCH(QString, language);
        // Builds the set of keys allowed to match English. It holds the same lists that
        // entriesThatStayEnglish checks, plus, outside Spanish, the two keys checked by
        // olderEnglishWordingOfMissingTools.
        std::set<std::string> english;
        for (const char *key : englishEverywhere)
            english.insert(key);
        for (const char *key : englishInFiveLanguages)
            english.insert(key);
        if (language != u"es") {
            for (const char *key : englishButSpanish)
                english.insert(key);
            english.insert("local_missing_tools_body");
            english.insert("local_missing_tools_launch_tool_hint");
        }
        for (const SharedEntry &shared : sharedWithGerman) {
            if (shared.languages.contains(language))
                english.insert(shared.key);
        }
        const QStringList sameWords = sameWordsIn(language);
        QStringList leftInEnglish;
        for (const auto &[key, text] : m_english.items()) {
            if (english.count(key))
                continue;
            const Json &translated = entry(language, key.c_str());
            // Every key of en.json must exist in the table; a null entry means that it is missing.
            QVERIFY2(!translated.is_null(), key.c_str());
            // Strings and plural objects are compared whole, so a plural entry counts only when
            // all its forms match English.
            if (translated != text)
                continue;
            // sameWords applies only to plain string entries, never to plural objects.
            if (text.is_string() &&
                sameWords.contains(QString::fromStdString(text.get<std::string>())))
                continue;
            // Offenders are collected, so one failure lists every key left in English.
            leftInEnglish << QString::fromStdString(key);
        }
        QVERIFY2(leftInEnglish.isEmpty(), qPrintable(leftInEnglish.join(u", ")));
    }

    void generatorAcceptsTheTables()
    {
        QTemporaryDir out;
        QStringList tables;
        for (const QString &code : supportedLanguageCodes()) {
            const QString path = textsDir() + u'/' + code + u".json"_qs;
            // Only tables that exist are passed. A missing file already fails
            // everyTableHoldsEveryKey.
            if (QFile::exists(path))
                tables << path;
        }
        const GeneratorRun run = runGenerator(textsDir() + u"/keys.json"_qs, out.path(), tables);
        // A successful run must exit with 0 and write the header and both sources into the
        // temporary folder.
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        for (const char *file :
             {"app_localizations.h", "app_localizations.cpp", "app_localizations_tables.cpp"})
            QVERIFY2(QFile::exists(out.filePath(QString::fromLatin1(file))), file);
    }

    void generatorRejectsBadTables_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("patch"); // entries to set; null removes one
        QTest::addColumn<QString>("message");
        // Each row patches a real table and names a piece of text that the generator's error
        // output must contain.
        QTest::newRow("missing key") << "en" << QByteArray("{\"local_action_check\": null}")
                                     << "en.json: key \"local_action_check\": is missing";
        QTest::newRow("unknown key") << "de" << QByteArray("{\"local_action_chek\": \"Prüfen\"}")
                                     << "de.json: key \"local_action_chek\": is not declared";
        QTest::newRow("unknown placeholder")
            << "en" << QByteArray("{\"local_tool_versions_title\": \"{tol} versions\"}")
            << "key \"local_tool_versions_title\": uses the undeclared parameter {tol}";
        QTest::newRow("missing placeholder")
            << "de" << QByteArray("{\"local_tool_check_progress\": \"{checked} geprüft\"}")
            << "key \"local_tool_check_progress\": does not use its parameter {total}";
        QTest::newRow("placeholder in a plain text")
            << "en" << QByteArray("{\"local_action_check\": \"Check {tool}\"}")
            << "key \"local_action_check\": uses the undeclared parameter {tool}";
        QTest::newRow("undeclared parameter in a plural form")
            << "en"
            << QByteArray(
                   "{\"local_org_project_count\": {\"one\": \"1 {tool}\", \"other\": \"{count}\"}}")
            << "key \"local_org_project_count\": form \"one\" uses the undeclared parameter {tool}";
        QTest::newRow("plural without other")
            << "pl"
            << QByteArray("{\"local_org_project_count\": {\"one\": \"1 projekt\", \"few\": "
                          "\"{count} projekty\"}}")
            << "pl.json: key \"local_org_project_count\": has no \"other\" form";
        // English has only the one and other categories, so a few form is rejected.
        QTest::newRow("category the language does not have")
            << "en"
            << QByteArray("{\"local_org_project_count\": {\"one\": \"1 project\", \"few\": "
                          "\"{count} p\", \"other\": \"{count} projects\"}}")
            << "key \"local_org_project_count\": has the form \"few\", which \"en\" does not have";
        QTest::newRow("other form without the count")
            << "de"
            << QByteArray("{\"local_org_project_count\": {\"one\": \"1 Projekt\", \"other\": "
                          "\"Projekte\"}}")
            << "key \"local_org_project_count\": form \"other\" must write the count as {count}";
        // French puts 0 in the one category as well, so a literal "1 projet" would also be shown
        // for zero projects.
        QTest::newRow("literal one where one holds 0")
            << "fr"
            << QByteArray("{\"local_org_project_count\": {\"one\": \"1 projet\", \"other\": "
                          "\"{count} projets\"}}")
            << "fr.json: key \"local_org_project_count\": form \"one\" is literal";
        QTest::newRow("plain key as an object")
            << "en" << QByteArray("{\"local_action_check\": {\"other\": \"Check\"}}")
            << "key \"local_action_check\": must be a string";
        QTest::newRow("plural key as a string")
            << "en" << QByteArray("{\"local_org_project_count\": \"{count} projects\"}")
            << "key \"local_org_project_count\": is a plural key";
        QTest::newRow("unclosed brace")
            << "en" << QByteArray("{\"local_action_check\": \"Check {\"}")
            << "key \"local_action_check\": has a \"{\" without \"}\"";
        QTest::newRow("lone closing brace")
            << "en" << QByteArray("{\"local_action_check\": \"Check }\"}")
            << "key \"local_action_check\": has a lone \"}\"";
    }
    void generatorRejectsBadTables()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, patch);
        QFETCH(QString, message);
        // Starts from the checked-in table, so the patch is the only error in it.
        Json table = readJson(textsDir() + u'/' + language + u".json"_qs);
        QVERIFY2(table.is_object(), qPrintable(language));
        const Json changes = Json::parse(patch.toStdString());
        // A null patch value erases the key. Any other value replaces or adds it, and ordered_json
        // appends a new key at the end.
        for (const auto &[key, value] : changes.items()) {
            if (value.is_null())
                table.erase(key);
            else
                table[key] = value;
        }
        QTemporaryDir dir;
        // The patched table is the only table passed, next to the real keys.json.
        const QString tablePath = dir.filePath(language + u".json"_qs);
        QFile file(tablePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(table.dump(2)));
        file.close();

        // The output folder is not created beforehand, so after a rejection no generated header
        // may exist in it.
        const QString out = dir.filePath(u"out"_qs);
        const GeneratorRun run = runGenerator(textsDir() + u"/keys.json"_qs, out, {tablePath});
        // A rejection must exit with exactly 1 and print the row's message on standard error.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        QVERIFY(!QFile::exists(out + u"/app_localizations.h"_qs));
    }
};

// Runs the slots without a GUI application. The .moc include supplies the Q_OBJECT code for a
// class defined in a .cpp file.
QTEST_GUILESS_MAIN(LocalizationSourcesTest)
#include "tst_localization_sources.moc"
