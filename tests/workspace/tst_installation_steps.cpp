/*
 * Tests that the Windows installation-step resolver turns a tool key into an ordered list of
 * install steps that depends on what a scripted Windows computer reports. Each test builds a fresh
 * Computer whose services share one fake file system, environment, clock and process runner. The
 * test primes that computer with setNode, setZvCli, setJavaOnPath or setSdk before calling
 * resolve. describe flattens each step into one comparable line, so the data tables read as the
 * expected plan. Fixed keys must start no process at all, while the nvm, npm CLI, Docker, zv and
 * Android keys are checked against several computer states.
 */
#include "workspace/installation_steps.h"

#include "workspace/code_server_docker.h"
#include "workspace/developer_mobile_setup_scripts.h"
#include "workspace/executable_resolver.h"
#include "workspace/install_scripts.h"
#include "workspace/tool_checks.h"
#include "workspace/windows_nvm.h"
#include "workspace/zv_cli_check.h"

#include "account/app_version_check.h"
#include "core/build_settings.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform_urls.h"

#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

namespace {

// The paths form one consistent layout: nvmExe lies inside nvmFolder, and linkFolder is the folder
// setNode writes into nvm's settings as its path, where node.exe is then placed.
const QString home = "C:\\Users\\dev";
const QString nvmFolder = "C:\\Users\\dev\\AppData\\Local\\nvm";
const QString nvmExe = nvmFolder + "\\nvm.exe";
const QString linkFolder = "C:\\nvm4w\\nodejs";
const QString cliFolder = "C:\\Users\\dev\\AppData\\Local\\zv-cli";
const QString dockerDesktopExe = "C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe";
const QString studioExe = "C:\\Program Files\\Android\\Android Studio\\bin\\studio64.exe";
const QString sdk = "C:\\Android\\Sdk";

// How nvm for Windows and Node.js stand on the computer.
enum class Node { noNvm, pinnedActive, otherActive, missing };

// A Windows computer with the probes the step tables ask.
struct Computer : WindowsTestComputer
{
    // Members are built in their declaration order below, and each service takes references to the
    // base's fakes or to earlier members, so http and paths must stay declared before versionCheck
    // and zvCli.
    Computer()
        : resolver(runner, fileSystem, environment, clock, ExecutableSearchRules::Windows)
        , nvm(resolver, runner, fileSystem, environment, clock)
        , docker(runner, fileSystem, environment, clock, ExecutableSearchRules::Windows)
        , inspectors(resolver, docker, fileSystem, environment)
        , versionCheck(http)
        , zvCli(resolver, versionCheck, fileSystem, environment, paths)
        , steps(resolver, nvm, zvCli, inspectors, fileSystem, environment)
    {
        // The same home constant is used for the .bashrc that setZvCli writes.
        paths.home = home;
    }

    // Node::noNvm only makes the lookup of nvm find nothing, with no files or replies. Every other
    // state installs nvm.exe and a settings file and scripts the replies to nvm list and nvm
    // current. missing answers with the no-installation texts and hides node. pinnedActive reports
    // 22.14.0 and otherActive reports 20.11.1, each with its version folder and a node.exe that
    // answers --version.
    void setNode(Node node)
    {
        if (node == Node::noNvm) {
            whereFindsNothing("nvm");
            return;
        }
        fileSystem.addFile(nvmExe);
        // The settings file has CRLF line ends, e.g. its second line reads path: C:\nvm4w\nodejs.
        fileSystem.addFile(nvmFolder + "\\settings.txt", "root: " + nvmFolder.toUtf8() +
                                                             "\r\npath: " + linkFolder.toUtf8() +
                                                             "\r\n");
        QByteArray list = "No installations recognized.";
        QByteArray current = "No current version. Run 'nvm use x.x.x' to set a version.";
        // version stays empty only for Node::missing, which selects the branch below that makes
        // node unfindable.
        QByteArray version;
        if (node == Node::pinnedActive) {
            list = "  * 22.14.0 (Currently using 64-bit executable)\r\n";
            current = "v22.14.0\r\n";
            version = "v22.14.0\r\n";
            fileSystem.addFolder(nvmFolder + "\\v22.14.0");
        } else if (node == Node::otherActive) {
            list = "  * 20.11.1 (Currently using 64-bit executable)\r\n";
            current = "v20.11.1\r\n";
            version = "v20.11.1\r\n";
            fileSystem.addFolder(nvmFolder + "\\v20.11.1");
        }
        // repeatedly lets the code under test ask any number of times; nvmSteps runs resolve and
        // hasPinnedNvmNodejs against the same computer.
        runner.expect(nvmExe, {"list"}).repeatedly().reply({.standardOutput = list});
        runner.expect(nvmExe, {"current"}).repeatedly().reply({.standardOutput = current});
        if (version.isEmpty()) {
            whereFindsNothing("node");
        } else {
            fileSystem.addFile(linkFolder + "\\node.exe");
            // ignoringProgramCase lets a node.exe path whose letter case differs from linkFolder
            // still match, as Windows paths ignore case.
            runner.expect(linkFolder + "\\node.exe", {"--version"})
                .ignoringProgramCase()
                .repeatedly()
                .reply({.standardOutput = version});
        }
    }

