/*
 * Pins the English and German wording LocalClientMessages produces for tool status labels, install
 * buttons, info texts, install hints, token validity, role lines and Windows shell actions. Most
 * tests build a ToolStatusFacts by hand, set only the fields a rule reads, and compare the result
 * with literal English text or with the table text of a key found through
 * AppLocalizations::findKey. The German status texts the service writes are the inputs, and many
 * rows check that wording no rule recognizes is passed through unchanged. Metadata rows are
 * written as key=value strings and expanded by metadataOf.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/l10n/tool_status_texts.h"

#include <QTest>

#include <set>

using namespace quorrel::core;
using namespace std::chrono_literals;
namespace messages = quorrel::core::LocalClientMessages;

namespace {

const AppLocalizations &english()
{
    // Dereferenced without a check, so the en and de tables must exist; roleAndProjectLine checks
    // its table pointer instead.
    return *AppLocalizations::forLanguage(u"en");
}

const AppLocalizations &german()
{
    return *AppLocalizations::forLanguage(u"de");
}

// The English text of a key without parameters.
QString englishText(const char *key)
{
    const auto found = AppLocalizations::findKey(key);
    // A key missing from the table gives a marker naming it rather than a crash, so the comparison
    // fails and shows which key was wrong.
    if (!found)
        return u"<no key "_qs + QLatin1String(key) + u">"_qs;
    return english().text(*found);
}

// Metadata written as "key=value" pairs keeps the data rows on one line.
QMap<QString, QString> metadataOf(const QStringList &pairs)
{
    QMap<QString, QString> metadata;
    for (const QString &pair : pairs)
        metadata.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return metadata;
}

// The German status texts the workspace service writes, with the key each one shows as.
struct FixedLabelKey
{
    // The exact German status text; matching by the messages code is on this text.
    QStringView german;
    const char *key;
};
namespace text = tool_status_text;
// Every fixed status text paired with its key. The test also walks text::fixedVersionLabels the
// other way, so a fixed text added without a row here fails.
const FixedLabelKey fixedLabelKeys[] = {
    {text::notInstalled, "local_tool_status_not_installed"},
    {text::asdfMissing, "local_tool_status_asdf_missing"},
    {text::shellPathMissing, "local_tool_status_asdf_shell_path_missing"},
    {text::homebrewMissing, "local_tool_status_homebrew_missing"},
    {text::gitBashMissing, "local_tool_status_git_bash_missing"},
    {text::identityMissing, "local_tool_status_identity_missing"},
    {text::pluginInstalled, "local_tool_status_plugin_installed"},
    {text::pluginMissing, "local_tool_status_plugin_missing"},
    {text::notFound, "local_tool_status_not_found"},
    {text::sdkIncomplete, "local_tool_status_sdk_incomplete"},
    {text::dockerDesktopNotRunning, "local_tool_status_docker_desktop_not_running"},
    {text::dockerCliOnly, "local_tool_status_docker_cli_only"},
    {text::extensionAllEditors, "local_tool_status_extension_all_editors"},
    {text::extensionNoEditors, "local_tool_status_extension_no_editors"},
    {text::manageVersions, "local_tool_status_manage_versions"},
    {text::versionInstalledInactive, "local_tool_status_version_installed_inactive"},
    {text::oneVersionInstalled, "local_tool_status_one_version_installed"},
    {text::installed, "local_tool_status_installed_generic"},
};

} // namespace

class LocalClientMessagesTest : public QObject
{
    Q_OBJECT
private slots:
    void everyFixedStatusTextMapsToItsKey()
    {
        std::set<QString> covered;
        for (const auto &[label, key] : fixedLabelKeys) {
            const auto found = AppLocalizations::findKey(key);
            // Each key named here must exist in the table before its text can be compared.
            QVERIFY2(found, key);
            ToolStatusFacts tool;
            tool.versionLabel = label.toString();
            // The fixed text alone, with no metadata and the platform available, must map to the
            // key's text in both languages.
            QCOMPARE(messages::localizedToolVersionLabel(english(), tool), english().text(*found));
            QCOMPARE(messages::localizedToolVersionLabel(german(), tool), german().text(*found));
            // The English text must differ from the German input; otherwise passing the label
            // through unchanged would satisfy the English comparison by chance.
            QVERIFY2(english().text(*found) != label, key);
            covered.insert(label.toString());
        }
        // Reverse check: every fixed label the code knows appears in fixedLabelKeys.
        for (QStringView label : text::fixedVersionLabels)
            QVERIFY2(covered.count(label.toString()), qPrintable(label.toString()));
    }

    void versionLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("metadata");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        // Rows follow the order of priority: an unavailable platform beats an update flag, an
        // extension update beats a command-line tool update, and only the exact value true counts
        // as a flag, so True falls back to the plain Installed text.
        QTest::newRow("unavailable, even with an update")
            << "Installiert" << QStringList{"extension_update=true"} << true << "Not available";
        QTest::newRow("extension update")
            << "Installiert"
            << QStringList{"extension_update=true", "extension_local_version=1.2.0",
                           "extension_remote_version=1.3.0"}
            << false << "Update available (1.2.0 → 1.3.0)";
        // Missing version metadata leaves both sides of the arrow empty, but the parentheses stay.
        QTest::newRow("extension update without versions")
            << "Installiert" << QStringList{"extension_update=true"} << false
            << "Update available ( → )";
        QTest::newRow("command-line tool update")
            << "Installiert"
            << QStringList{"zv_update=true", "zv_local_version=0.9", "zv_remote_version=1.0"}
            << false << "Update available (0.9 → 1.0)";
        // With both flags set the extension values win, so only its remote version 2 shows, beside
        // an empty local side.
        QTest::newRow("extension update before command-line tool update")
            << ""
            << QStringList{"zv_update=true", "extension_update=true", "extension_remote_version=2"}
            << false << "Update available ( → 2)";
        QTest::newRow("flag other than true")
            << "Installiert" << QStringList{"zv_update=True"} << false << "Installed";
        // A leading count followed by the fixed German words is recognized; 1 takes the singular,
        // while 0 and 3 take the plural.
        QTest::newRow("number of versions")
            << "3 Versionen installiert" << none << false << "3 versions installed";
        QTest::newRow("number 1 of versions")
            << "1 Versionen installiert" << none << false << "1 version installed";
        QTest::newRow("number 0 of versions")
            << "0 Versionen installiert" << none << false << "0 versions installed";
        // A count of 99999999999, or any text before the digits, leaves the label as given.
        QTest::newRow("number too large stays") << "99999999999 Versionen installiert" << none
                                                << false << "99999999999 Versionen installiert";
        QTest::newRow("text before the number stays")
            << "x3 Versionen installiert" << none << false << "x3 Versionen installiert";
        // The partial form needs its fraction in parentheses, which is carried over into the
        // English text; without it the label is kept.
        QTest::newRow("partially installed")
            << "Teilweise installiert (2/3)" << none << false << "Partially installed (2/3)";
        QTest::newRow("partially without parenthesis stays")
            << "Teilweise installiert" << none << false << "Teilweise installiert";
        // Version numbers pass through, and a text differing from a fixed one only in letter case
        // is not matched.
        QTest::newRow("version number") << "20.11.1" << none << false << "20.11.1";
        QTest::newRow("other letter case stays")
            << "nicht installiert" << none << false << "nicht installiert";
    }
    void versionLabel()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, metadata);
        QFETCH(bool, unavailable);
        QFETCH(QString, expected);
        ToolStatusFacts tool;
        tool.versionLabel = label;
        tool.metadata = metadataOf(metadata);
        tool.platformUnavailable = unavailable;
        QCOMPARE(messages::localizedToolVersionLabel(english(), tool), expected);
    }

    void partiallyInstalledInGerman()
    {
        ToolStatusFacts tool;
        tool.versionLabel = u"Teilweise installiert (1/4)"_qs;
        // In German the partial label comes back exactly as given.
        QCOMPARE(messages::localizedToolVersionLabel(german(), tool), tool.versionLabel);
    }

    void installLabel_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("installLabel");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("metadata");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        // For git only the installed flag decides: Configure when installed, Install when not,
        // whatever the label says.
        QTest::newRow("git installed, whatever its label")
            << "git"
            << "Installieren" << true << none << "Configure";
        QTest::newRow("git missing") << "git"
                                     << "Git konfigurieren" << false << none << "Install";
        // For docker only the exact text Docker Desktop starten gives Start; other letter case or
        // other wording gives Install, installed or not.
        QTest::newRow("docker desktop start")
            << "docker"
            << "Docker Desktop starten" << false << none << "Start";
        QTest::newRow("docker start in other case")
            << "docker"
            << "docker desktop starten" << true << none << "Install";
        QTest::newRow("docker other") << "docker"
                                      << "Starten" << true << none << "Install";
        // For the extension an update flag wins; otherwise installed gives Reinstall and missing
        // gives Install, and the label is ignored.
        QTest::newRow("extension update")
            << "olmuth-extension"
            << "" << true << QStringList{"extension_update=true"} << "Update";
        QTest::newRow("extension installed") << "olmuth-extension"
                                             << "Aktualisieren" << true << none << "Reinstall";
        QTest::newRow("extension missing") << "olmuth-extension"
                                           << "" << false << none << "Install";
        // For zv an update flag gives Update; otherwise Install, even with a label that would mean
        // Start for another tool.
        QTest::newRow("command-line tool update")
            << "zv"
            << "" << true << QStringList{"zv_update=true"} << "Update";
        QTest::newRow("command-line tool installed without update")
            << "zv"
            << "Starten" << true << none << "Install";
        // Other tools go by the label, ignoring case: Start when it is or ends with the word
        // starten, Update when it contains aktualisieren anywhere, Configure when it is or ends
        // with the word konfigurieren, else Install. Neustarten shows starten has to stand as its
        // own word.
        QTest::newRow("ends with starten, any case") << "claude-desktop"
                                                     << "Claude STARTEN" << true << none << "Start";
        QTest::newRow("is starten") << "cursor"
                                    << "Starten" << true << none << "Start";
        QTest::newRow("word ending in starten") << "cursor"
                                                << "Neustarten" << true << none << "Install";
        QTest::newRow("contains aktualisieren")
            << "nvm"
            << "Jetzt aktualisieren!" << true << none << "Update";
        QTest::newRow("is konfigurieren") << "idea"
                                          << "Konfigurieren" << true << none << "Configure";
        QTest::newRow("ends with konfigurieren")
            << "asdf"
            << "Shell konfigurieren" << true << none << "Configure";
        QTest::newRow("konfigurieren not last")
            << "asdf"
            << "Konfigurieren lassen" << true << none << "Install";
        // The checks run Start, then Update, then Configure, so a label matching two rules takes
        // the earlier one.
        QTest::newRow("start before update")
            << "code"
            << "Aktualisieren und starten" << true << none << "Start";
        QTest::newRow("update before configure")
            << "code"
            << "Aktualisieren und konfigurieren" << true << none << "Update";
        // An empty label for an unhandled tool falls to Install.
        QTest::newRow("empty") << "brew"
                               << "" << false << none << "Install";
    }
    void installLabel()
    {
        QFETCH(QString, executable);
        QFETCH(QString, installLabel);
        QFETCH(bool, installed);
        QFETCH(QStringList, metadata);
        QFETCH(QString, expected);
        ToolStatusFacts tool;
        tool.executable = executable;
        tool.installLabel = installLabel;
        tool.installed = installed;
        tool.metadata = metadataOf(metadata);
        QCOMPARE(messages::localizedToolInstallLabel(english(), tool), expected);
        // toolIsStartAction must agree with the English button in both languages, so the Start
        // decision does not depend on the table language.
        QCOMPARE(messages::toolIsStartAction(english(), tool), expected == u"Start");
        QCOMPARE(messages::toolIsStartAction(german(), tool), expected == u"Start");
    }

    void infoText_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("versionLabel");
        QTest::addColumn<QString>("infoText"); // a null text: the status has none
        QTest::addColumn<QStringList>("metadata");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        const QString absent;
        // A platform-unavailable reason in metadata overrides everything, even a present info
        // text. Then the asdf or Homebrew missing status builds a sentence from tool.name, naming
        // the plugin form when pluginName is set.
        QTest::newRow("asdf on Windows")
            << "nodejs"
            << "asdf fehlt"
            << "x" << QStringList{"platformUnavailableReason=asdf-windows"}
            << englishText("local_tool_info_asdf_unsupported_windows");
        QTest::newRow("desktop app")
            << "claude-desktop"
            << "Nicht installiert" << absent << QStringList{"platformUnavailableReason=desktop-app"}
            << englishText("local_tool_info_desktop_app_unsupported");
        QTest::newRow("asdf missing")
            << "ruby"
            << "asdf fehlt"
            << "x" << none << "Install asdf first. Then Tool can be set up.";
        QTest::newRow("asdf missing for a plugin")
            << "ruby"
            << "asdf fehlt"
            << "x" << QStringList{"pluginName=ruby"}
            << "Install asdf first. Then the Tool plugin can be set up.";
        // Shell-PATH fehlt picks a text by executable, zv or asdf, whatever the info text holds.
        QTest::newRow("shell path of the command-line tool")
            << "zv"
            << "Shell-PATH fehlt" << absent << none
            << englishText("local_tool_info_zv_cli_shell_path");
        QTest::newRow("shell path of asdf")
            << "asdf"
            << "Shell-PATH fehlt"
            << "x" << none << englishText("local_tool_info_asdf_shell_path");
        QTest::newRow("homebrew missing")
            << "git"
            << "Homebrew fehlt"
            << "x" << none << "Install Homebrew first. Then Tool can be set up.";
        // With no info text the executable's install hint is shown, falling back to the status's
        // own installHint for an unknown tool; an info text that is present but empty is returned
        // as is.
        QTest::newRow("no info text gives the hint")
            << "docker"
            << "Installiert" << absent << none << englishText("local_tool_hint_docker");
        QTest::newRow("no info text, unknown tool") << "mytool"
                                                    << "" << absent << none << "Eigener Hinweis";
        QTest::newRow("empty info text stays") << "docker"
                                               << ""
                                               << "" << none << "";
        // For git, known German info sentences are recognized by their wording and replaced by a
        // key's text; other git text, and the same wording for another executable, are kept.
        QTest::newRow("git for windows")
            << "git"
            << "Nicht installiert"
            << "Installiere Git for Windows (Git muss installiert)" << none
            << englishText("local_tool_info_git_windows_missing");
        QTest::newRow("git must be installed")
            << "git"
            << "Nicht installiert"
            << "Git muss installiert sein. Konfigurieren folgt." << none
            << englishText("local_tool_info_git_missing");
        QTest::newRow("git and bash ready")
            << "git"
            << "2.44"
            << "Git und Git Bash sind installiert. Über Konfigurieren ..." << none
            << englishText("local_tool_info_git_ready_windows");
        QTest::newRow("git ready") << "git"
                                   << "2.44"
                                   << "Über Konfigurieren Namen festlegen." << none
                                   << englishText("local_tool_info_git_ready");
        QTest::newRow("git other text stays") << "git"
                                              << "2.44"
                                              << "Alles gut." << none << "Alles gut.";
        QTest::newRow("git wording for another tool stays")
            << "docker"
            << ""
            << "Git muss installiert sein." << none << "Git muss installiert sein.";
        // The asdf plugin sentence is replaced only when pluginName is set, and the English text
        // names that plugin.
        QTest::newRow("asdf plugin") << "ruby"
                                     << "Plugin fehlt"
                                     << "Das asdf Plugin fehlt." << QStringList{"pluginName=ruby"}
                                     << "This asdf plugin is required to install and manage "
                                        "tool versions for ruby.";
        QTest::newRow("asdf plugin wording without plugin name stays")
            << "ruby"
            << "Plugin fehlt"
            << "Das asdf Plugin fehlt." << none << "Das asdf Plugin fehlt.";
    }
    void infoText()
    {
        QFETCH(QString, executable);
        QFETCH(QString, versionLabel);
        QFETCH(QString, infoText);
        QFETCH(QStringList, metadata);
        QFETCH(QString, expected);
        ToolStatusFacts tool;
        tool.name = u"Tool"_qs;
        tool.executable = executable;
        tool.versionLabel = versionLabel;
        tool.installHint = u"Eigener Hinweis"_qs;
        // Only a non-null column sets infoText, so null leaves the field unset while an empty
        // string sets it to empty text.
        if (!infoText.isNull())
            tool.infoText = infoText;
        tool.metadata = metadataOf(metadata);
        QCOMPARE(messages::localizedToolInfoText(english(), tool), expected);
    }

    void installHint_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("pluginName");
        QTest::addColumn<QString>("key"); // empty: the status's own hint
        // Executables with their own hint key; each row is named after its executable and has no
        // plugin.
        const char *const byExecutable[][2] = {
            {"git", "local_tool_hint_git"},
            {"brew", "local_tool_hint_brew"},
            {"asdf", "local_tool_hint_asdf"},
            {"docker", "local_tool_hint_docker"},
            {"claude", "local_tool_hint_claude"},
            {"claude-desktop", "local_tool_hint_claude_desktop"},
            {"codex", "local_tool_hint_codex"},
            {"codex-desktop", "local_tool_hint_codex_desktop"},
            {"cursor", "local_tool_hint_cursor"},
            {"antigravity", "local_tool_hint_antigravity"},
            {"code", "local_tool_hint_vscode"},
            {"idea", "local_tool_hint_idea"},
            {"fvm", "local_tool_hint_fvm"},
            {"nvm", "local_tool_hint_nvm"},
            {"hvm", "local_tool_hint_hvm"},
            {"pvm", "local_tool_hint_pvm"},
            {"android-sdk", "local_tool_hint_android_sdk"},
            {"xcode-clt", "local_tool_hint_xcode_clt"},
            {"xcode", "local_tool_hint_xcode"},
            {"pod", "local_tool_hint_cocoapods"},
            {"olmuth-extension", "local_tool_hint_olmuth_extension"},
            {"zv", "local_tool_hint_zv_cli"},
        };
        for (const auto &[executable, key] : byExecutable)
            QTest::newRow(executable) << executable << "" << key;
        // With executable asdf and one of these seven plugin names, the key is
        // local_tool_hint_plugin_ followed by the name.
        for (const char *plugin : {"nodejs", "flutter", "java", "hugo", "python", "php", "ruby"}) {
            QTest::newRow(qPrintable(u"plugin "_qs + QLatin1String(plugin)))
                << "asdf" << plugin << u"local_tool_hint_plugin_"_qs + QLatin1String(plugin);
        }
        // An unknown plugin does not stop the lookup by executable, so docker still gets its own
        // hint.
        QTest::newRow("other plugin goes by executable") << "docker"
                                                         << "golang"
                                                         << "local_tool_hint_docker";
        // Neither a known executable nor a known plugin: the status's own installHint is shown.
        QTest::newRow("unknown tool") << "terraform"
                                      << ""
                                      << "";
        QTest::newRow("unknown plugin and tool") << "asdf-golang"
                                                 << "golang"
                                                 << "";
    }
    void installHint()
    {
        QFETCH(QString, executable);
        QFETCH(QString, pluginName);
        QFETCH(QString, key);
        ToolStatusFacts tool;
        tool.executable = executable;
        tool.installHint = u"Eigener Hinweis"_qs;
        if (!pluginName.isEmpty())
            tool.metadata.insert(u"pluginName"_qs, pluginName);
        const QString expected =
            key.isEmpty() ? tool.installHint : englishText(key.toLatin1().constData());
        QCOMPARE(messages::localizedToolInstallHint(english(), tool), expected);
    }

    void tokenValidity_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("germanText");
        using std::chrono::microseconds;
        const auto us = [](auto duration) {
            return qint64(std::chrono::duration_cast<microseconds>(duration).count());
        };
        // Any negative remaining time is Expired. Anything under a minute, zero included, shows as
        // 1 minute; larger values truncate to their unit, so 59 min 59 s is 59 minutes and 47 h 59
        // min is 1 day.
        QTest::newRow("expired") << qint64(-1) << "Expired"
                                 << "Abgelaufen";
        QTest::newRow("long expired") << us(-48h) << "Expired"
                                      << "Abgelaufen";
        QTest::newRow("no time left") << qint64(0) << "1 minute left"
                                      << "1 minute left";
        QTest::newRow("59 seconds") << us(59s) << "1 minute left"
                                    << "1 minute left";
        QTest::newRow("1 minute") << us(1min) << "1 minute left"
                                  << "1 minute left";
        QTest::newRow("2 minutes") << us(2min) << "2 minutes left"
                                   << "2 minutes left";
        QTest::newRow("59 minutes 59 seconds") << us(59min + 59s) << "59 minutes left"
                                               << "59 minutes left";
        QTest::newRow("1 hour") << us(1h) << "1 hour left"
                                << "1 hour left";
        QTest::newRow("23 hours 59 minutes") << us(23h + 59min) << "23 hours left"
                                             << "23 hours left";
        // One microsecond under a day is the last value still shown in hours.
        QTest::newRow("a microsecond short of a day") << us(24h) - 1 << "23 hours left"
                                                      << "23 hours left";
        QTest::newRow("1 day") << us(24h) << "1 day left"
                               << "1 day left";
        QTest::newRow("47 hours") << us(47h + 59min) << "1 day left"
                                  << "1 day left";
        QTest::newRow("2 days") << us(48h) << "2 days left"
                                << "2 days left";
        QTest::newRow("400 days") << us(400 * 24h) << "400 days left"
                                  << "400 days left";
    }
    void tokenValidity()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, english);
        QFETCH(QString, germanText);
        const std::chrono::microseconds remaining(micros);
        QCOMPARE(messages::tokenValidityLabel(::english(), remaining), english);
        QCOMPARE(messages::tokenValidityLabel(german(), remaining), germanText);
    }

    void roleAndProjectLine_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        // admin and developer map to table texts; roles without one, such as owner and guest, are
        // shown as given. The count then takes the language's noun form: 1 project, 0 projects, 1
        // Projekt, 2 Projekte.
        QTest::newRow("admin") << "en"
                               << "admin" << 1 << "Admin"
                               << "Admin · 1 project";
        QTest::newRow("developer") << "en"
                                   << "developer" << 0 << "Developer"
                                   << "Developer · 0 projects";
        QTest::newRow("other role") << "en"
                                    << "owner" << 3 << "owner"
                                    << "owner · 3 projects";
        QTest::newRow("role in other case") << "en"
                                            << "Admin" << 2 << "Admin"
                                            << "Admin · 2 projects";
        QTest::newRow("German admin") << "de"
                                      << "admin" << 2 << "Administrator"
                                      << "Administrator · 2 Projekte";
        QTest::newRow("German developer") << "de"
                                          << "developer" << 1 << "Entwickler"
                                          << "Entwickler · 1 Projekt";
        // Polish has its own form for 5, so the line takes the count form from each language's
        // table, not an English singular/plural switch.
        QTest::newRow("Polish many") << "pl"
                                     << "guest" << 5 << "guest"
                                     << "guest · 5 projektów";
    }
    void roleAndProjectLine()
    {
        QFETCH(QString, language);
        QFETCH(QString, role);
        QFETCH(int, count);
        QFETCH(QString, label);
        QFETCH(QString, line);
        const AppLocalizations *table = AppLocalizations::forLanguage(language);
        // Checked here because the table is chosen by the language column, unlike english() and
        // german().
        QVERIFY(table);
        QCOMPARE(messages::roleLabel(*table, role), label);
        QCOMPARE(messages::organizationProjectLine(*table, role, count), line);
    }

    void windowsShellWording()
    {
        // The English wording names the command line and Explorer, the Windows shell terms, with
        // no check of the platform the test runs on.
        QCOMPARE(messages::openInTerminalLabel(english()), u"Open in command line"_qs);
        QCOMPARE(messages::openInFileManagerLabel(english()), u"Open in Explorer"_qs);
        QCOMPARE(messages::openInTerminalFailureMessage(english()),
                 u"Command line could not be opened"_qs);
        QCOMPARE(messages::openInFileManagerFailureMessage(english()),
                 u"Folder could not be opened in Explorer"_qs);
        QCOMPARE(messages::workspaceRootOpenFailureMessage(english()),
                 u"Workspace root could not be opened in Explorer"_qs);
        QCOMPARE(messages::openInTerminalFailureMessage(german()),
                 u"Die Befehlszeile konnte nicht geöffnet werden"_qs);
    }
};

QTEST_GUILESS_MAIN(LocalClientMessagesTest)
#include "tst_local_client_messages.moc"
