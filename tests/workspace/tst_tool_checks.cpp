/*
 * Tests the tool inspectors on an in-memory Windows computer. Each test adds files and folders,
 * sets environment variables and scripts process replies, then checks the status an inspector
 * builds. Computer wires one executable resolver and one code-server Docker service to the same
 * runner, file system, environment and clock, and hands both to ToolInspectors, so every lookup
 * and probe goes through that computer. The cases cover command-line tools, file versions read
 * through PowerShell, desktop apps, a browser, Windows version managers, Docker, the Android SDK
 * and code-server. A last test repeats several inspections under POSIX search rules, and tests
 * that check unconsumed expectations also fail when a scripted reply goes unused.
 */
#include "workspace/tool_checks.h"

#include "workspace/code_server_docker.h"
#include "workspace/executable_resolver.h"

#include "core/errors.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QTest>

using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

// Lets ScriptedProcess serve as a QTest data column.
Q_DECLARE_METATYPE(quorrel::test::ScriptedProcess)

namespace {

// Paths the tests create in the in-memory file system and then expect the inspectors to report.
const QString powerShell = WindowsTestComputer::powerShell;
const QString codexExe = "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Links\\codex.exe";
const QString ideaExe = "C:\\Program Files\\JetBrains\\IntelliJ IDEA Ultimate\\bin\\idea64.exe";
const QString chatGptExe = "C:\\Users\\dev\\AppData\\Local\\Programs\\OpenAI\\ChatGPT\\ChatGPT.exe";
const QString chromeExe = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const QString dockerExe = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";
const QString dockerDesktopExe = "C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe";
// Arguments of the daemon check and of the image lookup, which several Docker tests script.
const QStringList dockerInfo{"info", "--format", "{{.ServerVersion}}"};
const QStringList imageInspect{"image", "inspect", "codercom/code-server:latest"};
const QString codexDescription = "KI-Agent für Code- und Automatisierungsaufgaben im Terminal";

struct Computer : WindowsTestComputer
{
    // Members are built in declaration order: resolver and docker come before inspectors, which
    // takes both. All of them share the base class's runner, file system, environment and clock,
    // and rules picks Windows or POSIX executable search.
    explicit Computer(ExecutableSearchRules rules = ExecutableSearchRules::Windows)
        : resolver(runner, fileSystem, environment, clock, rules)
        , docker(runner, fileSystem, environment, clock, rules)
        , inspectors(resolver, docker, fileSystem, environment)
    {}

    ExecutableResolver resolver;
    CodeServerDockerService docker;
    ToolInspectors inspectors;

    // The product version PowerShell reads from the file.
    void fileVersionIs(const QString &file, ScriptedProcess reply)
    {
        // Matches only a PowerShell call with three arguments whose script reads the product
        // version of this particular file; calls for other files or other queries do not match.
        runner
            .expect(powerShell,
                    [file](const QStringList &arguments) {
                        return arguments.size() == 3 &&
                               arguments[2].contains("VersionInfo.ProductVersion") &&
                               arguments[2].contains(file);
                    })
            .reply(std::move(reply));
    }
    // Inspects the command-line tool with the arguments codexStatus expects: category, key,
    // description, install label and display name.
    DeveloperToolStatus inspectCodex()
    {
        return runTask(inspectors.inspectTool(DeveloperToolCategory::aiTerminal, "codex",
                                              codexDescription, "Codex CLI installieren",
                                              "Codex CLI"));
    }
};

// The expected status of the command-line tool. The description serves as both install hint and
// info text, install stays enabled and no metadata is set; only installed, label and path vary
// between cases.
DeveloperToolStatus codexStatus(bool installed, const QString &label,
                                const std::optional<QString> &path)
{
    return DeveloperToolStatus{
        .name = "Codex CLI",
        .executable = "codex",
        .category = DeveloperToolCategory::aiTerminal,
        .installLabel = "Codex CLI installieren",
        .installed = installed,
        .versionLabel = label,
        .installHint = codexDescription,
        .required = false,
        .installEnabled = true,
        .executablePath = path,
        .infoText = codexDescription,
        .needsAttention = false,
        .metadata = {},
    };
}

} // namespace

