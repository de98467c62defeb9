/*
 * Checks how WindowsNvm detects nvm-windows and judges whether the pinned Node.js 22.14.0 is
 * ready. It also covers running nvm directly with a cmd.exe fallback, and building the nvm
 * environment and Node.js calls. The pure helpers that parse settings, `nvm list` output and
 * version strings are tested too. Computer wires an ExecutableResolver and a WindowsNvm over the
 * same fakes, so the resolver's search rules decide whether inspection runs at all. installNvm
 * seeds nvm.exe plus a settings.txt whose root and path entries become the nvm home and link
 * folder used by later calls.
 */
#include "workspace/windows_nvm.h"

#include "workspace/executable_resolver.h"

#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QTest>

using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

namespace {

const QString nvmFolder = "C:\\Users\\dev\\AppData\\Local\\nvm";
const QString nvmExe = nvmFolder + "\\nvm.exe";
const QString linkFolder = "C:\\nvm4w\\nodejs";
const QString commandShell = "C:\\Windows\\System32\\cmd.exe";
// /d skips AutoRun commands, /v:off turns off delayed expansion so "!" stays literal, and /s /c
// strips the outer quote pair before running the rest.
const QString shellSwitches = "/d /v:off /s /c ";

struct Computer : WindowsTestComputer
{
    // Posix rules make inspection report the tool as unavailable on this platform.
    explicit Computer(ExecutableSearchRules rules = ExecutableSearchRules::Windows)
        : resolver(runner, fileSystem, environment, clock, rules)
        , nvm(resolver, runner, fileSystem, environment, clock)
    {}

    ExecutableResolver resolver;
    WindowsNvm nvm;

    // Settings lines end in CRLF; parseNvmSettings turns "root" into the nvm home and "path" into
    // the link folder.
    void installNvm()
    {
        fileSystem.addFile(nvmExe);
        fileSystem.addFile(nvmFolder + "\\settings.txt", "root: " + nvmFolder.toUtf8() +
                                                             "\r\npath: " + linkFolder.toUtf8() +
                                                             "\r\n");
    }
    void nvmAnswers(const QString &argument, ScriptedProcess reply)
    {
        // repeatedly() lets one reply answer every call made with that single argument.
        runner.expect(nvmExe, {argument}).repeatedly().reply(std::move(reply));
    }
};

} // namespace

class WindowsNvmTest : public QObject
{
    Q_OBJECT
private slots:
    // The final flag says whether a v22.14.0 folder exists under the nvm home even if nvm does not
    // list it.
    void inspectsPinnedVersion_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("nodeVersion"); // empty: no Node.js on the computer
        QTest::addColumn<bool>("pinnedFolder");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("ready");

