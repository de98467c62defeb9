// The editor extension as the workspace service offers it: its tool status, the install and
// removal sessions and the install into editors just set up, over scripted editors.

#include "workspace/olmuth_extension_operations.h"

#include "workspace/code_server_docker.h"
#include "workspace/executable_resolver.h"
#include "workspace/olmuth_extension_service.h"

#include "account/app_version_check.h"
#include "core/build_settings.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fixture_http_server.h"
#include "support/windows_test_computer.h"

#include <QSet>
#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FixtureHttpServer;
using quorrel::test::FixtureReply;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;

namespace {

// Paths the scripted editors answer with. cursorExe never comes from a `where` reply: add() skips
// it and make() scripts `where cursor` to fail. Rows that expect cursor with cursorExe therefore
// depend on the file add() places at this path.
const QString codeExe = "C:\\bin\\code.exe";
const QString cursorExe = "C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\Cursor.exe";
const QString antigravityExe = "C:\\bin\\antigravity.exe";
// make() registers this as the service's only local package, and the constructor creates the file.
// installSession scripts no manifest, so its successful rows install from this file.
const QString localPackage = "C:\\Packages\\olmuth.vsix";
// add() matches this list exactly. The plain `--list-extensions` call is scripted on its own, so
// both listings give consistent answers.
const QStringList withVersions{"--list-extensions", "--show-versions"};

// What a scripted editor has: none, or the version it lists; and how its commands end.
struct Editor
{
    QString version;     // empty: the extension is not installed
    int installExit = 0; // also the removal's
};

// Joins a real OlmuthExtensionService to the runner, file system, environment and clock that
// WindowsTestComputer provides. Tests call add() for each editor and manifest() if needed, then
// make(), then run an operation. The runner records every call for repeatedCommands().
struct Computer : test::WindowsTestComputer
{
    FixtureHttpServer server;
    // Declared after server because its initialiser reads server.baseUrl(), and members initialise
    // in declaration order. While the object lives, the homepage base URL, from which the manifest
    // is fetched, points at the fixture server.
    core::BuildSettingsOverride settingsOverride{core::BuildSettings::current().with(
        core::kHomepageBaseUrlKey, server.baseUrl().toString())};
    core::FixedPlatformPaths paths;
    core::NetworkHttpClient http;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    CodeServerDockerService docker{runner, fileSystem, environment, clock,
                                   ExecutableSearchRules::Windows};
    account::VscodePluginVersionCheckService versionCheck{http};
    // Both stay empty until make(). operations keeps a reference to *service, and declaring
    // service first means it is destroyed after operations.
    std::unique_ptr<OlmuthExtensionService> service;
    std::unique_ptr<OlmuthExtensionOperations> operations;

    Computer()
    {
        paths.temporary = "C:\\Users\\dev\\AppData\\Local\\Temp";
        fileSystem.addFolder(paths.temporary);
        fileSystem.addFile(localPackage, "version=2.0.0\n");
        // By default the manifest request gets a 404, so the service knows no remote version. Rows
        // with an empty manifest column keep this reply.
        server.route("GET", "/vscode-plugin-version.json").reply(FixtureReply::json("{}", 404));
    }

    void manifest(const QByteArray &json)
    {
        // clear() drops the 404 set in the constructor, so the new JSON is the only reply on the
        // route.
        server.route("GET", "/vscode-plugin-version.json").clear().reply(FixtureReply::json(json));
    }

    void add(const QString &editor, const Editor &state)
    {
        // Any name other than code or cursor maps to antigravityExe.
        const QString exe = editor == "code" ? codeExe : editor == "cursor" ? cursorExe : antigravityExe;
        fileSystem.addFile(exe);
        // cursor gets no `where` answer and is found only by its file at cursorExe.
        if (editor != "cursor")
            runner.expect("where", {editor}).repeatedly().reply({.standardOutput = exe.toUtf8() + "\r\n"});
        // With no version, the listing still has a line, just not the extension's. The service
        // then sees a working CLI without the extension. With version 1.2.0 the line is the
        // extension's id followed by @1.2.0.
        const QByteArray listed =
            state.version.isEmpty() ? QByteArray("other.ext@1.0.0\n")
                                    : "brinmoor.olmuth@" + state.version.toUtf8() + "\n";
        runner.expect(exe, withVersions).repeatedly().reply({.standardOutput = listed});
        runner.expect(exe, QStringList{"--list-extensions"})
            .repeatedly()
            .reply({.standardOutput = listed.left(listed.indexOf('@')) + "\n"});
        // One outcome serves both install and removal. A non-zero exit also writes kaputt to
        // standard error, which the session lines quote in parentheses.
        const ScriptedProcess outcome{.exitCode = state.installExit,
                                      .standardError = state.installExit ? "kaputt\n" : ""};
        // Matched by predicate, so any install command for this exe gets the outcome, forced or
        // not and whatever the package path.
        runner.expect(exe, [](const QStringList &a) { return a.contains("--install-extension"); })
            .repeatedly()
            .reply(outcome);
        runner.expect(exe, [](const QStringList &a) { return a.contains("--uninstall-extension"); })
            .repeatedly()
            .reply(outcome);
    }

