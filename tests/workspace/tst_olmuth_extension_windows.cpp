// The editor extension service under Windows rules, on a computer in memory with scripted
// `where`, editor and docker answers: the CLI look-up, version decisions, cmd.exe lines, the
// time limits on the manual clock and the legacy code-server move.

#include "workspace/olmuth_extension_service.h"

#include "workspace/code_server_controller_port.h"
#include "workspace/code_server_docker.h"
#include "workspace/executable_resolver.h"

#include "account/app_version_check.h"
#include "core/build_settings.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "support/coro_test.h"
#include "support/fixture_http_server.h"
#include "support/windows_test_computer.h"

#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::FixtureHttpServer;
using quorrel::test::FixtureReply;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;

namespace {

// Fixed Windows paths used across the tests. installCursor places the editor at cursorExe. The
// cmd.exe test expects cmdExe to be launched for the .cmd CLI. CountingController reports
// sharedFolder as the shared code-server extensions folder.
const QString cursorExe = "C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\Cursor.exe";
const QString codeCmd = "C:\\Users\\dev\\AppData\\Local\\Programs\\Microsoft VS Code\\bin\\code.cmd";
const QString dockerExe = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";
const QString cmdExe = "C:\\Windows\\System32\\cmd.exe";
const QString localPackage = "C:\\Packages\\olmuth.vsix";
const QString sharedFolder = "C:\\Users\\dev\\AppData\\Roaming\\olmuth\\code-server-extensions";

// Matches a whole list element only, not a substring, so "--install-extension" must be its own
// argument; installCalls checks cmd.exe command lines by substring separately.
bool has(const QStringList &arguments, const QString &argument)
{
    return arguments.contains(argument);
}

// Controller port stub that counts stopAllLocal calls. On each stop it also counts how many runner
// calls so far were installs, which lets the legacy-move test prove that the stop came before any
// install.
class CountingController final : public CodeServerControllerPort
{
public:
    // Keeps a reference to the runner, so the runner must outlive this controller; in Computer the
    // runner comes from the base and is destroyed after the controller.
    explicit CountingController(const FakeProcessRunner &runner)
        : m_runner(runner)
    {}
    // A constant folder; the legacy-move test expects this path, with forward slashes, as the
    // source of a docker volume mount.
    QString sharedExtensionsDirectoryPath() const override { return sharedFolder; }
    QCoro::Task<> stopAllLocal() override
    {
        ++stops;
        // Scans every call recorded so far, not just the new ones, so a second stop would count
        // earlier installs again; only argument lists are inspected, not cmd.exe native lines.
        for (const FakeProcessRunner::Call &call : m_runner.calls())
            installsBeforeStop += has(call.command.arguments, "--install-extension") ? 1 : 0;
        co_return;
    }
    int stops = 0;
    int installsBeforeStop = 0;

private:
    const FakeProcessRunner &m_runner;
};

// In-memory Windows computer wiring the real service to fakes. Member order matters: server
// precedes settingsOverride, which reads its URL. service is declared last, so it is destroyed
// before the controller whose raw pointer it holds.
struct Computer : test::WindowsTestComputer
{
    FixtureHttpServer server;
    // Points the homepage base URL at the fixture server for the Computer's lifetime, so the
    // version manifest request is answered locally.
    core::BuildSettingsOverride settingsOverride{core::BuildSettings::current().with(
        core::kHomepageBaseUrlKey, server.baseUrl().toString())};
    core::FixedPlatformPaths paths;
    core::NetworkHttpClient http;
    // Resolver and docker service both follow Windows search rules and share the base's runner,
    // file system, environment and manual clock.
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    CodeServerDockerService docker{runner, fileSystem, environment, clock,
                                   ExecutableSearchRules::Windows};
    account::VscodePluginVersionCheckService versionCheck{http};
    std::unique_ptr<CountingController> controller;
    std::unique_ptr<OlmuthExtensionService> service;