        QTest::newRow("22.14.0 installed and active")
            << QByteArray("\r\n  * 22.14.0 (Currently using 64-bit executable)\r\n    20.11.1\r\n")
            << QByteArray("v22.14.0\r\n") << QByteArray("v22.14.0\r\n") << false << "22.14.0"
            << true;
        // Any 22.14 patch release counts as the pin.
        QTest::newRow("22.14.1 active matches the pin")
            << QByteArray("  * 22.14.1 (Currently using 64-bit executable)\r\n")
            << QByteArray("v22.14.1") << QByteArray("v22.14.1") << false << "22.14.1" << true;
        // The pin is installed but another version is active, so the status needs attention and
        // offers setup.
        QTest::newRow("20.11.1 active, 22.14.0 installed")
            << QByteArray("    22.14.0\r\n  * 20.11.1 (Currently using 64-bit executable)\r\n")
            << QByteArray("v20.11.1") << QByteArray("v20.11.1") << false
            << "Version installiert, nicht aktiv" << false;
        QTest::newRow("only 20.11.1 installed")
            << QByteArray("  * 20.11.1 (Currently using 64-bit executable)\r\n")
            << QByteArray("v20.11.1") << QByteArray("v20.11.1") << false << "Node.js-Version fehlt"
            << false;
        // Nothing is active, but the installed pin alone makes the status ready and sets the
        // label.
        QTest::newRow("22.14.0 installed, nothing active, no Node.js")
            << QByteArray("    22.14.0\r\n")
            << QByteArray("No current version. Run 'nvm use x.x.x' to set a version.")
            << QByteArray() << false << "22.14.0" << true;
        // A Node.js found outside nvm does not block readiness.
        QTest::newRow("22.14.0 installed, a Node.js 18 from outside nvm")
            << QByteArray("    22.14.0\r\n")
            << QByteArray("No current version. Run 'nvm use x.x.x' to set a version.")
            << QByteArray("v18.19.0\r\n") << false << "22.14.0" << true;
        QTest::newRow("a v22.14.0 folder nvm does not list counts as installed")
            << QByteArray("  * 20.11.1 (Currently using 64-bit executable)\r\n")
            << QByteArray("v20.11.1") << QByteArray("v20.11.1") << true
            << "Version installiert, nicht aktiv" << false;
    }

    void inspectsPinnedVersion()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, nodeVersion);
        QFETCH(bool, pinnedFolder);
        QFETCH(QString, label);
        QFETCH(bool, ready);

        Computer computer;
        computer.installNvm();
        computer.nvmAnswers("list", {.standardOutput = list});
        computer.nvmAnswers("current", {.standardOutput = current});
        // An empty nodeVersion means `where` finds no node; otherwise node.exe in the link folder
        // answers --version.
        if (nodeVersion.isEmpty()) {
            computer.whereFindsNothing("node");
        } else {
            computer.fileSystem.addFile(linkFolder + "\\node.exe");
            computer.runner.expect(linkFolder + "\\node.exe", {"--version"})
                .repeatedly()
                .reply({.standardOutput = nodeVersion});
        }
        if (pinnedFolder)
            computer.fileSystem.addFolder(nvmFolder + "\\v22.14.0");

        const DeveloperToolStatus status = runTask(computer.nvm.inspectWindowsNvm());
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.installed, true);
        QCOMPARE(status.installLabel,
                 ready ? QString("Versionen verwalten") : QString("Node.js 22.14.0 einrichten"));
        // Readiness drives three fields together: the install button is disabled and no attention
        // is needed exactly when the pin is ready.
        QCOMPARE(status.installEnabled, !ready);
        QCOMPARE(status.needsAttention, !ready);
        QCOMPARE(status.executablePath, std::optional<QString>(nvmExe));
        QCOMPARE(status.infoText,
                 std::optional<QString>("Verwaltet Node.js-Versionen (Ziel: 22.14.0). Versionen "
                                        "können über das Zahnrad eingesehen werden."));
        QCOMPARE(status.metadataValue(tool_metadata::manager), QString("nvm"));
        QCOMPARE(status.metadataValue(tool_metadata::pinnedVersion), QString("22.14.0"));
        // One `nvm list` serves both the installed versions and the active-version fallback.
        QCOMPARE(computer.callsOf(nvmExe).size(), 2);
    }

    // Even with no nvm found, the status is required, offers installing, is not flagged for
    // attention and still carries the manager and pin metadata.
    void noNvmAnywhere()
    {
        Computer computer;
        computer.whereFindsNothing("nvm");
        const DeveloperToolStatus status = runTask(computer.nvm.inspectWindowsNvm());
        QCOMPARE(status.name, QString("nvm-windows"));
        QCOMPARE(status.executable, QString("nvm"));
        QCOMPARE(status.category, DeveloperToolCategory::versionManager);
        QCOMPARE(status.installed, false);
        QCOMPARE(status.versionLabel, QString("Nicht gefunden"));
        QCOMPARE(status.installLabel, QString("nvm installieren"));
        QCOMPARE(status.installHint,
                 QString("Node Version Manager für Node.js und npm-basierte KI-Tools"));
        QCOMPARE(status.infoText, std::optional<QString>(status.installHint));
        QCOMPARE(status.required, true);
        QCOMPARE(status.installEnabled, true);
        QCOMPARE(status.needsAttention, false);
        QCOMPARE(status.executablePath, std::nullopt);
        QCOMPARE(status.metadata, ToolMetadata({{"manager", "nvm"}, {"pinnedVersion", "22.14.0"}}));
    }

    // Under Posix rules no process runs at all, yet the pin is still reported.
    void unavailableOutsideWindows()
    {
        Computer computer(ExecutableSearchRules::Posix);
        const DeveloperToolStatus status = runTask(computer.nvm.inspectWindowsNvm());
        QVERIFY(status.platformUnavailable());
        QCOMPARE(status.metadataValue(tool_metadata::platformUnavailableReason),
                 QString("windows-only"));
        QCOMPARE(status.installed, false);
        QCOMPARE(status.required, true);
        QCOMPARE(status.metadataValue(tool_metadata::pinnedVersion), QString("22.14.0"));
        QVERIFY(computer.runner.calls().isEmpty());
    }

    // The direct call exits 1, so the command is retried through cmd.exe; there standard output is
    // blank and the trimmed standard error becomes the result.
    void consoleFallbackAnswersWithErrorOutput()
    {
        Computer computer;
        computer.installNvm();
        computer.nvmAnswers("list", {.exitCode = 1});
        computer.runner.expect(commandShell, QStringList{})
            .withNativeArguments(shellSwitches + "\"\"" + nvmExe + "\" \"list\"\"")
            .reply({.standardOutput = "\r\n", .standardError = "  * 22.14.0\r\n"});
        QCOMPARE(runTask(computer.nvm.runWindowsNvmCommand({"list"})),
                 std::optional<QString>("* 22.14.0"));
        const auto shellCalls = computer.callsOf(commandShell);
        QCOMPARE(shellCalls.size(), 1);
        // The fallback passes the nvm home as NVM_HOME in the child's environment.
        QCOMPARE(shellCalls.first().command.environment.value("NVM_HOME"), nvmFolder);
    }

    void consoleFallbackQuotesEveryPart()
    {
        Computer computer;
        // A profile folder with characters cmd.exe treats specially outside quotes.
        const QString oddFolder = "C:\\Users\\O'Neil & Co ^!\\nvm";
        const QString oddNvm = oddFolder + "\\nvm.exe";
        computer.environment.set("NVM_HOME", oddFolder);
        computer.fileSystem.addFile(oddNvm);
        computer.whereFindsNothing("nvm");
        // Every direct call exits 3, so both commands below go through the cmd.exe fallback.
        computer.runner.expect(oddNvm, FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.exitCode = 3});
        computer.runner.expect(commandShell, QStringList{})
            .withNativeArguments(shellSwitches + "\"\"" + oddNvm + "\" \"current\"\"")
            .reply({.standardOutput = "v22.14.0"});
        computer.runner.expect(commandShell, QStringList{})
            .withNativeArguments(shellSwitches + "\"\"" + oddNvm +
                                 "\" \"install\" \"22.14.0 & calc\"\"")
            .reply({.standardOutput = "no such version"});

        QCOMPARE(runTask(computer.nvm.runWindowsNvmCommand({"current"})),
                 std::optional<QString>("v22.14.0"));
        // Inside its quotes "&" is text for nvm, not a second command for cmd.exe.
        QCOMPARE(runTask(computer.nvm.runWindowsNvmCommand({"install", "22.14.0 & calc"})),
                 std::optional<QString>("no such version"));
        QCOMPARE(computer.callsOf(commandShell).size(), 2);
    }

    // cmd.exe expands %...% even inside quotes, and an embedded quote or line feed would end the
    // quoting early, so such input must not reach cmd.exe.
    void consoleFallbackRefusesWhatCmdWouldExpand_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("percent in nvm's folder")
            << "C:\\Users\\O'Neil %PATH%\\nvm" << QStringList{"current"};
        QTest::newRow("percent in an argument") << nvmFolder << QStringList{"use", "%NVM_HOME%"};
        QTest::newRow("quote in an argument") << nvmFolder << QStringList{"use", "\"22\""};
        QTest::newRow("line feed in an argument") << nvmFolder << QStringList{"use", "22\ncalc"};
    }
    void consoleFallbackRefusesWhatCmdWouldExpand()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, arguments);
        Computer computer;
        computer.environment.set("NVM_HOME", folder);
        computer.fileSystem.addFile(folder + "\\nvm.exe");
        computer.whereFindsNothing("nvm");
        computer.runner.expect(folder + "\\nvm.exe", FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.exitCode = 3});

        // The result is empty because the fallback is refused.
        QCOMPARE(runTask(computer.nvm.runWindowsNvmCommand(arguments)), std::nullopt);
        QCOMPARE(computer.callsOf(commandShell).size(), 0);
        // The direct nvm attempt still runs once; only the cmd.exe retry is skipped.
        QCOMPARE(computer.callsOf(folder + "\\nvm.exe").size(), 1);
    }

    void environmentPutsNvmFirst()
    {
        Computer computer;
        computer.installNvm();
        const std::optional<NvmContext> context = runTask(computer.nvm.windowsNvmContext());
        QVERIFY(context.has_value());
        QCOMPARE(context->home, nvmFolder);
        QCOMPARE(context->symlink, linkFolder);
        // The home and link folders are prepended, in that order, to the fake computer's existing
        // PATH.
        QCOMPARE(context->path, nvmFolder + ";" + linkFolder + ";C:\\Windows;C:\\bin");
    }

    void nodeRunsFromTheLinkFolderWithTheNvmEnvironment()
    {
        Computer computer;
        computer.installNvm();
        computer.fileSystem.addFile(linkFolder + "\\node.exe");
        computer.runner.expect(linkFolder + "\\node.exe", {"--version"})
            .reply({.standardOutput = "v22.14.0\r\n"});
        // The CRLF after the version is trimmed from the returned output.
        QCOMPARE(runTask(computer.nvm.runWindowsNodeCommand({"--version"})),
                 std::optional<QString>("v22.14.0"));
        const auto nodeCalls = computer.callsOf(linkFolder + "\\node.exe");
        QCOMPARE(nodeCalls.size(), 1);
        // Node.js runs with the link folder exported as NVM_SYMLINK.
        QCOMPARE(nodeCalls.first().command.environment.value("NVM_SYMLINK"), linkFolder);
    }

    // Only folders named with a leading "v" become candidates; the nodejs folder and the v9.txt
    // file are skipped. The v22.14.0 folder also satisfies the pinned-folder check.
    void installedVersionFolders()
    {
        Computer computer;
        computer.installNvm();
        computer.fileSystem.addFolder(nvmFolder + "\\v20.11.1");
        computer.fileSystem.addFolder(nvmFolder + "\\v22.14.0");
        computer.fileSystem.addFolder(nvmFolder + "\\nodejs");
        computer.fileSystem.addFile(nvmFolder + "\\v9.txt");
        QCOMPARE(
            runTask(computer.nvm.nvmInstalledVersionExecutableCandidates()),
            QStringList({nvmFolder + "\\v20.11.1\\node.exe", nvmFolder + "\\v22.14.0\\node.exe"}));
        QVERIFY(runTask(computer.nvm.windowsNvmPinnedVersionDirectoryExists()));
    }

    void readsSettings()
    {
        // Keys are lower-cased, lines with an empty key or an empty value are dropped, and a
        // repeated key keeps its last value.
        const QMap<QString, QString> settings = parseNvmSettings(
            "ROOT: C:\\Users\\dev\\nvm\r\nPath: D:\\nodejs\r\n: C:\\skipped\r\narch: \r\n"
            "proxy: none\r\nproxy: http://127.0.0.1:3128\r\n");
        QCOMPARE(settings, (QMap<QString, QString>{{"root", "C:\\Users\\dev\\nvm"},
                                                   {"path", "D:\\nodejs"},
                                                   {"proxy", "http://127.0.0.1:3128"}}));
    }

    // Only the first line is read: it must hold two or three dotted numbers after an optional "v"
    // or marker. "unknown" in any case or a "no current version" message yields nothing, as does a
    // lone major number.
    void normalizesVersions_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("expected");
        using V = std::optional<QString>;
        QTest::newRow("v and three numbers") << V("v22.14.0") << V("22.14.0");
        QTest::newRow("marked list line")
            << V("* 22.14.0 (Currently using 64-bit executable)") << V("22.14.0");
        QTest::newRow("major only") << V("v22") << V();
        QTest::newRow("unknown in any case") << V("  UnKnown ") << V();
        QTest::newRow("no current version")
            << V("No Current Version. Run 'nvm use 22.14.0'.\n22.14.0") << V();
        QTest::newRow("first line only") << V("\nv20.1.0") << V();
        QTest::newRow("none") << V() << V();
        QTest::newRow("major.minor") << V("node 22.14") << V("22.14");
    }

    void normalizesVersions()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(normalizeNvmVersion(text), expected);
    }

    // Matching works as a prefix at dot boundaries in either direction: "22.14" matches "22.14.0",
    // but "22.1" does not, because the text after it is "4" rather than a dot.
    void comparesReportedVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("equal") << "v22.14.0" << QStringList{"22.14.0"} << true;
        QTest::newRow("shorter reported") << "22.14" << QStringList{"22.14.0"} << true;
        QTest::newRow("shorter installed") << "22.14.0" << QStringList{"22.14"} << true;
        QTest::newRow("not at a dot") << "22.1" << QStringList{"22.14.0"} << false;
        QTest::newRow("nothing installed") << "22.14.0" << QStringList{} << false;
        QTest::newRow("no version") << "unknown" << QStringList{"22.14.0"} << false;
    }

    void comparesReportedVersions()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, installed);
        QFETCH(bool, expected);
        QCOMPARE(nvmReportedVersionIsInstalled(version, installed), expected);
    }

    void parsesInstalledVersions()
    {
        // Markers, parentheses and a leading "v" are removed; lines without a version, such as the
        // "current" and "No installations" lines, are skipped.
        QCOMPARE(
            parseNvmInstalledVersions(QString("\r\n    * 22.14.0 (Currently using 64-bit "
                                              "executable)\r\n      20.11.1\r\n  (v18.19.0)\r\n"
                                              "No installations recognized.\r\n  current\r\n")),
            QStringList({"22.14.0", "20.11.1", "18.19.0"}));
        QCOMPARE(parseNvmInstalledVersions(std::nullopt), QStringList());
        QCOMPARE(parseNvmInstalledVersions(QString("   ")), QStringList());
    }

    // Arguments are the active version, the versions nvm lists and whether the pinned folder
    // exists.
    void readiness()
    {
        QVERIFY(windowsNvmPinnedNodeIsReady(QString("22.14.3"), {}, false));
        QVERIFY(!windowsNvmPinnedNodeIsReady(std::nullopt, {"20.11.1"}, false));
        QVERIFY(windowsNvmPinnedNodeIsReady(std::nullopt, {"22.14.0"}, true));
        // Here 18.19.0 is active but not listed by nvm, so it is ignored and the pinned folder
        // makes the pin ready.
        QVERIFY(windowsNvmPinnedNodeIsReady(QString("18.19.0"), {"22.14.0"}, true));
        // Here 20.11.1 is active and listed by nvm, so it blocks readiness even though 22.14.0 is
        // installed and its folder exists.
        QVERIFY(!windowsNvmPinnedNodeIsReady(QString("20.11.1"), {"22.14.0", "20.11.1"}, true));
    }
};

QTEST_GUILESS_MAIN(WindowsNvmTest)
#include "tst_windows_nvm.moc"
