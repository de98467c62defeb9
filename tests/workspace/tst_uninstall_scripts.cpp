/*
 * Tests the shell scripts that remove what the workspace installed. Each script text comes from
 * its script function and is first parsed with bash -n. It is then run inside a ScriptSandbox
 * whose stubs stand in for powershell.exe, cygpath, scoop, docker, asdf and brew. A test sets up
 * folders and environment variables in the sandbox, runs one script, and then compares the printed
 * lines, which files remain, and the arguments and QUORREL_ environment each stub recorded. Qt
 * Test feeds each test function its rows from the matching _data function.
 */
#include "workspace/install_scripts.h"
#include "workspace/uninstall_scripts.h"

#include "support/script_sandbox.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using quorrel::test::ScriptRun;
using quorrel::test::ScriptSandbox;

namespace {

// What cygpath -w makes of a sandbox folder, as the sandbox's stub writes it.
QString windowsForm(QString posixPath)
{
    // Only slashes change, so a sandbox path such as /tmp/s/hvm becomes \tmp\s\hvm with no drive
    // letter added, which is the form the PowerShell environment values are compared against.
    return posixPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The tests treat the last argument of a powershell.exe call as its command text.
QString lastArgument(const QStringList &call)
{
    // For an empty call list size() - 1 is -1, and value() then returns an empty string.
    return call.value(call.size() - 1);
}

// A sandbox with the Windows commands the removal scripts reach.
struct Sandbox : ScriptSandbox
{
    // Both stubs are added on construction, so every test starts with them in place before adding
    // its own stubs.
    Sandbox()
    {
        addPowerShell();
        addCygpath();
    }
};

// A profile folder whose name holds an apostrophe, with its AppData folders, used as
// USERPROFILE and LOCALAPPDATA.
QString useApostropheProfile(Sandbox &sandbox)
{
    // The apostrophe checks that a profile path never ends up spliced into the PowerShell command
    // the scripts build.
    const QString profile = sandbox.path("Users/Dev O'Brien");
    // mkpath creates the profile and AppData/Local together, so LOCALAPPDATA names a real folder
    // even when a test writes nothing under it.
    QDir().mkpath(profile + "/AppData/Local");
    sandbox.setEnvironment("USERPROFILE", profile);
    sandbox.setEnvironment("LOCALAPPDATA", profile + "/AppData/Local");
    return profile;
}

} // namespace

class UninstallScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a script with a shell function it must define. A row with an empty function
    // gets only the syntax check. The row letters are how the later tests refer to the scripts.
    void everyScriptPassesTheSyntaxCheck_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("function"); // a shared function it must define, or empty
        QTest::newRow("A asdf") << asdfUninstallScript() << "";
        QTest::newRow("B zv CLI") << zvCliUninstallScript() << "_windows_remove_user_path";
        QTest::newRow("C FVM") << fvmUninstallScript() << "_windows_resolve_dart";
        QTest::newRow("D HVM") << hvmUninstallScript() << "_windows_remove_user_path";
        QTest::newRow("E PVM") << pvmUninstallScript() << "_windows_remove_user_path";
        QTest::newRow("F npm") << npmCliUninstallScript("@openai/codex") << "_windows_resolve_nvm";
        QTest::newRow("G Android SDK") << androidSdkRemovalScript() << "";
        QTest::newRow("H code-server") << codeServerImageRemovalScript() << "_windows_refresh_path";
        QTest::newRow("I asdf plugin") << asdfPluginRemovalScript("nodejs")
                                       << "_zv_with_asdf_install_lock";
    }
    void everyScriptPassesTheSyntaxCheck()
    {
        QFETCH(QString, script);
        QFETCH(QString, function);
        // QTemporaryDir deletes the folder and the script file when it goes out of scope at the
        // end of each row.
        QTemporaryDir folder;
        QFile file(folder.filePath("script.sh"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        QProcess bash;
        // MergedChannels folds stderr into stdout, so readAll below returns bash's syntax errors
        // as the failure message.
        bash.setProcessChannelMode(QProcess::MergedChannels);
        // bash -n parses the script without running any command, so none of the removals touch the
        // test machine.
        bash.start("bash", {"-n", file.fileName()});
        // Waits up to 30 s, so a bash that cannot start or hangs fails the row instead of blocking
        // the run.
        QVERIFY(bash.waitForFinished(30000));
        QVERIFY2(bash.exitCode() == 0, bash.readAll().constData());
        // Matching the exact "name() {\n" form checks that the function is defined in the script,
        // not merely called.
        if (!function.isEmpty())
            QVERIFY2(script.contains(function + "() {\n"), qPrintable(function));
    }

    // Scripts C and F take their lookups from the install scripts, and call them.
    void sharedLookupsComeFromTheInstallScripts()
    {
        const QString fvm = fvmUninstallScript();
        // The whole PATH refresh script must come first, so the refresh has run before any lookup.
        QVERIFY(fvm.startsWith(windowsRefreshPathScript()));
        // Cuts the _windows_resolve_dart definition out of the FVM install script, from its header
        // to the first line holding a lone closing brace.
        const qsizetype dart = fvmInstallScript().indexOf("_windows_resolve_dart() {\n");
        const qsizetype dartEnd = fvmInstallScript().indexOf("\n}\n", dart);
        // dart > 0 rejects both a missing definition (-1) and one at the very start.
        QVERIFY(dart > 0 && dartEnd > dart);
        // dartEnd points at the newline before "}", so + 3 takes the whole "\n}\n". The uninstall
        // script must contain that definition unchanged.
        QVERIFY(fvm.contains(fvmInstallScript().mid(dart, dartEnd + 3 - dart)));
        // With || true a failed lookup cannot give the line a nonzero status.
        QVERIFY(fvm.contains("\n_windows_resolve_dart || true\n"));
        QVERIFY(!fvm.contains("pub global activate"));

        const QString npm = npmCliUninstallScript("@anthropic-ai/claude-code");
        QVERIFY(npm.startsWith(windowsRefreshPathScript()));
        QVERIFY(npm.contains("\n_windows_resolve_nvm || true\n"));
        // The package name is single-quoted. MSYS2_ARG_CONV_EXCL='*' stops the MSYS2 layer of Git
        // Bash from converting arguments that look like paths, as one starting with @ and holding
        // / would.
        QVERIFY(npm.endsWith("\nMSYS2_ARG_CONV_EXCL='*' npm uninstall -g '@anthropic-ai/claude-code' "
                             "|| true"));
    }

    // B, D and E: the folder goes, then its Path entry, handed to a constant PowerShell command
    // in the environment, even when the profile's name holds an apostrophe.
    void toolFolderAndPathEntryAreRemoved_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<QString>("line");
        // Each tool appears once with its folder and once without. The expected line is the only
        // output the script may print.
        QTest::newRow("B zv CLI") << "zv" << true << "zv CLI Verzeichnis entfernt.";
        QTest::newRow("B zv CLI missing")
            << "zv" << false << "zv CLI Verzeichnis nicht gefunden – überspringe.";
        QTest::newRow("D HVM") << "hvm" << true << "HVM Verzeichnis entfernt.";
        QTest::newRow("D HVM missing")
            << "hvm" << false << "HVM Verzeichnis nicht gefunden – überspringe.";
        QTest::newRow("E PVM") << "pvm" << true << "PVM Verzeichnis entfernt.";
        QTest::newRow("E PVM missing")
            << "pvm" << false << "PVM Verzeichnis nicht gefunden – überspringe.";
    }
    void toolFolderAndPathEntryAreRemoved()
    {
        QFETCH(QString, tool);
        QFETCH(bool, folderThere);
        QFETCH(QString, line);
        Sandbox sandbox;
        const QString profile = useApostropheProfile(sandbox);
        QString folder;
        QString pathEntry;
        QString script;
        if (tool == "zv") {
            folder = profile + "/AppData/Local/zv-cli";
            pathEntry = windowsForm(folder);
            script = zvCliUninstallScript();
        } else if (tool == "hvm") {
            folder = profile + "/AppData/Local/hvm";
            pathEntry = windowsForm(folder);
            script = hvmUninstallScript();
        } else {
            // Unlike zv and HVM, the Path entry for PVM is its bin subfolder, not the folder
            // itself.
            folder = profile + "/.pvm";
            // Without a .pvm in the profile folder the root is the one in HOME.
            pathEntry = windowsForm(folderThere ? folder : sandbox.home() + "/.pvm") + "\\bin";
            script = pvmUninstallScript();
        }
        // Only what belongs to the tool goes.
        sandbox.writeFile(profile + "/AppData/Local/other/keep.txt", "keep");
        // When folderThere is false nothing is written. The script must take its skip branch, yet
        // the single PowerShell call checked below is still required.
        if (folderThere)
            sandbox.writeFile(folder + "/bin/tool.exe", "binary");

        const ScriptRun run = sandbox.run(script);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
        // Exactly one line is allowed, so any extra output from the script or the stubs fails the
        // comparison.
        QCOMPARE(run.lines(), QStringList{line});
        // This holds in both rows: a folder that was never written must not be created either.
        QVERIFY(!sandbox.exists(folder));
        QVERIFY(sandbox.exists(profile + "/AppData/Local/other/keep.txt"));

        const QList<QStringList> calls = sandbox.calls("powershell.exe");
        QCOMPARE(calls.size(), 1);
        const QString command = lastArgument(calls.first());
        // The command must appear single-quoted inside the shared remove-path function. That makes
        // it a fixed string, and the path reaches PowerShell only through QUORREL_ENV_VALUE.
        QVERIFY(windowsRemoveUserPathFunction().contains("'" + command + "'"));
        // If the profile name showed up here, the apostrophe would have been spliced into
        // PowerShell code.
        QVERIFY(!command.contains("O'Brien"));
        QVERIFY(command.contains("$env:QUORREL_ENV_VALUE"));
        // powerShellEnvironments holds one map per PowerShell call, so a size of 1 means exactly
        // one Path removal.
        const auto environment = sandbox.powerShellEnvironments();
        QCOMPARE(environment.size(), 1);
        QCOMPARE(environment.first().value("QUORREL_ENV_NAME"), "Path");
        // The entry comes from cygpath -w, so it is compared in the backslash form built above.
        // For example, PVM without its profile folder gives the HOME .pvm plus \bin.
        QCOMPARE(environment.first().value("QUORREL_ENV_VALUE"), pathEntry);
    }

    // E without a .pvm in the profile folder takes the one in HOME.
    void pvmFallsBackToTheHomeFolder()
    {
        Sandbox sandbox;
        // Only the HOME copy is written, so the script must find it there.
        sandbox.writeFile(sandbox.home() + "/.pvm/bin/pvm.exe", "binary");

        const ScriptRun run = sandbox.run(pvmUninstallScript());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(run.lines(), QStringList{"PVM Verzeichnis entfernt."});
        QVERIFY(!sandbox.exists(sandbox.home() + "/.pvm"));
        // value(0) yields an empty map when PowerShell was never called, so a missing call fails
        // as a wrong value rather than a crash.
        QCOMPARE(sandbox.powerShellEnvironments().value(0).value("QUORREL_ENV_VALUE"),
                 windowsForm(sandbox.home() + "/.pvm") + "\\bin");
    }

    void asdfBinaryGoesAndItsDataStays()
    {
        Sandbox sandbox;
        // The scoop stub logs its arguments and prints the given text, which is why "Uninstalling
        // asdf" is the first expected line.
        sandbox.addLoggingStub("scoop", "Uninstalling asdf\n");
        sandbox.writeFile(sandbox.home() + "/.asdf/bin/asdf", "binary", true);
        sandbox.writeFile(sandbox.home() + "/.asdf/installs/nodejs/20/bin/node", "node", true);

        const ScriptRun run = sandbox.run(asdfUninstallScript());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(run.lines(), (QStringList{"Uninstalling asdf",
                                           "asdf Binary entfernt (Daten unter ~/.asdf bleiben "
                                           "erhalten)."}));
        // Only the asdf binary goes. The installed Node version under ~/.asdf/installs must
        // remain.
        QVERIFY(!sandbox.exists(sandbox.home() + "/.asdf/bin/asdf"));
        QVERIFY(sandbox.exists(sandbox.home() + "/.asdf/installs/nodejs/20/bin/node"));
        // scoop is called exactly once, with uninstall asdf.
        QCOMPARE(sandbox.calls("scoop"), (QList<QStringList>{{"uninstall", "asdf"}}));
    }

    // G removes a real SDK named by the variables and the default folder, with Android Studio,
    // and filters the user Path by exactly those roots.
    void androidSdkAndStudioAreRemoved()
    {
        Sandbox sandbox;
        const QString local = sandbox.localAppData();
        const QString programFiles = sandbox.path("Program Files");
        const QString customSdk = sandbox.path("dev/android-sdk");
        sandbox.setEnvironment("PROGRAMFILES", programFiles);
        // ANDROID_HOME names the SDK in Windows form with a trailing backslash, and
        // ANDROID_SDK_ROOT names the same folder in POSIX form. The script must treat them as one
        // SDK, since customSdk is listed only once below.
        sandbox.setEnvironment("ANDROID_HOME", windowsForm(customSdk) + "\\");
        sandbox.setEnvironment("ANDROID_SDK_ROOT", customSdk);
        sandbox.writeFile(customSdk + "/platform-tools/adb.exe", "adb");
        // The default SDK under LOCALAPPDATA, removed along with the custom one.
        sandbox.writeFile(local + "/Android/Sdk/platforms/android-34/android.jar", "jar");
        sandbox.writeFile(local + "/Programs/Android/Android Studio/bin/studio64.exe", "studio");
        sandbox.writeFile(programFiles + "/Android/Android Studio/bin/studio64.exe", "studio");
        // A sibling of the custom SDK that must survive, showing the removal stops at the SDK
        // folder.
        sandbox.writeFile(sandbox.path("dev/keep.txt"), "keep");

        const ScriptRun run = sandbox.run(androidSdkRemovalScript());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
        // The order is fixed: the Program Files Studio, then the per-user Studio, then the SDK
        // named by the variables, then the default SDK.
        QCOMPARE(run.lines(), (QStringList{
                                  "Entfernt: " + programFiles + "/Android/Android Studio",
                                  "Entfernt: " + local + "/Programs/Android/Android Studio",
                                  "Entfernt: " + customSdk,
                                  "Entfernt: " + local + "/Android/Sdk",
                              }));
        QVERIFY(!sandbox.exists(customSdk));
        QVERIFY(!sandbox.exists(local + "/Android/Sdk"));
        QVERIFY(sandbox.exists(sandbox.path("dev/keep.txt")));

        const auto environments = sandbox.powerShellEnvironments();
        // Two reads of the user-scope variables, then the one command that rewrites them.
        QCOMPARE(environments.size(), 3);
        QCOMPARE(environments.at(0).value("QUORREL_ENV_NAME"), "ANDROID_HOME");
        QCOMPARE(environments.at(1).value("QUORREL_ENV_NAME"), "ANDROID_SDK_ROOT");
        // The roots are joined with ";" in Windows form, custom before default, matching the
        // removal order.
        QCOMPARE(environments.at(2).value("QUORREL_ANDROID_SDK_ROOTS"),
                 windowsForm(customSdk) + ";" + windowsForm(local + "/Android/Sdk"));
        // The last call is the rewriting one. Its command must be a constant quoted in the script
        // that reads the roots from the environment.
        const QString command = lastArgument(sandbox.calls("powershell.exe").last());
        QVERIFY(androidSdkRemovalScript().contains("'" + command + "'"));
        QVERIFY(command.contains("$env:QUORREL_ANDROID_SDK_ROOTS"));
    }

    // A folder that is no SDK of its own stays, is named, and filters nothing from the Path.
    void androidSdkRefusesFoldersThatAreNoSdk_data()
    {
        // kind chooses a folder holding platform-tools that is not an SDK of its own (the profile,
        // HOME, a drive root), or a folder without platform-tools. variable chooses where the
        // value is set, with "user" meaning the user-scope ANDROID_HOME.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("variable");
        QTest::newRow("profile folder in ANDROID_HOME") << "profile" << "ANDROID_HOME";
        QTest::newRow("home folder in ANDROID_SDK_ROOT") << "home" << "ANDROID_SDK_ROOT";
        QTest::newRow("drive root in ANDROID_HOME") << "drive" << "ANDROID_HOME";
        QTest::newRow("profile folder in the user's ANDROID_HOME") << "profile" << "user";
        QTest::newRow("folder without an SDK folder") << "plain" << "ANDROID_SDK_ROOT";
    }
    void androidSdkRefusesFoldersThatAreNoSdk()
    {
        QFETCH(QString, kind);
        QFETCH(QString, variable);
        Sandbox sandbox;
        QString folder;
        QString value;
        if (kind == "profile") {
            folder = sandbox.userProfile();
            value = windowsForm(folder);
        } else if (kind == "home") {
            // The trailing slash checks that HOME is still recognised when written with a closing
            // separator.
            folder = sandbox.home() + "/";
            value = folder;
        } else if (kind == "drive") {
            // Drive D: is a sandbox folder, as Git Bash shows it under /d.
            folder = sandbox.path("drive-d");
            QDir().mkpath(folder);
            sandbox.addStub("cygpath",
                            "case \"$1\" in -u) p=\"$2\"; [ \"$p\" = 'D:\\' ] && p='" + folder +
                                "/'; printf '%s\\n' \"$p\" ;;\n"
                                "-w) p=\"$2\"; [ \"${p%/}\" = '" + folder +
                                "' ] && p='D:\\'; printf '%s\\n' \"${p//\\//\\\\}\" ;; esac");
            value = "D:\\";
        } else {
            folder = sandbox.path("projects");
            value = folder;
            sandbox.writeFile(folder + "/tools/readme.txt", "not an SDK");
        }
        // Every kind except plain gets platform-tools, so the presence of that folder alone must
        // not make the script remove it.
        if (kind != "plain")
            sandbox.writeFile(folder + "/platform-tools/adb.exe", "adb");
        sandbox.writeFile(folder + "/Documents/thesis.txt", "keep");
        if (variable == "user")
            sandbox.setUserEnvironment("ANDROID_HOME", value);
        else
            sandbox.setEnvironment(variable, value);

        const ScriptRun run = sandbox.run(androidSdkRemovalScript());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
        // The refused value is echoed as it was set, not as cygpath converted it.
        QCOMPARE(run.lines(), QStringList{"Nicht entfernt (kein Android SDK): " + value});
        QVERIFY(sandbox.exists(folder + "/Documents/thesis.txt"));
        QVERIFY(sandbox.exists(folder + "/platform-tools/adb.exe") || kind == "plain");
        const auto environments = sandbox.powerShellEnvironments();
        QVERIFY(!environments.isEmpty());
        // contains() tells an absent variable from an empty one. The rewrite still runs, but with
        // no roots, so nothing is filtered from the Path.
        QVERIFY(environments.last().contains("QUORREL_ANDROID_SDK_ROOTS"));
        QCOMPARE(environments.last().value("QUORREL_ANDROID_SDK_ROOTS"), QString());
    }

    // dockerCode is the exit code of the docker stub. A failing rmi still gives exit 0 and the
    // same lines, while a missing docker gives 127 and one line.
    void codeServerImageIsRemoved_data()
    {
        QTest::addColumn<bool>("docker");
        QTest::addColumn<int>("dockerCode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        const QString removed = "Code-Server Image entfernt (falls vorhanden).";
        QTest::newRow("image removed") << true << 0 << 0 << QStringList{"Untagged", removed};
        QTest::newRow("no image, still fine") << true << 1 << 0 << QStringList{"Untagged", removed};
        QTest::newRow("no docker") << false << 0 << 127 << QStringList{"docker nicht im PATH"};
    }
    void codeServerImageIsRemoved()
    {
        QFETCH(bool, docker);
        QFETCH(int, dockerCode);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        Sandbox sandbox;
        if (docker)
            sandbox.addLoggingStub("docker", "Untagged\n", dockerCode);

        const ScriptRun run = sandbox.run(codeServerImageRemovalScript());
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.lines(), lines);
        // Without docker, nothing may be called at all.
        const QList<QStringList> expected =
            docker ? QList<QStringList>{{"rmi", "codercom/code-server:latest"}}
                   : QList<QStringList>();
        QCOMPARE(sandbox.calls("docker"), expected);
    }

    void asdfPluginIsRemoved_data()
    {
        QTest::addColumn<QString>("asdfPlace"); // "data", "custom data", "brew" or "none"
        // firstCode is the exit code of the asdf stub for "plugin remove". A value of 1 makes the
        // script retry with plugin-remove, hence two calls in that row.
        QTest::addColumn<int>("firstCode");
        QTest::addColumn<QList<QStringList>>("asdfCalls");
        QTest::addColumn<int>("exitCode");
        const QStringList remove{"plugin", "remove", "nodejs"};
        const QStringList legacy{"plugin-remove", "nodejs"};
        QTest::newRow("asdf in ~/.asdf") << "data" << 0 << QList<QStringList>{remove} << 0;
        QTest::newRow("old asdf wants plugin-remove")
            << "data" << 1 << QList<QStringList>{remove, legacy} << 0;
        QTest::newRow("asdf in ASDF_DATA_DIR") << "custom data" << 0 << QList<QStringList>{remove}
                                               << 0;
        QTest::newRow("asdf installed by brew") << "brew" << 0 << QList<QStringList>{remove} << 0;
        // With no asdf, no call is made, the script exits with 1, and it prints one line.
        QTest::newRow("no asdf") << "none" << 0 << QList<QStringList>() << 1;
    }
    void asdfPluginIsRemoved()
    {
        QFETCH(QString, asdfPlace);
        QFETCH(int, firstCode);
        QFETCH(QList<QStringList>, asdfCalls);
        QFETCH(int, exitCode);
        Sandbox sandbox;
        // For "plugin" the stub always writes an error to stderr and exits with firstCode. For any
        // other command, such as plugin-remove, it prints "removed" and the name. The check
        // further down requires that error never to reach the output.
        const QString asdfBody =
            "if [ \"$1\" = plugin ]; then echo 'no such command' >&2; exit " +
            QString::number(firstCode) + "; fi\necho \"removed $2\"";
        const QString brewPrefix = sandbox.path("brew/opt/asdf");
        if (asdfPlace == "data") {
            sandbox.writeExecutable(sandbox.home() + "/.asdf/bin/asdf", "asdf", asdfBody);
        } else if (asdfPlace == "custom data") {
            sandbox.setEnvironment("ASDF_DATA_DIR", sandbox.path("asdf-data"));
            sandbox.writeExecutable(sandbox.path("asdf-data/shims/asdf"), "asdf", asdfBody);
            // Not the default folder's.
            sandbox.writeExecutable(sandbox.home() + "/.asdf/bin/asdf", "wrong-asdf");
        } else if (asdfPlace == "brew") {
            // The brew stub prints a PATH export for shellenv and the prefix for --prefix. Other
            // commands, such as install, do nothing.
            const QString brewBin = sandbox.home() + "/.linuxbrew/bin";
            sandbox.writeExecutable(
                brewBin + "/brew", "brew",
                "case \"$1\" in shellenv) echo 'export PATH=\"" + brewBin +
                    ":$PATH\"' ;; --prefix) echo '" + brewPrefix + "' ;; esac");
            // asdf sits under libexec/bin of the prefix, so it can only be reached through what
            // brew --prefix reports.
            sandbox.writeExecutable(brewPrefix + "/libexec/bin/asdf", "asdf", asdfBody);
        }

        const ScriptRun run = sandbox.run(asdfPluginRemovalScript("nodejs"));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(sandbox.calls("asdf"), asdfCalls);
        // wrong-asdf must never run: with ASDF_DATA_DIR set, its shims take the place of ~/.asdf.
        QCOMPARE(sandbox.calls("wrong-asdf"), QList<QStringList>());
        if (asdfPlace == "none")
            QCOMPARE(run.lines(), QStringList{"asdf nicht gefunden"});
        else
            QVERIFY2(!run.output.contains("no such command"), qPrintable(run.output));
        // The brew calls come in this order: shellenv, then install asdf, then --prefix asdf.
        if (asdfPlace == "brew")
            QCOMPARE(sandbox.calls("brew"), (QList<QStringList>{
                                                {"shellenv"}, {"install", "asdf"},
                                                {"--prefix", "asdf"}}));
    }
};

// Runs the tests with a QCoreApplication and no GUI. The .moc include supplies the Q_OBJECT code
// for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(UninstallScriptsTest)
#include "tst_uninstall_scripts.moc"