class ToolInspectorsTest : public QObject
{
    Q_OBJECT
private slots:
    // The label is the first line of standard output without its line ending; a nonzero exit or
    // blank output falls back to "Installiert".
    void commandLineToolShowsTheFirstVersionLine_data()
    {
        QTest::addColumn<ScriptedProcess>("probe");
        QTest::addColumn<QString>("label");

        QTest::newRow("three lines")
            << ScriptedProcess{.standardOutput = "codex-cli 0.46.0\r\ncommit 1a2b3c\r\nx86_64\r\n"}
            << "codex-cli 0.46.0";
        QTest::newRow("exit 1") << ScriptedProcess{.exitCode = 1,
                                                   .standardOutput = "codex-cli 0.46.0\n"}
                                << "Installiert";
        QTest::newRow("no output") << ScriptedProcess{.standardOutput = "\r\n"} << "Installiert";
    }

    void commandLineToolShowsTheFirstVersionLine()
    {
        QFETCH(ScriptedProcess, probe);
        QFETCH(QString, label);
        Computer computer;
        // The file at that path is enough for the resolver to find the tool, and the probe runs
        // that exact path with --version.
        computer.fileSystem.addFile(codexExe);
        computer.runner.expect(codexExe, {"--version"}).reply(probe);
        QCOMPARE(computer.inspectCodex(), codexStatus(true, label, codexExe));
    }

    void missingCommandLineTool()
    {
        Computer computer;
        // With the lookup finding nothing, no probe runs and the status is not installed and has
        // no path.
        computer.whereFindsNothing("codex");
        QCOMPARE(computer.inspectCodex(), codexStatus(false, "Nicht gefunden", std::nullopt));
    }

    void ideaReadsTheFileVersionWithoutStartingIt_data()
    {
        QTest::addColumn<ScriptedProcess>("fileVersion");
        QTest::addColumn<QString>("label");

        // The label is the product version with its line ending trimmed; empty output or a failed
        // query gives "Installiert".
        QTest::newRow("product version")
            << ScriptedProcess{.standardOutput = "2024.3.1\r\n"} << "2024.3.1";
        QTest::newRow("no product version") << ScriptedProcess{} << "Installiert";
        QTest::newRow("query failed") << ScriptedProcess{.exitCode = 1} << "Installiert";
    }