    // installed puts trelvix.exe in cliFolder with a scripted version reply; otherwise all three
    // names trelvix, zv and tq are made unfindable. onShellPath independently writes a .bashrc
    // that prepends the POSIX form /c/Users/dev/AppData/Local/zv-cli to PATH. Together the two
    // flags give the four zvSteps rows.
    void setZvCli(bool installed, bool onShellPath)
    {
        if (installed) {
            fileSystem.addFile(cliFolder + "\\trelvix.exe");
            runner.expect(cliFolder + "\\trelvix.exe", {"--version"})
                .ignoringProgramCase()
                .repeatedly()
                .reply({.standardOutput = "trelvix 1.8.0-412\n"});
        } else {
            for (const char *name : {"trelvix", "zv", "tq"})
                whereFindsNothing(QString::fromLatin1(name));
        }
        if (onShellPath)
            fileSystem.addFile(home + "\\.bashrc",
                               "\n# zv CLI (Olmuth)\nexport PATH=\"/c/Users/dev/AppData/Local/"
                               "zv-cli:$PATH\"\n");
    }

    // When found, where java prints C:\jdk\bin\java.exe and that file exists; androidSteps counts
    // this where call.
    void setJavaOnPath(bool found)
    {
        if (!found) {
            whereFindsNothing("java");
            return;
        }
        const QString java = "C:\\jdk\\bin\\java.exe";
        fileSystem.addFile(java);
        runner.expect("where", {"java"}).repeatedly().reply({.standardOutput = java.toUtf8()});
    }

    // ANDROID_HOME and the SDK folder are always set, so even three false flags give an existing
    // but empty SDK root. Each flag adds adb.exe, sdkmanager.bat under cmdline-tools\latest, or
    // the android-35 platform folder.
    void setSdk(bool adb, bool sdkmanager, bool platform)
    {
        environment.set("ANDROID_HOME", sdk);
        fileSystem.addFolder(sdk);
        if (adb)
            fileSystem.addFile(sdk + "\\platform-tools\\adb.exe");
        if (sdkmanager)
            fileSystem.addFile(sdk + "\\cmdline-tools\\latest\\bin\\sdkmanager.bat");
        if (platform)
            fileSystem.addFolder(sdk + "\\platforms\\android-35");
    }

    // runTask drives the resolver coroutine to completion and returns its steps.
    QList<InstallStep> resolve(const QString &key)
    {
        return runTask(steps.resolveInstallationSteps(key));
    }