    // The temporary folder must exist in the fake file system for package downloads. The default
    // 404 manifest route makes every test without an explicit manifest see "no manifest".
    Computer()
    {
        paths.temporary = "C:\\Users\\dev\\AppData\\Local\\Temp";
        fileSystem.addFolder(paths.temporary);
        server.route("GET", "/vscode-plugin-version.json")
            .reply(FixtureReply::json("{}", 404));
    }

    // Builds a fresh service, replacing any earlier one. The controller pointer is taken at this
    // moment, so tests that need CountingController must set it before calling make; otherwise a
    // null pointer is passed.
    OlmuthExtensionService &make(QStringList editors = olmuthExtensionEditors(),
                                 QStringList localPackages = {})
    {
        OlmuthExtensionSettings settings;
        settings.editors = std::move(editors);
        settings.localPackagePaths = std::move(localPackages);
        service = std::make_unique<OlmuthExtensionService>(
            resolver, docker, runner, fileSystem, environment, paths, clock, http, versionCheck,
            std::move(settings), controller.get());
        return *service;
    }

    // clear() drops the constructor's 404 reply before the JSON reply is added, so the manifest
    // replaces rather than queues behind it.
    void manifest(const QByteArray &json)
    {
        server.route("GET", "/vscode-plugin-version.json").clear().reply(FixtureReply::json(json));
    }

    // Cursor at its installer's place; its list and install answers.
    void installCursor(const QByteArray &listed)
    {
        // The file at the installer location is what lets the resolver find Cursor; the list reply
        // repeats so several version queries in one run all get the same listing.
        fileSystem.addFile(cursorExe);
        runner.expect(cursorExe, QStringList{"--list-extensions", "--show-versions"})
            .repeatedly()
            .reply({.standardOutput = listed});
    }
    // Answers every Cursor call that carries --install-extension with the given script, e.g.
    // runsUntilKilled in the time-limit test.
    void cursorInstallAnswers(ScriptedProcess reply)
    {
        runner.expect(cursorExe, [](const QStringList &a) { return has(a, "--install-extension"); })
            .repeatedly()
            .reply(std::move(reply));
    }

    // docker.exe exists, `docker info` prints some output and every `docker image …` call succeeds
    // with no output; tests add their own `docker run` expectations.
    void dockerWithCodeServer()
    {
        fileSystem.addFile(dockerExe);
        runner.expect(dockerExe, [](const QStringList &a) { return a.value(0) == "info"; })
            .repeatedly()
            .reply({.standardOutput = "27.3.1\n"});
        runner.expect(dockerExe, [](const QStringList &a) { return a.value(0) == "image"; })
            .repeatedly()
            .reply({});
    }

    // Collects installs launched directly and those run through cmd.exe, where the whole command
    // sits in nativeArguments as one string, hence the substring test there.
    QList<FakeProcessRunner::Call> installCalls() const
    {
        QList<FakeProcessRunner::Call> found;
        for (const FakeProcessRunner::Call &call : runner.calls()) {
            if (has(call.command.arguments, "--install-extension") ||
                call.command.nativeArguments.contains("--install-extension"))
                found << call;
        }
        return found;
    }
};

// Holds the result of a task running in the background, so a test can check that it has not
// finished before the clock reaches a limit.
template <typename T> struct Watched
{
    std::optional<T> value;
    bool done = false;
};

// done is set only after value is stored. The caller must keep both the returned task and `into`
// alive until done; the time-limit test keeps the task in `watching`.
template <typename T> QCoro::Task<> watch(QCoro::Task<T> task, Watched<T> &into)
{
    into.value.emplace(co_await std::move(task));
    into.done = true;
}

} // namespace

class OlmuthExtensionWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    // Lower scores are preferred, as the ".cmd beats a bare file" row below relies on. The exact
    // name with .cmd gives 0, .exe or .bat give 1, another name costs 10 more, and a bare file
    // gives 100. Case and slash direction do not matter. Versions compare numerically per part,
    // missing parts count as zero, and empty sorts below any version.
    void scoresAndVersionsCompare()
    {
        QCOMPARE(windowsExecutableScore("code", "C:/x/CODE.CMD"), 0);
        QCOMPARE(windowsExecutableScore("code", "C:\\x\\code.exe"), 1);
        QCOMPARE(windowsExecutableScore("code", "C:\\x\\code"), 100);
        QCOMPARE(windowsExecutableScore("cursor", "C:\\x\\cursor.bat"), 1);
        QCOMPARE(windowsExecutableScore("antigravity-ide", "C:\\x\\antigravity-ide.cmd"), 1);
        QCOMPARE(windowsExecutableScore("cursor", "C:\\x\\other.exe"), 10);
        QCOMPARE(windowsExecutableScore("cursor", "C:\\x\\other.bat"), 11);
        QVERIFY(compareExtensionVersions("1.10.0", "1.9.3") > 0);
        QCOMPARE(compareExtensionVersions("1.9", "1.9.0"), 0);
        QVERIFY(compareExtensionVersions("", "0.0.1") < 0);
        QVERIFY(isCodeServerCli("docker:code-server"));
        QVERIFY(isCodeServerCli("C:\\Tools\\Code-Server"));
        QVERIFY(!isCodeServerCli("C:\\Tools\\code-server.cmd"));
        QCOMPARE(defaultOlmuthPackagePaths(ExecutableSearchRules::Windows), QStringList());
        QCOMPARE(defaultOlmuthPackagePaths(ExecutableSearchRules::Posix),
                 (QStringList{"/usr/local/share/brinmoor/olmuth.vsix",
                              "/usr/share/brinmoor/olmuth.vsix"}));
    }

    void looksUpTheCli_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("files");
        // Each entry's name is the text before the first '=', and its output is all text after
        // that.
        QTest::addColumn<QStringList>("whereAnswers"); // "name=output"; others find nothing
        QTest::addColumn<QString>("found");

        // The known install location wins even though `where` would report a different existing
        // code.cmd.
        QTest::newRow("candidate first, no where")
            << "code" << QStringList{codeCmd, "C:\\bin\\code.cmd"}
            << QStringList{"code=C:\\bin\\code.cmd\r\n"} << codeCmd;
        // Both files exist and `where` lists the bare one first; code.cmd still wins, 0 against
        // 100.
        QTest::newRow(".cmd beats a bare file")
            << "code" << QStringList{"C:\\bin\\code", "C:\\bin\\code.cmd"}
            << QStringList{"code=C:\\bin\\code\r\nC:\\bin\\code.cmd\r\n"} << "C:\\bin\\code.cmd";
        // Spaces around a `where` line are trimmed; with equal scores the first listed path is
        // kept.
        QTest::newRow("first among equals")
            << "cursor" << QStringList{"C:\\a\\cursor.cmd", "C:\\b\\cursor.cmd"}
            << QStringList{"cursor= C:\\a\\cursor.cmd \r\nC:\\b\\cursor.cmd\r\n"}
            << "C:\\a\\cursor.cmd";
        // The best-scored line names a file that does not exist, and the result is empty rather
        // than the existing code.exe.
        QTest::newRow("a vanished pick gives no CLI")
            << "code" << QStringList{"C:\\bin\\code.exe"}
            << QStringList{"code=C:\\gone\\code.cmd\r\nC:\\bin\\code.exe\r\n"} << QString();
        // The antigravity editor is resolved by asking `where` for antigravity-ide.
        QTest::newRow("Antigravity via antigravity-ide")
            << "antigravity" << QStringList{"D:\\ag\\bin\\antigravity-ide.cmd"}
            << QStringList{"antigravity-ide=D:\\ag\\bin\\antigravity-ide.cmd\r\n"}
            << "D:\\ag\\bin\\antigravity-ide.cmd";
        // `where` finds nothing, yet the executable at the IDE's own install folder is found.
        QTest::newRow("Antigravity IDE's own folder")
            << "antigravity"
            << QStringList{"C:\\Users\\dev\\AppData\\Local\\Programs\\Antigravity IDE\\"
                           "Antigravity IDE.exe"}
            << QStringList{}
            << "C:\\Users\\dev\\AppData\\Local\\Programs\\Antigravity IDE\\Antigravity IDE.exe";
    }

    // Every name gets a `where` that finds nothing, registered after the scripted answers, so
    // names without an answer come back empty. The final loop checks that the look-up never ran a
    // cmd.exe native command line.
    void looksUpTheCli()
    {
        QFETCH(QString, editor);
        QFETCH(QStringList, files);
        QFETCH(QStringList, whereAnswers);
        QFETCH(QString, found);
        Computer computer;
        for (const QString &file : files)
            computer.fileSystem.addFile(file);
        for (const QString &answer : whereAnswers) {
            // E.g. "code=C:\bin\code.cmd\r\n" yields the name "code" and the output
            // "C:\bin\code.cmd\r\n", CRLF kept.
            const QString name = answer.section('=', 0, 0);
            computer.runner.expect("where", {name})
                .repeatedly()
                .reply({.standardOutput = answer.section('=', 1).toUtf8()});
        }
        for (const char *name : {"code", "cursor", "antigravity", "antigravity-ide"})
            computer.whereFindsNothing(name);
        OlmuthExtensionService &service = computer.make();
        // value_or maps "no CLI" to an empty string, so it matches the rows whose expected value
        // is QString().
        QCOMPARE(runTask(service.resolveEditorCli(editor)).value_or(QString()), found);
        for (const FakeProcessRunner::Call &call : computer.runner.calls())
            QVERIFY(call.command.nativeArguments.isEmpty());
    }

    // The id matches regardless of case and surrounding spaces. The first matching line gives the
    // version, so the later 9.9.9 is ignored, as is the unrelated entry.
    void readsTheVersionAfterTheId()
    {
        Computer computer;
        computer.installCursor("other@1.0.0\n  Brinmoor.Olmuth@1.4.2  \nbrinmoor.olmuth@9.9.9\n");
        OlmuthExtensionService &service = computer.make({"cursor"});
        QCOMPARE(runTask(service.installedExtensionVersion(cursorExe)),
                 std::optional<QString>("1.4.2"));
        QVERIFY(runTask(service.isExtensionInstalled(cursorExe)));
    }

    void decidesWhatToInstall_data()
    {
        QTest::addColumn<QByteArray>("listed");
        // An empty manifest leaves the constructor's 404 route in place.
        QTest::addColumn<QByteArray>("manifest"); // empty: none
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("result");

        const QString installed = "cursor: Olmuth-Extension installiert.";
        // Numeric comparison: 10 > 9 makes 1.10.0 newer than 1.9.3, so nothing is installed.
        QTest::newRow("1.10.0 against 1.9.3")
            << QByteArray("brinmoor.olmuth@1.10.0\n") << QByteArray(R"({"version": "1.9.3"})")
            << false << "cursor: Olmuth-Extension ist bereits aktuell (1.10.0).";
        // Forcing installs even when the installed version is newer.
        QTest::newRow("1.10.0 against 1.9.3, forced")
            << QByteArray("brinmoor.olmuth@1.10.0\n") << QByteArray(R"({"version": "1.9.3"})")
            << true << installed;
        // 1.9 equals 1.9.0 because the missing part counts as zero.
        QTest::newRow("1.9 against 1.9.0")
            << QByteArray("brinmoor.olmuth@1.9\n") << QByteArray(R"({"version": "1.9.0"})")
            << false << "cursor: Olmuth-Extension ist bereits aktuell (1.9).";
        QTest::newRow("1.9 against 1.9.0, forced")
            << QByteArray("brinmoor.olmuth@1.9\n") << QByteArray(R"({"version": "1.9.0"})")
            << true << installed;
        QTest::newRow("older") << QByteArray("brinmoor.olmuth@1.9.2\n")
                               << QByteArray(R"({"version": "1.9.3"})") << false << installed;
        QTest::newRow("no manifest installs")
            << QByteArray("brinmoor.olmuth@1.10.0\n") << QByteArray() << false << installed;
        // A manifest without a version is treated like no manifest: install.
        QTest::newRow("a manifest without a version installs")
            << QByteArray("brinmoor.olmuth@1.10.0\n") << QByteArray(R"({"build": 3})") << false
            << installed;
        // Any installed version compares above an empty one, so 0.0.1 counts as current.
        QTest::newRow("an empty manifest version makes a version current")
            << QByteArray("brinmoor.olmuth@0.0.1\n") << QByteArray(R"({"version": ""})")
            << false << "cursor: Olmuth-Extension ist bereits aktuell (0.0.1).";
        // With nothing listed there is no installed version to compare, so it installs.
        QTest::newRow("an empty manifest version, nothing installed")
            << QByteArray("") << QByteArray(R"({"version": ""})") << false << installed;
    }

    // The local package provides the file to install. The extra plain --list-extensions
    // expectation answers the listing without versions. The last check ties an install call to the
    // "installiert" line: one call for it, none for "bereits aktuell".
    void decidesWhatToInstall()
    {
        QFETCH(QByteArray, listed);
        QFETCH(QByteArray, manifest);
        QFETCH(bool, force);
        QFETCH(QString, result);
        Computer computer;
        computer.installCursor(listed);
        computer.runner.expect(cursorExe, QStringList{"--list-extensions"}).repeatedly().reply({});
        computer.cursorInstallAnswers({});
        computer.fileSystem.addFile(localPackage, "version=2.0.0\n");
        if (!manifest.isEmpty())
            computer.manifest(manifest);
        OlmuthExtensionService &service = computer.make({"cursor"}, {localPackage});
        QCOMPARE(runTask(service.installInAvailableEditors({}, force, {})), QStringList{result});
        QCOMPARE(computer.installCalls().size(), result == "cursor: Olmuth-Extension installiert." ? 1 : 0);
    }

    // A temporary folder containing & is accepted because it stays inside quotes; one containing %
    // is refused before any install runs.
    void cmdExeQuotesTheTemporaryFolder_data()
    {
        QTest::addColumn<QString>("temporary");
        QTest::addColumn<bool>("refused");
        QTest::newRow("& stays inside quotes") << "C:\\Users\\a&b\\AppData\\Local\\Temp" << false;
        QTest::newRow("% is refused") << "C:\\Users\\a%PATH%b\\AppData\\Local\\Temp" << true;
    }

    void cmdExeQuotesTheTemporaryFolder()
    {
        QFETCH(QString, temporary);
        QFETCH(bool, refused);
        Computer computer;
        computer.paths.temporary = temporary;
        computer.fileSystem.addFolder(temporary);
        computer.fileSystem.addFile(codeCmd);
        // No local packages are given to make, so the package must be downloaded from the
        // manifest's download_url on the fixture server.
        computer.manifest("{\"version\": \"1.0.0\", \"download_url\": \"" +
                          computer.server.url("/olmuth.vsix").toString().toUtf8() + "\"}");
        computer.server.route("GET", "/olmuth.vsix").reply(FixtureReply::bytes("version=1.0.0\n"));
        // Expected cmd.exe line: /d /v:off /s /c, then the whole command wrapped in one outer pair
        // of quotes, with each argument quoted inside it.
        computer.runner.expect(cmdExe, FakeProcessRunner::anyArguments())
            .withNativeArguments("/d /v:off /s /c \"\"" + codeCmd +
                                 "\" \"--list-extensions\" \"--show-versions\"\"")
            .repeatedly()
            .reply({});
        computer.runner.expect(cmdExe, FakeProcessRunner::anyArguments())
            .withNativeArguments("/d /v:off /s /c \"\"" + codeCmd + "\" \"--list-extensions\"\"")
            .repeatedly()
            .reply({});
        const auto isInstall = [](const QString &line) {
            return line.contains("--install-extension");
        };
        // Expected download location: a numbered olmuth-vsix folder under the temporary folder.
        const QString package = temporary + "\\olmuth-vsix-000001\\olmuth.vsix";
        // Registered without repeatedly and only when not refused, so a refused run must reach no
        // install at all.
        if (!refused)
            computer.runner.expect(cmdExe, FakeProcessRunner::anyArguments())
                .withNativeArguments("/d /v:off /s /c \"\"" + codeCmd +
                                     "\" \"--install-extension\" \"" + package +
                                     "\" \"--force\"\"")
                .reply({});
        OlmuthExtensionService &service = computer.make({"code"});
        const QStringList lines = runTask(service.installInAvailableEditors({}, false, {}));
        QCOMPARE(lines.size(), 1);
        const QList<FakeProcessRunner::Call> installs = computer.installCalls();
        if (refused) {
            QVERIFY2(lines.first().startsWith("code: Extension-Installation fehlgeschlagen ("),
                     qPrintable(lines.first()));
            QVERIFY(installs.isEmpty());
        } else {
            QCOMPARE(lines.first(), QString("code: Olmuth-Extension installiert."));
            QCOMPARE(installs.size(), 1);
            const QString native = installs.first().command.nativeArguments;
            QCOMPARE(installs.first().command.program, cmdExe);
            QVERIFY(isInstall(native));
            QVERIFY2(native.contains("\"--install-extension\" \"" + temporary + "\\olmuth-vsix-"),
                     qPrintable(native));
            QVERIFY2(native.endsWith("\\olmuth.vsix\" \"--force\"\""), qPrintable(native));
        }
        // In both cases the downloaded package and its folder are gone from the temporary folder
        // afterwards.
        QVERIFY(computer.fileSystem.list(temporary).isEmpty());
    }

    void installsWaitTheirLimitOnTheClock_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("limitSeconds");
        QTest::addColumn<QString>("line");
        QTest::newRow("an editor: 60 s")
            << "cursor" << 60
            << "cursor: Extension-Installation fehlgeschlagen (Editor-Kommando hat das Zeitlimit "
               "von 60s überschritten.)";
        QTest::newRow("code-server: 180 s")
            << "code-server" << 180
            << "code-server: Extension-Installation fehlgeschlagen (Code-Server-Docker-Kommando "
               "hat das Zeitlimit von 180s überschritten.)";
    }

    // Runs the install in the background and waits until the install command has been started. It
    // then moves the manual clock to one second short of the limit and checks the install is still
    // pending. One more second must end it with the time-limit line and exactly one process
    // stopped by killing its tree. For cursor that is 59 s, then 1 s.
    void installsWaitTheirLimitOnTheClock()
    {
        QFETCH(QString, editor);
        QFETCH(int, limitSeconds);
        QFETCH(QString, line);
        Computer computer;
        computer.fileSystem.addFile(localPackage, "version=2.0.0\n");
        if (editor == "cursor") {
            computer.installCursor({});
            computer.runner.expect(cursorExe, QStringList{"--list-extensions"}).repeatedly().reply({});
            computer.cursorInstallAnswers({.runsUntilKilled = true});
        } else {
            // code-server runs through `docker run`; listings succeed empty, and the single
            // install never exits on its own.
            computer.dockerWithCodeServer();
            computer.runner
                .expect(dockerExe, [](const QStringList &a) {
                    return a.value(0) == "run" && has(a, "--list-extensions");
                })
                .repeatedly()
                .reply({});
            computer.runner
                .expect(dockerExe, [](const QStringList &a) {
                    return a.value(0) == "run" && has(a, "--install-extension");
                })
                .reply({.runsUntilKilled = true});
        }
        OlmuthExtensionService &service = computer.make({editor}, {localPackage});
        Watched<QStringList> install;
        auto watching = watch(service.installInAvailableEditors({}, false, {}), install);
        QTRY_COMPARE(computer.installCalls().size(), 1);
        // Short real-time pauses let queued events run around each clock step, so the service can
        // react before the check.
        processEventsFor(20ms);
        computer.clock.advance(std::chrono::seconds(limitSeconds - 1));
        processEventsFor(20ms);
        QVERIFY(!install.done);
        computer.clock.advance(1s);
        QTRY_VERIFY(install.done);
        QCOMPARE(*install.value, QStringList{line});
        QCOMPARE(computer.runner.stoppedProcesses().size(), 1);
        QCOMPARE(computer.runner.stoppedProcesses().first().how, FakeRunningProcess::Stop::KillTree);
    }

    // Controller set before make so the service receives it. The query with --extensions-dir, for
    // the shared folder, finds nothing, while the query without it reports 1.2.0. The specific
    // expectation is registered first so the general one does not answer it.
    void movesALegacyCodeServerExtension()
    {
        Computer computer;
        computer.controller = std::make_unique<CountingController>(computer.runner);
        computer.fileSystem.addFile(localPackage, "version=2.0.0\n");
        computer.dockerWithCodeServer();
        computer.runner
            .expect(dockerExe, [](const QStringList &a) {
                return a.value(0) == "run" && has(a, "--show-versions") && has(a, "--extensions-dir");
            })
            .repeatedly()
            .reply({});
        computer.runner
            .expect(dockerExe, [](const QStringList &a) {
                return a.value(0) == "run" && has(a, "--show-versions");
            })
            .repeatedly()
            .reply({.standardOutput = "brinmoor.olmuth@1.2.0\n"});
        computer.runner
            .expect(dockerExe, [](const QStringList &a) {
                return a.value(0) == "run" && has(a, "--install-extension");
            })
            .reply({});
        OlmuthExtensionService &service = computer.make({"code-server"}, {localPackage});
        // The move must install once into the shared folder and create that folder. The controller
        // must be stopped once, with no install recorded before that stop.
        QVERIFY(runTask(service.migrateLegacyCodeServerExtensionIfNeeded()));
        const QList<FakeProcessRunner::Call> installs = computer.installCalls();
        QCOMPARE(installs.size(), 1);
        const QStringList arguments = installs.first().command.arguments;
        // Checks the arguments from the image name onward: the extensions dir is /extensions, and
        // the package is installed from /vsix/olmuth.vsix with --force.
        QCOMPARE(arguments.mid(arguments.indexOf("codercom/code-server:latest")),
                 (QStringList{"codercom/code-server:latest", "--extensions-dir", "/extensions",
                              "--install-extension", "/vsix/olmuth.vsix", "--force"}));
        // The mount source is sharedFolder with backslashes turned into forward slashes, followed
        // by :/extensions.
        QVERIFY(arguments.contains("C:/Users/dev/AppData/Roaming/olmuth/code-server-extensions:/extensions"));
        QVERIFY(computer.fileSystem.exists(sharedFolder));
        QCOMPARE(computer.controller->stops, 1);
        QCOMPARE(computer.controller->installsBeforeStop, 0);
    }

    // Only one --show-versions expectation exists, so the shared-folder query also sees 1.2.0. The
    // move reports success without installing or stopping the controller.
    void noLegacyMoveWhenTheSharedFolderHasIt()
    {
        Computer computer;
        computer.controller = std::make_unique<CountingController>(computer.runner);
        computer.dockerWithCodeServer();
        computer.runner
            .expect(dockerExe, [](const QStringList &a) {
                return a.value(0) == "run" && has(a, "--show-versions");
            })
            .repeatedly()
            .reply({.standardOutput = "brinmoor.olmuth@1.2.0\n"});
        OlmuthExtensionService &service = computer.make({"code-server"});
        QVERIFY(runTask(service.migrateLegacyCodeServerExtensionIfNeeded()));
        QVERIFY(computer.installCalls().isEmpty());
        QCOMPARE(computer.controller->stops, 0);
    }
};

// Runs the slots with a non-GUI application object, since the tests need an event loop but no
// windows.
QTEST_GUILESS_MAIN(OlmuthExtensionWindowsTest)
#include "tst_olmuth_extension_windows.moc"