    void ideaReadsTheFileVersionWithoutStartingIt()
    {
        QFETCH(ScriptedProcess, fileVersion);
        QFETCH(QString, label);
        Computer computer;
        computer.fileSystem.addFile(ideaExe);
        computer.fileVersionIs(ideaExe, fileVersion);

        const DeveloperToolStatus status = runTask(computer.inspectors.inspectTool(
            DeveloperToolCategory::ide, "idea", "IDE",
            "IntelliJ IDEA Ultimate Edition installieren", "IntelliJ IDEA Ultimate Edition"));
        QVERIFY(status.installed);
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.executablePath, std::optional(ideaExe));
        // Only PowerShell is called, so the IDE itself is never started to learn its version.
        QCOMPARE(computer.programsCalled(), QStringList{powerShell});
    }

    void desktopAppFoundWithoutAProcess()
    {
        Computer computer;
        // The app is found by its file alone: no process runs, the label is the plain
        // "Installiert", and the description fills both hint and info text.
        computer.fileSystem.addFile(chatGptExe);
        const DeveloperToolStatus status = runTask(computer.inspectors.inspectDesktopApp(
            "codex-desktop", "Desktop-App", "ChatGPT Desktop installieren", "ChatGPT Desktop"));
        QCOMPARE(status.name, "ChatGPT Desktop");
        QCOMPARE(status.category, DeveloperToolCategory::aiApp);
        QVERIFY(status.installed);
        QCOMPARE(status.versionLabel, "Installiert");
        QCOMPARE(status.executablePath, std::optional(chatGptExe));
        QCOMPARE(status.installHint, "Desktop-App");
        QCOMPARE(status.infoText, std::optional<QString>("Desktop-App"));
        QCOMPARE(computer.runner.calls().size(), 0);
    }

    void missingDesktopApp()
    {
        Computer computer;
        // PowerShell may be called any number of times and always answers with nothing, so every
        // search the inspector tries comes up empty.
        computer.whereFindsNothing("powershell");
        computer.runner.expect(powerShell, FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({});
        const DeveloperToolStatus status = runTask(computer.inspectors.inspectDesktopApp(
            "claude-desktop", "Desktop-App", "Claude Code Desktop installieren",
            "Claude Code Desktop"));
        QVERIFY(!status.installed);
        QCOMPARE(status.versionLabel, "Nicht gefunden");
        QCOMPARE(status.executablePath, std::nullopt);
        // On Windows a missing desktop app stays installable and is not marked unavailable, unlike
        // under POSIX rules.
        QVERIFY(!status.platformUnavailable());
        QVERIFY(status.installEnabled);
    }

    void chrome_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<ScriptedProcess>("fileVersion");
        QTest::addColumn<QString>("label");

        QTest::newRow("with version")
            << true << ScriptedProcess{.standardOutput = "131.0.6778.86\r\n"} << "131.0.6778.86";
        // Output made only of whitespace counts as no version.
        QTest::newRow("no version")
            << true << ScriptedProcess{.standardOutput = " "} << "Installiert";
        // A missing browser reads "Nicht installiert", not the "Nicht gefunden" of generic tools.
        QTest::newRow("missing") << false << ScriptedProcess{} << "Nicht installiert";
    }

    void chrome()
    {
        QFETCH(bool, present);
        QFETCH(ScriptedProcess, fileVersion);
        QFETCH(QString, label);
        Computer computer;
        if (present) {
            computer.fileSystem.addFile(chromeExe);
            computer.fileVersionIs(chromeExe, fileVersion);
        } else {
            computer.whereFindsNothing("chrome");
        }
        const DeveloperToolStatus status = runTask(computer.inspectors.inspectChrome());
        QCOMPARE(status.name, "Google Chrome");
        QCOMPARE(status.executable, "chrome");
        QCOMPARE(status.category, DeveloperToolCategory::system);
        QCOMPARE(status.installLabel, "Google Chrome installieren");
        // Name, key, category and install label stay fixed whether or not the browser is present.
        QCOMPARE(status.installed, present);
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.executablePath, present ? std::optional(chromeExe) : std::nullopt);
    }

    void versionManagers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("probe"); // empty: no probe runs
        QTest::addColumn<QStringList>("probeArguments");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("required");

        // pvm reports the version of the php.exe beside it, while the status path stays pvm's own.
        const QString fvm = "C:\\Users\\dev\\scoop\\shims\\fvm.exe";
        const QString hvm = "C:\\Users\\dev\\AppData\\Local\\hvm\\hvm.exe";
        const QString pvm = "C:\\Users\\dev\\.pvm\\bin\\pvm.exe";
        const QString php = "C:\\Users\\dev\\.pvm\\bin\\php.exe";
        // Each manager has its own probe: fvm takes --version, hvm takes version, and pvm runs php
        // with -v.
        QTest::newRow("fvm") << "fvm" << QStringList{fvm} << fvm << QStringList{"--version"}
                             << "3.2.1" << fvm << true;
        QTest::newRow("hvm") << "hvm" << QStringList{hvm} << hvm << QStringList{"version"}
                             << "3.2.1" << hvm << false;
        QTest::newRow("pvm with php 8.3")
            << "pvm" << QStringList{pvm, php} << php << QStringList{"-v"}
            << "PHP 8.3.14 (cli) (built: Nov 19 2024)" << pvm << false;
        // Without php.exe no probe runs, and the label falls back to "Installiert".
        QTest::newRow("pvm without php") << "pvm" << QStringList{pvm} << QString() << QStringList()
                                         << "Installiert" << pvm << false;
        // Only fvm is required, whether present or missing.
        QTest::newRow("fvm missing") << "fvm" << QStringList() << QString() << QStringList()
                                     << "Nicht gefunden" << QString() << true;
    }

    void versionManagers()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, files);
        QFETCH(QString, probe);
        QFETCH(QStringList, probeArguments);
        QFETCH(QString, label);
        QFETCH(QString, path);
        QFETCH(bool, required);
        Computer computer;
        for (const QString &file : files)
            computer.fileSystem.addFile(file);
        // The PATH lookups for the manager and for php find nothing, so only the files added above
        // count.
        computer.whereFindsNothing(key);
        computer.whereFindsNothing("php");
        // php gets a multi-line banner, of which only the first line becomes the label; the other
        // managers answer with a bare version.
        const QByteArray output = probe.endsWith("php.exe")
                                      ? "PHP 8.3.14 (cli) (built: Nov 19 2024)\r\nCopyright\r\n"
                                      : "3.2.1\r\n";
        if (!probe.isEmpty())
            computer.runner.expect(probe, probeArguments).reply({.standardOutput = output});

        const DeveloperToolStatus status =
            runTask(key == "fvm"   ? computer.inspectors.inspectWindowsFvm()
                    : key == "hvm" ? computer.inspectors.inspectWindowsHvm()
                                   : computer.inspectors.inspectWindowsPvm());
        QCOMPARE(status.executable, key);
        QCOMPARE(status.name, key.toUpper());
        QCOMPARE(status.installLabel, key.toUpper() + " installieren");
        QCOMPARE(status.category, DeveloperToolCategory::versionManager);
        QCOMPARE(status.installed, !path.isEmpty());
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.executablePath.value_or(QString()), path);
        QCOMPARE(status.required, required);
        // The metadata names the manager by its key, and the install hint doubles as info text.
        QCOMPARE(status.metadata, (ToolMetadata{{"manager", key}}));
        QVERIFY(status.installHint.contains("Version Manager"));
        QCOMPARE(status.infoText, std::optional(status.installHint));
    }

    void docker_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("cli");
        QTest::addColumn<bool>("daemon");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("installLabel");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("path");

        // Four Docker states follow from three facts: whether the desktop app file exists, whether
        // the CLI file exists and whether the daemon answers the info call. When the daemon
        // answers, the label is the first line of --version.
        QTest::newRow("daemon answers")
            << true << true << true << true << "Docker version 27.3.1, build ce12230"
            << "Docker Desktop installieren" << false << dockerExe;
        // App and CLI present but the daemon silent: counted as installed, flagged for attention,
        // offered a start instead of an install, and given no path.
        QTest::newRow("Docker Desktop stopped")
            << true << true << false << true << "Docker Desktop nicht gestartet"
            << "Docker Desktop starten" << true << QString();
        // A CLI without the app is not installed but is flagged for attention.
        QTest::newRow("only the CLI")
            << false << true << false << false << "Nur Docker-CLI installiert"
            << "Docker Desktop installieren" << true << QString();
        // With nothing present, no attention is needed.
        QTest::newRow("nothing") << false << false << false << false << "Nicht installiert"
                                 << "Docker Desktop installieren" << false << QString();
    }

    void docker()
    {
        QFETCH(bool, desktop);
        QFETCH(bool, cli);
        QFETCH(bool, daemon);
        QFETCH(bool, installed);
        QFETCH(QString, label);
        QFETCH(QString, installLabel);
        QFETCH(bool, attention);
        QFETCH(QString, path);
        Computer computer;
        if (desktop)
            computer.fileSystem.addFile(dockerDesktopExe);
        if (cli) {
            computer.fileSystem.addFile(dockerExe);
            // The exit code of the info call tells whether the daemon answers; the call is
            // scripted whenever the CLI is found.
            computer.runner.expect(dockerExe, dockerInfo).reply({.exitCode = daemon ? 0 : 1});
        } else {
            computer.whereFindsNothing("docker");
        }
        // The version call is scripted only when the daemon answers; the unconsumed check below
        // then proves it runs in that case alone.
        if (daemon)
            computer.runner.expect(dockerExe, {"--version"})
                .reply({.standardOutput = "Docker version 27.3.1, build ce12230\r\n"});

        const DeveloperToolStatus status = runTask(computer.inspectors.inspectDocker());
        QCOMPARE(status.name, "Docker Desktop");
        QCOMPARE(status.executable, "docker");
        QCOMPARE(status.category, DeveloperToolCategory::system);
        QCOMPARE(status.installHint, "Startet lokale Container und Projekt-Services");
        QCOMPARE(status.infoText,
                 std::optional<QString>("Installiert Docker Desktop per winget und startet den "
                                        "Docker-Daemon. WSL 2 muss installiert und aktuell sein."));
        QCOMPARE(status.installed, installed);
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.installLabel, installLabel);
        QCOMPARE(status.needsAttention, attention);
        QCOMPARE(status.executablePath.value_or(QString()), path);
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void dockerDesktopUnderLocalAppData()
    {
        Computer computer;
        QVERIFY(!runTask(computer.inspectors.windowsDockerDesktopExists()));
        // A second install location, under the local app data folder, also counts.
        computer.fileSystem.addFile("C:\\Users\\dev\\AppData\\Local\\Docker\\Docker Desktop.exe");
        QVERIFY(runTask(computer.inspectors.windowsDockerDesktopExists()));
    }

    void androidSdk_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QByteArray>("adbVersion"); // "!": the probe fails
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");

        const QString sdk = "C:\\Android\\Sdk";
        const QString adb = sdk + "\\platform-tools\\adb.exe";
        const QString latest = sdk + "\\cmdline-tools\\latest\\bin\\sdkmanager.bat";
        const QStringList home{"ANDROID_HOME=" + sdk};
        const QByteArray version = "Android Debug Bridge version 1.0.41\r\nVersion 35.0.2\r\n";
        const QString versionLine = "Android Debug Bridge version 1.0.41";

        // Installed needs adb plus either a platform folder or an sdkmanager script; the label is
        // the first line of adb version.
        QTest::newRow("adb and a platform")
            << home << QStringList{adb} << QStringList{sdk + "\\platforms\\android-35"} << version
            << true << versionLine << adb;
        QTest::newRow("adb and sdkmanager") << home << QStringList{adb, latest} << QStringList()
                                            << version << true << versionLine << adb;
        // adb alone leaves the SDK incomplete. No version probe runs, but the path still names
        // adb.
        QTest::newRow("adb alone") << home << QStringList{adb} << QStringList() << QByteArray()
                                   << false << QString::fromUtf8("SDK unvollständig") << adb;
        // Without adb there is no path, even though sdkmanager exists.
        QTest::newRow("sdkmanager alone")
            << home << QStringList{latest} << QStringList() << QByteArray() << false
            << QString::fromUtf8("SDK unvollständig") << QString();
        // sdkmanager under tools\bin, or under any folder of cmdline-tools, counts as well.
        QTest::newRow("old tools sdkmanager")
            << home << QStringList{adb, sdk + "\\tools\\bin\\sdkmanager.bat"} << QStringList()
            << version << true << versionLine << adb;
        QTest::newRow("version folder of cmdline-tools")
            << home << QStringList{adb, sdk + "\\cmdline-tools\\12.0\\bin\\sdkmanager.bat"}
            << QStringList() << version << true << versionLine << adb;
        // Any folder whose name starts with android- counts as a platform.
        QTest::newRow("platform named by its prefix")
            << home << QStringList{adb} << QStringList{sdk + "\\platforms\\android-Baklava"}
            << version << true << versionLine << adb;
        // A file named like a platform does not count.
        QTest::newRow("platform that is a file")
            << home << QStringList{adb, sdk + "\\platforms\\android-35"} << QStringList()
            << QByteArray() << false << QString::fromUtf8("SDK unvollständig") << adb;
        // Blank version output gives an empty label, unlike the failed probe below, which falls
        // back to "Installiert".
        QTest::newRow("empty version output") << home << QStringList{adb, latest} << QStringList()
                                              << QByteArray("\r\n") << true << QString() << adb;
        QTest::newRow("failed version probe") << home << QStringList{adb, latest} << QStringList()
                                              << QByteArray("!") << true << "Installiert" << adb;
        // The SDK under the local app data folder, which has adb and a platform, wins over
        // ANDROID_HOME, which has only sdkmanager; both the path and the probe use that adb.
        QTest::newRow("adb under LOCALAPPDATA beats ANDROID_HOME")
            << home
            << QStringList{latest,
                           "C:\\Users\\dev\\AppData\\Local\\Android\\Sdk\\platform-tools\\adb.exe"}
            << QStringList{"C:\\Users\\dev\\AppData\\Local\\Android\\Sdk\\platforms\\android-34"}
            << version << true << versionLine
            << "C:\\Users\\dev\\AppData\\Local\\Android\\Sdk\\platform-tools\\adb.exe";
        QTest::newRow("nothing") << QStringList() << QStringList() << QStringList() << QByteArray()
                                 << false << "Nicht installiert" << QString();
    }

    void androidSdk()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QByteArray, adbVersion);
        QFETCH(bool, installed);
        QFETCH(QString, label);
        QFETCH(QString, path);
        Computer computer;
        // section splits each NAME=value entry at its first equals sign.
        for (const QString &variable : variables)
            computer.environment.set(variable.section('=', 0, 0), variable.section('=', 1));
        for (const QString &file : files)
            computer.fileSystem.addFile(file);
        for (const QString &folder : folders)
            computer.fileSystem.addFolder(folder);
        // An empty column means no probe is expected. The version call is scripted for the
        // expected adb path only, so a probe of any other adb would find no reply.
        if (!adbVersion.isEmpty())
            computer.runner.expect(path, {"version"})
                .reply(adbVersion == "!" ? ScriptedProcess{.exitCode = 1}
                                         : ScriptedProcess{.standardOutput = adbVersion});

        const DeveloperToolStatus status = runTask(computer.inspectors.inspectAndroidSdk());
        QCOMPARE(status.name, "Android SDK");
        QCOMPARE(status.executable, "android-sdk");
        QCOMPARE(status.category, DeveloperToolCategory::mobile);
        QCOMPARE(status.installLabel, "Android SDK installieren");
        QCOMPARE(status.installed, installed);
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.executablePath.value_or(QString()), path);
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void androidSdkHomeFallsBackToTheFirstFolder()
    {
        Computer computer;
        computer.environment.set("ANDROID_HOME", "D:\\sdk");
        computer.fileSystem.addFolder("D:\\sdk");
        computer.fileSystem.addFolder("C:\\Users\\dev\\AppData\\Local\\Android\\Sdk");
        // With no adb anywhere, the first existing candidate folder wins, and ANDROID_HOME comes
        // first.
        QCOMPARE(computer.inspectors.resolveAndroidSdkHome(), std::optional<QString>("D:\\sdk"));
        // Once a later candidate has adb, it wins over earlier folders that have none.
        computer.fileSystem.addFile("C:\\Users\\dev\\Android\\Sdk\\platform-tools\\adb.exe");
        QCOMPARE(computer.inspectors.resolveAndroidSdkHome(),
                 std::optional<QString>("C:\\Users\\dev\\Android\\Sdk"));
    }

    void androidSdkHomeCandidatesCountOnce()
    {
        Computer computer;
        // ANDROID_HOME is trimmed, so it equals ANDROID_SDK_ROOT and is listed only once.
        computer.environment.set("ANDROID_HOME", " C:\\Android\\Sdk ");
        computer.environment.set("ANDROID_SDK_ROOT", "C:\\Android\\Sdk");
        // Order: the environment variables first, then the local app data folder in both the Sdk
        // and sdk spellings, then Android\Sdk under the home folder.
        QCOMPARE(computer.inspectors.androidSdkHomeCandidates(),
                 (QStringList{"C:\\Android\\Sdk", "C:\\Users\\dev\\AppData\\Local\\Android\\Sdk",
                              "C:\\Users\\dev\\AppData\\Local\\Android\\sdk",
                              "C:\\Users\\dev\\Android\\Sdk"}));

        // A blank ANDROID_SDK_ROOT adds nothing. With LOCALAPPDATA moved, its two entries lead the
        // fallbacks, and the earlier C:\Users\dev\AppData\Local\Android\Sdk entry still follows,
        // with the Sdk spelling only.
        computer.environment.set("ANDROID_SDK_ROOT", " ");
        computer.environment.set("LOCALAPPDATA", "D:\\Local");
        QCOMPARE(
            computer.inspectors.androidSdkHomeCandidates(),
            (QStringList{"C:\\Android\\Sdk", "D:\\Local\\Android\\Sdk", "D:\\Local\\Android\\sdk",
                         "C:\\Users\\dev\\AppData\\Local\\Android\\Sdk",
                         "C:\\Users\\dev\\Android\\Sdk"}));
    }

    void androidListingThatFailsEndsTheInspection_data()
    {
        QTest::addColumn<QString>("unlistable");
        QTest::newRow("platforms") << "C:\\Android\\Sdk\\platforms";
        QTest::newRow("cmdline-tools") << "C:\\Android\\Sdk\\cmdline-tools";
    }

    void androidListingThatFailsEndsTheInspection()
    {
        QFETCH(QString, unlistable);
        Computer computer;
        computer.environment.set("ANDROID_HOME", "C:\\Android\\Sdk");
        computer.fileSystem.addFile("C:\\Android\\Sdk\\platform-tools\\adb.exe");
        computer.fileSystem.addFolder(unlistable);
        // A folder that exists but cannot be listed makes the inspection throw, rather than
        // reporting the SDK as incomplete.
        computer.fileSystem.failListing(unlistable);
        QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                 runTask(computer.inspectors.inspectAndroidSdk()));
    }

    void codeServer_data()
    {
        QTest::addColumn<bool>("daemon");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("label");

        QTest::newRow("found") << true << true << true << "4.96.4 8f2a1c0 with Code 1.96.4";
        QTest::newRow("no image") << true << false << false << "Docker-Image nicht gefunden";
        // Without a daemon the image is never looked up, and the label matches the missing-image
        // case.
        QTest::newRow("no daemon") << false << false << false << "Docker-Image nicht gefunden";
    }

    void codeServer()
    {
        QFETCH(bool, daemon);
        QFETCH(bool, image);
        QFETCH(bool, installed);
        QFETCH(QString, label);
        Computer computer;
        computer.fileSystem.addFile(dockerExe);
        // The info call may run more than once during one inspection.
        computer.runner.expect(dockerExe, dockerInfo)
            .repeatedly()
            .reply({.exitCode = daemon ? 0 : 1});
        // The image lookup is scripted only when the daemon answers, and the version run only when
        // the image exists; the unconsumed check ends each row.
        if (daemon)
            computer.runner.expect(dockerExe, imageInspect).reply({.exitCode = image ? 0 : 1});
        if (installed)
            computer.runner
                .expect(dockerExe, {"run", "--rm", "codercom/code-server:latest", "--version"})
                .reply({.standardOutput = "4.96.4 8f2a1c0 with Code 1.96.4\nx64\n"});

        const DeveloperToolStatus status = runTask(computer.inspectors.inspectCodeServer());
        QCOMPARE(status.name, "Code-Server");
        QCOMPARE(status.executable, "code-server");
        QCOMPARE(status.category, DeveloperToolCategory::ide);
        QCOMPARE(status.installLabel, "Code-Server installieren");
        QCOMPARE(status.installHint,
                 QString::fromUtf8("Startet VS Code im Browser für die lokale Remote-Entwicklung "
                                   "pro Projekt (unter Windows über Docker)"));
        QCOMPARE(status.installed, installed);
        QCOMPARE(status.versionLabel, label);
        // An installed code-server reports a docker: path instead of a file path.
        QCOMPARE(status.executablePath,
                 installed ? std::optional<QString>("docker:code-server") : std::nullopt);
        QCOMPARE(status.infoText,
                 std::optional(installed
                                   ? QString::fromUtf8("Code-Server läuft unter Windows als "
                                                       "Docker-Container "
                                                       "(codercom/code-server:latest).")
                                   : QString::fromUtf8("Code-Server wird unter Windows als "
                                                       "Docker-Container gestartet. Docker "
                                                       "Desktop muss installiert und gestartet "
                                                       "sein.")));
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }

    void posixRules()
    {
        // Under POSIX rules lookups use PATH and HOME, and the Windows folder variables are
        // removed.
        Computer computer(ExecutableSearchRules::Posix);
        computer.environment.set("PATH", "/usr/local/bin:/usr/bin");
        computer.environment.set("HOME", "/home/dev");
        computer.environment.unset("LOCALAPPDATA");
        computer.environment.unset("USERPROFILE");
        computer.environment.set("ANDROID_HOME", "/opt/android-sdk");
        computer.fileSystem.addFile("/usr/bin/idea");
        computer.fileSystem.addFile("/usr/bin/docker");
        // The Windows app files exist here too; the later checks show they are ignored under these
        // rules.
        computer.fileSystem.addFile(dockerDesktopExe);
        computer.fileSystem.addFile(chatGptExe);
        computer.fileSystem.addFile("/opt/android-sdk/platform-tools/adb");
        computer.fileSystem.addFile("/opt/android-sdk/cmdline-tools/latest/bin/sdkmanager");
        // Windows names do not count here.
        computer.fileSystem.addFile("/home/dev/Android/Sdk/platform-tools/adb.exe");

        const DeveloperToolStatus idea = runTask(computer.inspectors.inspectTool(
            DeveloperToolCategory::ide, "idea", "IDE",
            "IntelliJ IDEA Ultimate Edition installieren", "IntelliJ IDEA Ultimate Edition"));
        // Found on PATH, and labelled "Installiert" because no file version query runs.
        QVERIFY(idea.installed);
        QCOMPARE(idea.versionLabel, "Installiert");
        QCOMPARE(idea.executablePath, std::optional<QString>("/usr/bin/idea"));

        const DeveloperToolStatus app = runTask(computer.inspectors.inspectDesktopApp(
            "codex-desktop", "Desktop-App", "ChatGPT Desktop installieren", "ChatGPT Desktop"));
        QVERIFY(!app.installed);
        QCOMPARE(app.versionLabel, "Nicht gefunden");
        // Desktop apps are reported unavailable with reason windows-only and cannot be installed,
        // even though the Windows file is present.
        QVERIFY(app.platformUnavailable());
        QVERIFY(!app.installEnabled);
        QCOMPARE(app.metadataValue(tool_metadata::platformUnavailableReason), "windows-only");
        // No process ran for either the IDE or the app.
        QCOMPARE(computer.runner.calls().size(), 0);

        computer.runner.expect("/opt/android-sdk/platform-tools/adb", {"version"})
            .reply({.standardOutput = "Android Debug Bridge version 1.0.41\n"});
        const DeveloperToolStatus android = runTask(computer.inspectors.inspectAndroidSdk());
        QVERIFY(android.installed);
        QCOMPARE(android.versionLabel, "Android Debug Bridge version 1.0.41");
        QCOMPARE(android.executablePath,
                 std::optional<QString>("/opt/android-sdk/platform-tools/adb"));
        // Only ANDROID_HOME and HOME/Android/Sdk are candidates under POSIX rules.
        QCOMPARE(computer.inspectors.androidSdkHomeCandidates(),
                 (QStringList{"/opt/android-sdk", "/home/dev/Android/Sdk"}));
        // The adb.exe there is not found, because POSIX rules look for adb without the extension.
        QCOMPARE(computer.inspectors.findAndroidAdbPath("/home/dev/Android/Sdk"), std::nullopt);

        // The Docker app check is false under POSIX rules, even with the Windows executable in
        // place.
        QVERIFY(!runTask(computer.inspectors.windowsDockerDesktopExists()));
        computer.runner.expect("/usr/bin/docker", dockerInfo).reply({.exitCode = 1});
        // A CLI whose daemon check fails gives "Nur Docker-CLI installiert", as on Windows without
        // the app.
        const DeveloperToolStatus docker = runTask(computer.inspectors.inspectDocker());
        QVERIFY(!docker.installed);
        QCOMPARE(docker.versionLabel, "Nur Docker-CLI installiert");
        QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
    }
};

// Runs the test object without a GUI application; the moc include adds the meta-object code for
// the class declared here.
QTEST_GUILESS_MAIN(ToolInspectorsTest)
#include "tst_tool_checks.moc"