    // Declaration order is construction order; see the constructor.
    core::NetworkHttpClient http;
    core::FixedPlatformPaths paths;
    ExecutableResolver resolver;
    WindowsNvm nvm;
    CodeServerDockerService docker;
    ToolInspectors inspectors;
    account::ZvCliVersionCheckService versionCheck;
    ZvCliInspection zvCli;
    InstallationSteps steps;
};

// One line a step: its kind, label, package id and source. Script steps must carry a script,
// every other kind none.
QStringList describe(const QList<InstallStep> &steps)
{
    QStringList lines;
    for (const InstallStep &step : steps) {
        QString kind;
        // The docker, image and wsl flags win over wingetId, and a step with none of them and no
        // wingetId counts as a script step. For example, a step with an id and requiresElevation
        // reads winget!.
        if (step.ensureDockerRunning)
            kind = "docker";
        else if (step.pullCodeServerImage)
            kind = "image";
        else if (step.ensureWslBackend)
            kind = "wsl";
        else if (!step.wingetId)
            kind = "script";
        else
            kind = step.requiresElevation ? "winget!" : "winget";
        QString line = kind + ": " + step.label;
        if (step.wingetId)
            line += " | " + *step.wingetId;
        if (step.wingetSource)
            line += " | " + *step.wingetSource;
        // The two sides are equal exactly when a script step has no script or another kind carries
        // one, so the marker enters the compared line and fails the QCOMPARE.
        if ((kind == "script") == step.script.isEmpty())
            line += " (script text wrong)";
        // Flags leading or trailing whitespace, which the scriptStepsCarryTheirScripts checks also
        // rule out by comparing against trimmed texts.
        if (step.script != step.script.trimmed())
            line += " (script not trimmed)";
        lines << line;
    }
    return lines;
}

// Expected lines shared by nvmSteps and npmCliSteps, with labels exactly as the resolver produces
// them.
const QString nvmWinget = "winget: nvm-windows installieren | CoreyButler.NVMforWindows";
const QString nvmPath = "script: nvm-windows PATH einrichten";
const QString nodeScript = "script: Node.js 22.14.0 über nvm einrichten";

} // namespace

class InstallationStepsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<core::BuildSettingsOverride> m_settings;