    // Call after every add(). The fallbacks answer `where` for every name not yet scripted, docker
    // included, so code-server reads unavailable in these tests. Builds the service with
    // localPackage as its only local package and a null controller, then the operations over it. A
    // second call replaces both.
    OlmuthExtensionOperations &make()
    {
        // After the editors' own answers: expectations match in the order they were added.
        for (const char *name : {"code", "cursor", "antigravity", "antigravity-ide", "docker"})
            runner.expect("where", {name}).repeatedly().reply({.exitCode = 1});
        OlmuthExtensionSettings settings;
        settings.localPackagePaths = {localPackage};
        service = std::make_unique<OlmuthExtensionService>(resolver, docker, runner, fileSystem,
                                                           environment, paths, clock, http,
                                                           versionCheck, settings, nullptr);
        operations = std::make_unique<OlmuthExtensionOperations>(*service);
        return *operations;
    }

    // Commands other than `where` asked the same thing more than once.
    QStringList repeatedCommands() const
    {
        // A command goes into seen on its first run and into repeated on each later run, so a
        // command run three times is listed twice.
        QSet<QString> seen;
        QStringList repeated;
        for (const FakeProcessRunner::Call &call : runner.calls()) {
            // For program C:\bin\code.exe with arguments --list-extensions --show-versions, the
            // key is that program, a space, and the arguments joined by spaces, with any native
            // arguments appended directly.
            const QString key = call.command.program + ' ' + call.command.arguments.join(' ') +
                                call.command.nativeArguments;
            if (seen.contains(key))
                repeated << key;
            seen.insert(key);
        }
        return repeated;
    }
};

// Pulls records until next() yields an empty optional. The 200-round guard ends a session that
// never finishes, so the test fails on its assertions instead of hanging.
QList<ToolInstallProgress> drain(const ToolInstallSession &session)
{
    QList<ToolInstallProgress> records;
    for (int guard = 0; guard < 200; ++guard) {
        const std::optional<ToolInstallProgress> record = runTask(session.next());
        if (!record)
            break;
        records << *record;
    }
    return records;
}

// Flattens records into their texts. A steps! marker follows any record that carries steps, so a
// test can check with contains() that no record does.
QStringList messages(const QList<ToolInstallProgress> &records)
{
    QStringList texts;
    for (const ToolInstallProgress &record : records) {
        texts << record.message;
        if (!record.steps.isEmpty())
            texts << "steps!";
    }
    return texts;
}

using Editors = QMap<QString, Editor>;

} // namespace

// Registers the map type so QTest::addColumn<Editors> and QFETCH can carry it through the data
// table.
Q_DECLARE_METATYPE(Editors)

class OlmuthExtensionOperationsTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the editors present, the manifest body (empty keeps the 404) and the expected
    // status fields. editorsEntry lists code, cursor, antigravity and code-server in that order,
    // each as state or state|path.
    void statusTable_data()
    {
        QTest::addColumn<Editors>("editors");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("installLabel");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("versionLabel");
        QTest::addColumn<bool>("installEnabled");
        QTest::addColumn<bool>("needsAttention");
        QTest::addColumn<QString>("infoStart");
        QTest::addColumn<QString>("editorsEntry");

        const QString install = "Extension installieren";
        // With no editor and no docker, installing is disabled and nothing needs attention. Every
        // entry is unavailable and carries no path.
        QTest::newRow("no editor and no Docker")
            << Editors{} << QByteArray() << install << false << "Keine Editoren gefunden" << false
            << false << "Installiert die Olmuth-Extension in VS Code, Cursor, Antigravity und "
                        "Code-Server. Mindestens ein Editor muss installiert sein."
            << "code=unavailable;cursor=unavailable;antigravity=unavailable;code-server=unavailable";
        // With no manifest, code has the extension and cursor lacks it, giving 1/2. antigravity,
        // never added, is unavailable and does not count toward the 2.
        QTest::newRow("partial")
            << Editors{{"code", {"1.2.0"}}, {"cursor", {}}} << QByteArray() << install << false
            << "Teilweise installiert (1/2)" << true << true
            << "Installiert oder aktualisiert die Olmuth-Extension in allen verfügbaren Editoren"
            << "code=installed|" + codeExe + ";cursor=missing|" + cursorExe +
                   ";antigravity=unavailable;code-server=unavailable";
        // Local versions are 1.2.0, 1.10.0 and 1.9.9 against remote 1.10.0. No update may be
        // flagged, which needs 1.10.0 to rank above 1.9.9. The label shows 1.10.0.
        QTest::newRow("all installed")
            << Editors{{"code", {"1.2.0"}}, {"cursor", {"1.10.0"}}, {"antigravity", {"1.9.9"}}}
            << QByteArray(R"({"version": "1.10.0"})") << install << true
            << "In allen Editoren installiert (v1.10.0)" << true << false
            << "Installiert oder aktualisiert"
            << "code=installed|" + codeExe + ";cursor=installed|" + cursorExe +
                   ";antigravity=installed|" + antigravityExe + ";code-server=unavailable";
        // The label pairs the highest local version, code's 1.2.0, with the remote 1.3.0. cursor's
        // older 1.1.0 appears only in the editors entry.
        QTest::newRow("an update")
            << Editors{{"code", {"1.2.0"}}, {"cursor", {"1.1.0"}}}
            << QByteArray(R"({"version": "1.3.0"})") << "Extension aktualisieren" << false
            << "Update verfügbar (1.2.0 → 1.3.0)" << true << true
            << "Eine neuere Version der Olmuth-Extension ist verfügbar."
            << "code=installed|" + codeExe + ";cursor=installed|" + cursorExe +
                   ";antigravity=unavailable;code-server=unavailable";
        // A remote version is known but no editor has the extension. Installing is enabled, yet
        // the status does not ask for attention.
        QTest::newRow("none installed")
            << Editors{{"cursor", {}}} << QByteArray(R"({"version": "1.3.0"})") << install << false
            << "Nicht installiert" << true << false
            << "Installiert die Olmuth-Extension in VS Code, Cursor, Antigravity und Code-Server."
            << "code=unavailable;cursor=missing|" + cursorExe +
                   ";antigravity=unavailable;code-server=unavailable";
    }

    void statusTable()
    {
        QFETCH(Editors, editors);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, installLabel);
        QFETCH(bool, installed);
        QFETCH(QString, versionLabel);
        QFETCH(bool, installEnabled);
        QFETCH(bool, needsAttention);
        QFETCH(QString, infoStart);
        QFETCH(QString, editorsEntry);
        Computer computer;
        // QMap iterates its keys in sorted order, so editors are added alphabetically.
        for (auto it = editors.cbegin(); it != editors.cend(); ++it)
            computer.add(it.key(), it.value());
        // An empty column leaves the constructor's 404 in place.
        if (!manifest.isEmpty())
            computer.manifest(manifest);

        const DeveloperToolStatus status = runTask(computer.make().inspectOlmuthExtension());
        QCOMPARE(status.name, QString("Trelvix Extension"));
        QCOMPARE(status.executable, QString("olmuth-extension"));
        QCOMPARE(status.category, DeveloperToolCategory::ide);
        QCOMPARE(status.installLabel, installLabel);
        QCOMPARE(status.installed, installed);
        QCOMPARE(status.versionLabel, versionLabel);
        QCOMPARE(status.installEnabled, installEnabled);
        QCOMPARE(status.needsAttention, needsAttention);
        QVERIFY2(status.infoText.value_or(QString()).startsWith(infoStart),
                 qPrintable(status.infoText.value_or(QString())));
        QCOMPARE(status.installHint,
                 QString("VS-Code-Extension für VS Code, Cursor, Antigravity und Code-Server "
                         "(Projekt-Workflows, Services starten)"));
        QVERIFY(!status.required);
        QVERIFY(!status.executablePath);
        QCOMPARE(status.metadataValue(tool_metadata::extensionEditors), editorsEntry);
        // Whether an update is expected is derived from the install label. Only then are the local
        // and remote versions present, raising the metadata from the editors entry alone to four
        // entries.
        const bool update = installLabel == "Extension aktualisieren";
        QCOMPARE(status.hasUpdateAvailable(), update);
        QCOMPARE(status.metadata.size(), update ? 4 : 1);
        if (update) {
            QCOMPARE(status.metadataValue(tool_metadata::extensionLocalVersion), QString("1.2.0"));
            QCOMPARE(status.metadataValue(tool_metadata::extensionRemoteVersion), QString("1.3.0"));
        }
        // Inspecting asks each distinct command once, however many status fields reuse its answer.
        QCOMPARE(computer.repeatedCommands(), QStringList());
    }

    // reinstall is passed as the session's flag. last and state are the final record's text and
    // state.
    void installSession_data()
    {
        QTest::addColumn<Editors>("editors");
        QTest::addColumn<bool>("reinstall");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("state");

        QTest::newRow("no editor") << Editors{} << false
                                   << "Kein unterstützter Editor (VS Code, Cursor, Antigravity, "
                                      "Code-Server) gefunden."
                                   << int(DeveloperToolInstallState::failure);
        // No manifest is scripted, so both editors install from localPackage. code lacks the
        // extension, cursor has 0.1.0, and both end in success.
        QTest::newRow("all installed")
            << Editors{{"code", {}}, {"cursor", {"0.1.0"}}} << false
            << "Extension-Installation abgeschlossen." << int(DeveloperToolInstallState::success);
        // A forced session in which cursor's install exits 1. One failed editor fails the whole
        // session.
        QTest::newRow("one failed")
            << Editors{{"code", {}}, {"cursor", {{}, 1}}} << true
            << "Extension konnte nicht in allen Editoren installiert werden."
            << int(DeveloperToolInstallState::failure);
    }

    void installSession()
    {
        QFETCH(Editors, editors);
        QFETCH(bool, reinstall);
        QFETCH(QString, last);
        QFETCH(int, state);
        Computer computer;
        for (auto it = editors.cbegin(); it != editors.cend(); ++it)
            computer.add(it.key(), it.value());
        const ToolInstallSession session = computer.make().installOlmuthExtension(reinstall);
        // Install sessions report that they cannot be cancelled.
        QVERIFY(!session.canCancel());
        const QList<ToolInstallProgress> records = drain(session);
        const QStringList texts = messages(records);
        QCOMPARE(texts.first(),
                 reinstall ? QString("Installiere Olmuth-Extension erneut in VS Code, Cursor, "
                                     "Antigravity und Code-Server...")
                           : QString("Installiere Olmuth-Extension in VS Code, Cursor, "
                                     "Antigravity und Code-Server..."));
        // Every row reports code-server's CLI as missing, because docker's `where` fails.
        QVERIFY(texts.contains("code-server: Editor-CLI nicht gefunden."));
        QVERIFY(!texts.contains("steps!"));
        QCOMPARE(texts.last(), last);
        QCOMPARE(int(records.last().state), state);
        // The standard error text kaputt appears inside the parentheses without its newline.
        if (editors.contains("cursor") && editors.value("cursor").installExit)
            QVERIFY(texts.contains("cursor: Extension-Installation fehlgeschlagen (kaputt)"));
    }

    // The progress variant with an explicit editor list. Cancellation only silences the sink: both
    // installs still run and return their lines.
    void installWithProgressDropsReportsWhileCancelled()
    {
        Computer computer;
        computer.add("code", {"1.0.0"});
        computer.add("cursor", {});
        OlmuthExtensionOperations &operations = computer.make();
        QList<ToolInstallProgress> received;
        int asked = 0;
        const OlmuthExtensionOperations::ProgressSink sink = [&received](ToolInstallProgress p) {
            received << p;
        };
        // Cancelled from the third report on.
        const OlmuthExtensionOperations::CancelQuery cancelled = [&asked] { return ++asked > 2; };
        const QStringList lines = runTask(operations.installOlmuthExtensionWithProgress(
            sink, QStringList{"code", "cursor"}, cancelled));
        // Forced: the current editor is installed again.
        QCOMPARE(lines, (QStringList{"code: Olmuth-Extension installiert.",
                                     "cursor: Olmuth-Extension installiert."}));
        // Only the first two reports reach the sink. Every report after the query turns true is
        // dropped.
        QCOMPARE(messages(received), (QStringList{"code: Suche Editor-CLI...",
                                                  "cursor: Suche Editor-CLI..."}));
        // At least one report was checked after cancellation began.
        QVERIFY(asked > 2);
        // Only code and cursor were named, so the docker binary never runs.
        for (const FakeProcessRunner::Call &call : computer.runner.calls())
            QVERIFY(call.command.program != "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe");
    }

    void removalSession_data()
    {
        QTest::addColumn<Editors>("editors");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("state");

        const int failure = int(DeveloperToolInstallState::failure);
        const int success = int(DeveloperToolInstallState::success);
        QTest::newRow("no editor") << Editors{}
                                   << "Kein unterstützter Editor (VS Code, Cursor, Antigravity, "
                                      "Code-Server) gefunden."
                                   << failure;
        // Neither editor has the extension. Having nothing to remove still counts as success.
        QTest::newRow("installed nowhere")
            << Editors{{"code", {}}, {"cursor", {}}} << "Extension-Deinstallation abgeschlossen."
            << success;
        QTest::newRow("removed everywhere")
            << Editors{{"code", {"1.0.0"}}, {"cursor", {}}}
            << "Extension-Deinstallation abgeschlossen." << success;
        // When every removal fails, the final line differs from the one used for a partial
        // failure.
        QTest::newRow("every removal failed")
            << Editors{{"code", {"1.0.0", 1}}, {"cursor", {"1.0.0", 1}}}
            << "Extension konnte in keinem Editor entfernt werden." << failure;
        QTest::newRow("one removed, one failed")
            << Editors{{"code", {"1.0.0"}}, {"cursor", {"1.0.0", 1}}}
            << "Extension konnte nicht aus allen Editoren entfernt werden." << failure;
    }

    void removalSession()
    {
        QFETCH(Editors, editors);
        QFETCH(QString, last);
        QFETCH(int, state);
        Computer computer;
        for (auto it = editors.cbegin(); it != editors.cend(); ++it)
            computer.add(it.key(), it.value());
        const ToolInstallSession session = computer.make().uninstallOlmuthExtension();
        QVERIFY(!session.canCancel());
        // The return value of canCancel() matches this: the call does not stop the session.
        session.cancel(); // changes nothing
        const QList<ToolInstallProgress> records = drain(session);
        const QStringList texts = messages(records);
        QCOMPARE(texts.first(),
                 QString("Entferne Olmuth-Extension aus VS Code, Cursor, Antigravity und "
                         "Code-Server..."));
        QCOMPARE(texts.last(), last);
        QCOMPARE(int(records.last().state), state);
        QVERIFY(!texts.contains("steps!"));
        QVERIFY(texts.contains("code-server: Editor-CLI nicht gefunden."));
        // With no editors at all, each of the four entries reports its CLI as missing.
        if (editors.isEmpty())
            QCOMPARE(texts.filter("Editor-CLI nicht gefunden.").size(), 4);
        // value() on a missing key gives a default Editor with exit 0, so rows without cursor skip
        // this check.
        if (editors.value("cursor").installExit)
            QVERIFY(texts.contains("cursor: Extension-Deinstallation fehlgeschlagen (kaputt)"));
        // The session result's outcome agrees with the final record's state.
        QCOMPARE(session.result()->outcome, state == int(DeveloperToolInstallState::success)
                                                ? core::OperationOutcome::Succeeded
                                                : core::OperationOutcome::Failed);
    }

    // Paths are trimmed, and an entry whose path is blank after trimming shows its state only. An
    // empty status list yields no metadata at all, not a key with an empty value.
    void metadataLeavesOutBlankPaths()
    {
        const QList<EditorExtensionStatus> statuses{{"code", true, true, "  C:\\bin\\code.cmd "},
                                                    {"cursor", true, false, "  "}};
        QCOMPARE(OlmuthExtensionOperations::extensionEditorMetadata(statuses),
                 (ToolMetadata{{"extension_editors", "code=installed|C:\\bin\\code.cmd;cursor=missing"}}));
        QCOMPARE(OlmuthExtensionOperations::extensionEditorMetadata({}), ToolMetadata());
    }
};

// The tests need no GUI, so a non-GUI application object drives them.
QTEST_GUILESS_MAIN(OlmuthExtensionOperationsTest)
#include "tst_olmuth_extension_operations.moc"