private slots:
    void init()
    {
        m_settings = std::make_unique<core::BuildSettingsOverride>(
            core::BuildSettings::current().with(core::kHomepageBaseUrlKey,
                                                u"https://homepage.test/"_s));
    }

    void cleanup() { m_settings.reset(); }

    // Keys whose plan does not depend on the computer. Unknown keys get an empty list, and so do
    // keys that differ only in case or surrounding blanks. nvm-nodejs always yields just the
    // Node.js script.
    void fixedSteps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("steps");

        QTest::newRow("git") << "git" << QStringList{"winget: Git installieren | Git.Git"};
        QTest::newRow("fvm") << "fvm"
                             << QStringList{"winget: Dart SDK installieren | Google.DartSDK",
                                            "script: FVM installieren"};
        QTest::newRow("hvm") << "hvm" << QStringList{"script: Hugo Version Manager installieren"};
        QTest::newRow("pvm") << "pvm" << QStringList{"script: PHP Version Manager installieren"};
        QTest::newRow("code-server")
            << "code-server"
            << QStringList{"docker: Docker prüfen", "image: Code-Server Docker-Image laden"};
        QTest::newRow("cursor") << "cursor"
                                << QStringList{"winget: Cursor installieren | Anysphere.Cursor"};
        QTest::newRow("chrome") << "chrome"
                                << QStringList{"winget: Google Chrome installieren | Google.Chrome"};
        QTest::newRow("antigravity")
            << "antigravity"
            << QStringList{"winget: Antigravity installieren | Google.AntigravityIDE"};
        QTest::newRow("code") << "code"
                              << QStringList{
                                     "winget: VS Code installieren | Microsoft.VisualStudioCode"};
        QTest::newRow("idea") << "idea"
                              << QStringList{"winget: IntelliJ IDEA Ultimate Edition installieren | "
                                             "JetBrains.IntelliJIDEA.Ultimate"};
        QTest::newRow("claude-desktop")
            << "claude-desktop"
            << QStringList{"winget: Claude Code Desktop installieren | Anthropic.Claude"};
        // This row shows the third field: describe appends the winget source after the package id.
        QTest::newRow("codex-desktop")
            << "codex-desktop"
            << QStringList{"winget: ChatGPT Desktop installieren | 9PLM9XGG6VKS | msstore"};
        QTest::newRow("asdf") << "asdf" << QStringList();
        QTest::newRow("olmuth-extension") << "olmuth-extension" << QStringList();
        QTest::newRow("keys are compared exactly") << "Git" << QStringList();
        QTest::newRow("a key with blanks") << " git" << QStringList();
        QTest::newRow("nvm-nodejs")
            << "nvm-nodejs" << QStringList{nodeScript};
    }

    // resolve and windowsInstallationStepsFor must give the same plan, and the empty call list
    // shows neither ran a process on a computer with no scripted replies.
    void fixedSteps()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, steps);
        Computer computer;
        const QList<InstallStep> resolved = computer.resolve(key);
        QCOMPARE(describe(resolved), steps);
        QCOMPARE(describe(computer.steps.windowsInstallationStepsFor(key)), steps);
        // Nothing on the computer was asked.
        QCOMPARE(computer.programsCalled(), QStringList());
    }

    // Each embedded script equals the trimmed text from the script library. fvm's script is its
    // last step because its first is a winget step, and nvm's plan is taken without probing so its
    // PATH script comes last.
    void scriptStepsCarryTheirScripts()
    {
        Computer computer;
        QCOMPARE(computer.resolve("hvm").first().script, hvmInstallScript().trimmed());
        QCOMPARE(computer.resolve("pvm").first().script, pvmInstallScript().trimmed());
        QCOMPARE(computer.resolve("fvm").last().script, fvmInstallScript().trimmed());
        const QList<InstallStep> nvm = computer.steps.windowsInstallationStepsFor("nvm");
        QCOMPARE(nvm.last().script, nvmPathScript().trimmed());
        QVERIFY(nvm.last().script.startsWith("_windows_posix_form()"));
    }

    // Missing nvm gives install, PATH setup and the Node.js script. nvm present without 22.14.0
    // active gives only the Node.js script, whether no version or 20.11.1 is active. pinnedActive
    // gives no steps.
    void nvmSteps_data()
    {
        QTest::addColumn<Node>("node");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("nvm missing") << Node::noNvm << QStringList{nvmWinget, nvmPath, nodeScript};
        QTest::newRow("nvm and Node.js 22.14.0 in place") << Node::pinnedActive << QStringList();
        QTest::newRow("only Node.js 22.14.0 missing") << Node::missing << QStringList{nodeScript};
        QTest::newRow("another Node.js active") << Node::otherActive << QStringList{nodeScript};
    }

    void nvmSteps()
    {
        QFETCH(Node, node);
        QFETCH(QStringList, steps);
        Computer computer;
        computer.setNode(node);
        QCOMPARE(describe(computer.resolve("nvm")), steps);
        // Only pinnedActive counts as pinned; an active 20.11.1 does not.
        QCOMPARE(runTask(computer.steps.hasPinnedNvmNodejs()), node == Node::pinnedActive);
    }

    // Each npm-based CLI plan starts with its winget step, then any nvm and Node.js steps as in
    // nvmSteps, and ends with the npm script. npmInstall is a fragment that this last script must
    // contain.
    void npmCliSteps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Node>("node");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("npmInstall");

        QTest::newRow("codex with nvm and Node.js 22.14.0")
            << "codex" << Node::pinnedActive
            << QStringList{"winget: Codex CLI installieren (winget) | OpenAI.Codex",
                           "script: Codex CLI über npm installieren"}
            << "install -g '@openai/codex'";
        QTest::newRow("claude without nvm")
            << "claude" << Node::noNvm
            << QStringList{"winget: Claude Code CLI installieren (winget) | Anthropic.ClaudeCode",
                           nvmWinget, nvmPath, nodeScript,
                           "script: Claude Code CLI über npm installieren"}
            << "install -g '@anthropic-ai/claude-code'";
        QTest::newRow("claude without Node.js 22.14.0")
            << "claude" << Node::missing
            << QStringList{"winget: Claude Code CLI installieren (winget) | Anthropic.ClaudeCode",
                           nodeScript, "script: Claude Code CLI über npm installieren"}
            << "install -g '@anthropic-ai/claude-code'";
    }

    void npmCliSteps()
    {
        QFETCH(QString, key);
        QFETCH(Node, node);
        QFETCH(QStringList, steps);
        QFETCH(QString, npmInstall);
        Computer computer;
        computer.setNode(node);
        const QList<InstallStep> resolved = computer.resolve(key);
        QCOMPARE(describe(resolved), steps);
        QVERIFY(resolved.last().script.contains(npmInstall));
        // The npm script must also switch to 22.14.0 through nvm, so the install runs under the
        // pinned version even when another is active.
        QVERIFY(resolved.last().script.contains("_windows_activate_node_version 22.14.0"));
    }

    // Only the presence of the desktop executable decides. Without it, WSL backend preparation and
    // an elevated winget install come before the start step.
    void dockerSteps_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("Docker Desktop present") << true << QStringList{"docker: Docker Desktop starten"};
        QTest::newRow("Docker Desktop missing")
            << false
            << QStringList{"wsl: WSL2-Backend vorbereiten",
                           "winget!: Docker Desktop installieren | Docker.DockerDesktop",
                           "docker: Docker Desktop starten"};
    }

    void dockerSteps()
    {
        QFETCH(bool, desktop);
        QFETCH(QStringList, steps);
        Computer computer;
        if (desktop)
            computer.fileSystem.addFile(dockerDesktopExe);
        QCOMPARE(describe(computer.resolve("docker")), steps);
    }

    // A leftover shell entry without the binary still gets the install step. An installed CLI gets
    // an update step only when it is also on the shell's PATH, and the shell step is always listed
    // last.
    void zvSteps_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("onShellPath");
        QTest::addColumn<QStringList>("steps");
        const QString shellStep = "script: zv CLI in der Standard-Shell einrichten";
        QTest::newRow("not installed")
            << false << false << QStringList{"script: zv CLI installieren", shellStep};
        QTest::newRow("not installed, a shell entry left over")
            << false << true << QStringList{"script: zv CLI installieren", shellStep};
        QTest::newRow("installed, not on the shell's PATH")
            << true << false << QStringList{shellStep};
        QTest::newRow("installed and on PATH")
            << true << true << QStringList{"script: zv CLI aktualisieren", shellStep};
    }

    void zvSteps()
    {
        QFETCH(bool, installed);
        QFETCH(bool, onShellPath);
        QFETCH(QStringList, steps);
        Computer computer;
        computer.setZvCli(installed, onShellPath);
        const QList<InstallStep> resolved = computer.resolve("zv");
        QCOMPARE(describe(resolved), steps);
        // Checked in every row, so the shell setup step must end each plan.
        QCOMPARE(resolved.last().script, zvCliShellPathScript());
        // With two steps the first is the install or update step, and both use zvCliInstallScript
        // built from the manifest URI. That URI is quoted inside the script, which ends by calling
        // _windows_install_zv_cli.
        if (resolved.size() == 2) {
            const QString manifest = core::platformZvCliVersionManifestUri().toString();
            QVERIFY(manifest.startsWith("https://homepage.test/"));
            QCOMPARE(resolved.first().script, zvCliInstallScript(manifest));
            QVERIFY(resolved.first().script.contains("manifest_url='" + manifest + "'"));
            QVERIFY(resolved.first().script.endsWith("\n_windows_install_zv_cli"));
        }
    }

    // The SDK counts as ready with adb plus either sdkmanager or a platform; adb alone, or no adb,
    // needs the SDK script. In these rows the JDK step appears only when the Studio executable is
    // present and Java is not.
    void androidSteps_data()
    {
        QTest::addColumn<bool>("studio");
        QTest::addColumn<bool>("java");
        QTest::addColumn<QStringList>("sdkParts"); // of adb, sdkmanager, platform
        QTest::addColumn<QStringList>("steps");

        const QString studioStep = "winget: Android Studio installieren | Google.AndroidStudio";
        const QString jdkStep = "winget: OpenJDK 17 installieren | Microsoft.OpenJDK.17";
        const QString sdkStep = "script: Android SDK und Emulator einrichten";
        const QStringList ready{"adb", "sdkmanager", "platform"};
        QTest::newRow("everything in place") << true << true << ready << QStringList();
        QTest::newRow("no Studio, no Java") << false << false << QStringList()
                                            << QStringList{studioStep, sdkStep};
        QTest::newRow("Studio, no Java, no SDK") << true << false << QStringList()
                                                 << QStringList{jdkStep, sdkStep};
        QTest::newRow("Studio, no Java, SDK ready") << true << false << ready
                                                    << QStringList{jdkStep};
        QTest::newRow("adb and a platform without sdkmanager count as ready")
            << true << true << QStringList{"adb", "platform"} << QStringList();
        QTest::newRow("adb and sdkmanager without a platform count as ready")
            << true << true << QStringList{"adb", "sdkmanager"} << QStringList();
        QTest::newRow("no adb is not ready") << true << true << QStringList{"sdkmanager", "platform"}
                                             << QStringList{sdkStep};
        QTest::newRow("adb alone is not ready") << true << true << QStringList{"adb"}
                                                << QStringList{sdkStep};
        QTest::newRow("no Studio, Java and SDK present") << false << true << ready
                                                         << QStringList{studioStep};
    }

    void androidSteps()
    {
        QFETCH(bool, studio);
        QFETCH(bool, java);
        QFETCH(QStringList, sdkParts);
        QFETCH(QStringList, steps);
        Computer computer;
        if (studio)
            computer.fileSystem.addFile(studioExe);
        computer.setJavaOnPath(java);
        // Rows with no SDK parts skip setSdk entirely, so ANDROID_HOME stays unset for them.
        if (!sdkParts.isEmpty())
            computer.setSdk(sdkParts.contains("adb"), sdkParts.contains("sdkmanager"),
                            sdkParts.contains("platform"));
        const QList<InstallStep> resolved = computer.resolve("android-sdk");
        QCOMPARE(describe(resolved), steps);
        // Java is asked in any case.
        QCOMPARE(computer.callsOf("where").size(), 1);
        // When the plan ends in a script, it is the PATH refresh followed by the SDK bootstrap,
        // trimmed, and it embeds the command-line tools digest.
        if (!resolved.isEmpty() && !resolved.last().wingetId) {
            QCOMPARE(resolved.last().script,
                     (windowsRefreshPathScript() + "\n" +
                      DeveloperMobileSetupScripts().androidSdkBootstrapScript())
                         .trimmed());
            QVERIFY(resolved.last().script.contains(androidCommandLineToolsDigest()));
        }
    }

    // Each entry is NAME=value. ProgramFiles=D:\Apps moves the program files root so the C:
    // location no longer counts. An unset ProgramFiles falls back to C:\Program Files, and
    // studio.exe is not accepted in place of studio64.exe.
    void androidStudioIsLookedForInBothPlaces_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value; "NAME=" unsets
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("installed");
        QTest::newRow("program files") << QStringList() << studioExe << true;
        QTest::newRow("the user's programs")
            << QStringList()
            << "C:\\Users\\dev\\AppData\\Local\\Programs\\Android\\Android Studio\\bin\\studio64.exe"
            << true;
        QTest::newRow("another program files folder")
            << QStringList{"ProgramFiles=D:\\Apps"}
            << "D:\\Apps\\Android\\Android Studio\\bin\\studio64.exe" << true;
        QTest::newRow("no ProgramFiles: the default folder")
            << QStringList{"ProgramFiles="} << studioExe << true;
        QTest::newRow("the program files folder moved away")
            << QStringList{"ProgramFiles=D:\\Apps"} << studioExe << false;
        QTest::newRow("studio.exe is not studio64.exe")
            << QStringList() << "C:\\Program Files\\Android\\Android Studio\\bin\\studio.exe"
            << false;
    }

    void androidStudioIsLookedForInBothPlaces()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, file);
        QFETCH(bool, installed);
        Computer computer;
        for (const QString &variable : variables) {
            // section splits at the first equals sign: ProgramFiles=D:\Apps gives name
            // ProgramFiles and value D:\Apps, while ProgramFiles= gives an empty value, which
            // unsets the variable.
            const QString name = variable.section('=', 0, 0);
            const QString value = variable.section('=', 1);
            if (value.isEmpty())
                computer.environment.unset(name);
            else
                computer.environment.set(name, value);
        }
        computer.fileSystem.addFile(file);
        QCOMPARE(computer.steps.windowsAndroidStudioIsInstalled(), installed);
    }

    // Java counts when it is on PATH, in a Studio jbr in either layout or install place, or in a
    // JDK folder directly under either of the two vendor folders in the table. A JDK one level
    // deeper, or under another vendor folder, does not count.
    void javaIsFound_data()
    {
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<QString>("file"); // a java.exe on the computer, if any
        QTest::addColumn<bool>("available");
        QTest::newRow("java on PATH") << true << QString() << true;
        QTest::newRow("Android Studio's runtime")
            << false << "C:\\Program Files\\Android\\Android Studio\\jbr\\bin\\java.exe" << true;
        QTest::newRow("Android Studio's runtime, macOS layout")
            << false
            << "C:\\Program Files\\Android\\Android Studio\\jbr\\Contents\\Home\\bin\\java.exe"
            << true;
        QTest::newRow("the user's Android Studio runtime")
            << false
            << "C:\\Users\\dev\\AppData\\Local\\Programs\\Android\\Android Studio\\jbr\\bin\\java.exe"
            << true;
        QTest::newRow("a Microsoft JDK")
            << false << "C:\\Program Files\\Microsoft\\jdk-17.0.13.11-hotspot\\bin\\java.exe"
            << true;
        QTest::newRow("an Adoptium JDK")
            << false << "C:\\Program Files\\Eclipse Adoptium\\jdk-21\\bin\\java.exe" << true;
        QTest::newRow("a JDK two levels down")
            << false << "C:\\Program Files\\Java\\vendor\\jdk-17\\bin\\java.exe" << false;
        QTest::newRow("another vendor") << false << "C:\\Program Files\\Zulu\\jdk-17\\bin\\java.exe"
                                        << false;
        QTest::newRow("nothing") << false << QString() << false;
    }

    void javaIsFound()
    {
        QFETCH(bool, onPath);
        QFETCH(QString, file);
        QFETCH(bool, available);
        Computer computer;
        computer.setJavaOnPath(onPath);
        if (!file.isEmpty())
            computer.fileSystem.addFile(file);
        QCOMPARE(runTask(computer.steps.windowsJavaIsAvailable()), available);
    }

    // The linked path really resolves to a java.exe, as the QVERIFY shows, yet
    // windowsJavaIsAvailable must still report false for it.
    void aLinkedJdkFolderDoesNotCount()
    {
        Computer computer;
        computer.setJavaOnPath(false);
        computer.fileSystem.addFile("D:\\jdk-17\\bin\\java.exe");
        computer.fileSystem.addFolder("C:\\Program Files\\Java");
        computer.fileSystem.createSymbolicLink("D:\\jdk-17", "C:\\Program Files\\Java\\jdk-17");
        QVERIFY(computer.fileSystem.exists("C:\\Program Files\\Java\\jdk-17\\bin\\java.exe"));
        QCOMPARE(runTask(computer.steps.windowsJavaIsAvailable()), false);
    }

    // With default variables there are three candidates: the program files jbr, its Contents\Home
    // layout, and the user-local jbr. An empty LOCALAPPDATA drops the user candidate, while an
    // unset ProgramFiles still yields the C:\Program Files pair.
    void jbrHomes()
    {
        Computer computer;
        QCOMPARE(computer.steps.windowsAndroidStudioJbrHomes(),
                 (QStringList{"C:\\Program Files\\Android\\Android Studio\\jbr",
                              "C:\\Program Files\\Android\\Android Studio\\jbr\\Contents\\Home",
                              "C:\\Users\\dev\\AppData\\Local\\Programs\\Android\\Android "
                              "Studio\\jbr"}));
        computer.environment.set("LOCALAPPDATA", "");
        computer.environment.unset("ProgramFiles");
        QCOMPARE(computer.steps.windowsAndroidStudioJbrHomes(),
                 (QStringList{"C:\\Program Files\\Android\\Android Studio\\jbr",
                              "C:\\Program Files\\Android\\Android Studio\\jbr\\Contents\\Home"}));
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(InstallationStepsTest)
#include "tst_installation_steps.moc"
