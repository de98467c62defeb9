/*
 * Runs the bash install scripts produced by the workspace code inside a ScriptSandbox whose stubs
 * stand in for curl, PowerShell, cygpath, uname and taskkill. It then checks exit codes, output
 * lines, the recorded stub calls, the files left on disk and the user environment values written
 * through the PowerShell stub. Downloads are served or failed per URL by the sandbox. The pinned
 * SHA-256 digests handed to the scripts are computed from the served bytes, so each test chooses a
 * match or a mismatch. Every test builds a fresh sandbox, so files and user variables carry over
 * only between runs within one test, which is what the second-run checks rely on.
 */
#include "workspace/developer_mobile_setup_scripts.h"
#include "workspace/executable_resolver.h"
#include "workspace/install_scripts.h"
#include "workspace/zv_cli_check.h"

#include "support/script_sandbox.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel::workspace;
using quorrel::test::ScriptRun;
using quorrel::test::ScriptSandbox;

namespace {

// These exact addresses are compared against the last argument of the recorded curl calls, so a
// script must ask for this exact URL.
const QString hvmAmd64Url = "https://github.com/jmooring/hvm/releases/download/v0.15.0/"
                            "hvm-windows-amd64.zip";
const QString hvmArm64Url = "https://github.com/jmooring/hvm/releases/download/v0.15.0/"
                            "hvm-windows-arm64.zip";
const QString pvmUrl = "https://github.com/hjbdev/pvm/releases/download/2.0.0/pvm.exe";
// The host is under the reserved .test domain, so it resolves only through the sandbox's served
// URLs.
const QString manifestUrl = "https://homepage.test/zv-cli-version.json";
const QString androidToolsUrl =
    "https://dl.google.com/android/repository/commandlinetools-win-11076708_latest.zip";
// The shell-path script writes this line above each block it appends. Tests count it to prove that
// a block is written once per file.
const QString marker = "# zv CLI (Olmuth)";

// Gives lowercase hex, the form the scripts take as a pinned digest, for example
// hvmInstallScript({digest, digest}).
QString sha256(const QByteArray &content)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// What cygpath -w makes of a sandbox folder, as the sandbox's stub writes it.
QString windowsForm(QString posixPath)
{
    // Example: "/tmp/s/AppData/Local/hvm" becomes "\tmp\s\AppData\Local\hvm". Only the separators
    // change, and no drive letter is added.
    return posixPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Collects the last argument of each recorded call, which for powershell.exe calls is the command
// text. value() returns an empty string for a call with no arguments instead of going out of
// range.
QStringList commandTexts(const QList<QStringList> &calls)
{
    QStringList texts;
    for (const QStringList &call : calls)
        texts << call.value(call.size() - 1);
    return texts;
}

// A sandbox with the Windows commands every install script expects.
struct Sandbox : ScriptSandbox
{
    // The machine string is what the uname stub reports. Tests pass other values, such as aarch64
    // or riscv64, to reach a script's architecture branches.
    explicit Sandbox(const QString &machine = "x86_64")
    {
        addCurl();
        addPowerShell();
        addCygpath();
        addUname(machine);
        addLoggingStub("taskkill", {}, 128);
    }
};

} // namespace

class InstallScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    // One row per built-in script. The Android bootstrap is prefixed with the refresh-path script,
    // the same way the Android tests run it.
    void everyBuiltInScriptPassesTheSyntaxCheck_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("refresh path") << windowsRefreshPathScript();
        QTest::newRow("FVM") << fvmInstallScript();
        QTest::newRow("nvm PATH") << nvmPathScript();
        QTest::newRow("Node.js") << nodeInstallScript();
        QTest::newRow("npm CLI") << npmCliInstallScript("@openai/codex");
        QTest::newRow("HVM") << hvmInstallScript();
        QTest::newRow("PVM") << pvmInstallScript();
        QTest::newRow("zv CLI install") << zvCliInstallScript(manifestUrl);
        QTest::newRow("zv CLI shell PATH") << zvCliShellPathScript();
        QTest::newRow("Android SDK")
            << windowsRefreshPathScript() + DeveloperMobileSetupScripts().androidSdkBootstrapScript();
    }

    // bash -n parses the script without running it. After that, every script must start by
    // defining _windows_posix_form and must call _windows_refresh_path on a line of its own.
    void everyBuiltInScriptPassesTheSyntaxCheck()
    {
        QFETCH(QString, script);
        QTemporaryDir folder;
        QFile file(folder.filePath("script.sh"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        QProcess bash;
        bash.setProcessChannelMode(QProcess::MergedChannels);
        bash.start("bash", {"-n", file.fileName()});
        // A 30-second limit makes a hung bash fail the test instead of blocking it. On failure,
        // the merged output holds bash's syntax message.
        QVERIFY(bash.waitForFinished(30000));
        QVERIFY2(bash.exitCode() == 0, bash.readAll().constData());
        QVERIFY(script.startsWith("_windows_posix_form()"));
        QVERIFY(script.contains("\n_windows_refresh_path\n"));
        // Each line is checked on its own, so the https-only flags must sit on the same line as
        // the curl call, including curl used as a fallback after ||.
        for (const QString &line : script.split('\n')) {
            if (line.trimmed().startsWith("curl ") || line.contains("|| curl "))
                QVERIFY2(line.contains("--proto '=https' --proto-redir '=https'"), qPrintable(line));
        }
    }

    // The .keep files create the fvm and pvm bin folders before the run. ProgramFiles is set to
    // D:\Apps, so its nvm and nodejs folders must appear in POSIX form as /d/Apps/....
    void refreshPathPutsTheToolFoldersFirst()
    {
        Sandbox sandbox;
        sandbox.writeFile(sandbox.userProfile() + "/fvm/default/bin/.keep", {});
        sandbox.writeFile(sandbox.home() + "/.pvm/bin/.keep", {});
        sandbox.setEnvironment("ProgramFiles", "D:\\Apps");
        // The appended printf and tr print PATH one entry per line, so lines() can be compared as
        // a list.
        const ScriptRun run =
            sandbox.run(windowsRefreshPathScript() + "printf '%s\\n' \"$PATH\" | tr ':' '\\n'\n");
        QCOMPARE(run.exitCode, 0);
        const QStringList path = run.lines();
        const QString local = sandbox.localAppData();
        const QStringList expectedStart{sandbox.appData() + "/npm", sandbox.appData() + "/nvm",
                                        sandbox.home() + "/.pvm/bin", local + "/zv-cli",
                                        local + "/hvm", local + "/Microsoft/WinGet/Links",
                                        local + "/Pub/Cache/bin", local + "/nvm", "/d/Apps/nvm",
                                        "/d/Apps/nodejs", sandbox.userProfile() + "/fvm/default/bin",
                                        "/c/Program Files/Git/usr/bin"};
        // Only the leading entries and the last one are pinned. The sandbox's own tools folder
        // must stay at the end, behind every prepended folder.
        QCOMPARE(path.mid(0, expectedStart.size()), expectedStart);
        QCOMPARE(path.last(), sandbox.path("tools"));
    }

    // Entries are compared whole. A prefix (hvm in hvm2) or a parent of another entry (hvm in
    // hvm\bin) is no match, while letter case and a trailing backslash on either side are ignored.
    // A missing Path becomes "folder;", and an empty folder writes nothing.
    void prependUserPathComparesWholeEntries_data()
    {
        QTest::addColumn<std::optional<QString>>("userPath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<std::optional<QString>>("expected"); // none: the Path is not written

        using Path = std::optional<QString>;
        QTest::newRow("a longer entry with the folder as prefix")
            << Path("C:\\x\\hvm2") << "C:\\x\\hvm" << Path("C:\\x\\hvm;C:\\x\\hvm2");
        QTest::newRow("the folder inside another entry")
            << Path("C:\\x\\hvm\\bin;D:\\y") << "C:\\x\\hvm" << Path("C:\\x\\hvm;C:\\x\\hvm\\bin;D:\\y");
        QTest::newRow("present in other letter case with a trailing backslash")
            << Path("D:\\y;C:\\X\\HVM\\") << "C:\\x\\hvm" << Path();
        QTest::newRow("the folder with a trailing backslash, present without")
            << Path("C:\\a;C:\\b") << "c:\\b\\" << Path();
        QTest::newRow("no user Path") << Path() << "C:\\a" << Path("C:\\a;");
        QTest::newRow("an empty folder changes nothing") << Path("C:\\a") << "" << Path();
    }

    void prependUserPathComparesWholeEntries()
    {
        QFETCH(std::optional<QString>, userPath);
        QFETCH(QString, folder);
        QFETCH(std::optional<QString>, expected);
        Sandbox sandbox;
        if (userPath)
            sandbox.setUserEnvironment("Path", *userPath);
        sandbox.setEnvironment("TEST_FOLDER", folder);
        const ScriptRun run = sandbox.run(windowsRefreshPathScript() +
                                          windowsUserEnvironmentFunctions() +
                                          "_windows_prepend_user_path \"$TEST_FOLDER\"\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // When no write is expected, the Path must equal what was set before, including nullopt
        // when the row set none.
        QCOMPARE(sandbox.userEnvironment("Path"), expected ? expected : userPath);
        // Counts the PowerShell command texts that contain SetEnvironmentVariable. A folder
        // already present must cause no write at all, not even a write of the same value.
        const int writes = commandTexts(sandbox.calls("powershell.exe"))
                               .filter("SetEnvironmentVariable")
                               .size();
        QCOMPARE(writes, expected ? 1 : 0);
    }

    // The profile folder holds an apostrophe, a space and an ampersand. The value must reach
    // Windows whole without being pasted into a PowerShell command text.
    void aFolderWithAnApostropheReachesPowerShellUnchanged()
    {
        Sandbox sandbox;
        const QString profile = sandbox.path("users/O'Brien & Co");
        const QString local = profile + "/AppData/Local";
        sandbox.writeFile(local + "/.keep", {});
        sandbox.setEnvironment("LOCALAPPDATA", local);
        sandbox.setUserEnvironment("Path", "C:\\Windows");
        sandbox.setEnvironment("SHELL", "/bin/bash");

        const ScriptRun run = sandbox.run(zvCliShellPathScript());

        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const QString folder = windowsForm(local + "/zv-cli");
        QCOMPARE(sandbox.userEnvironment("Path"), folder + ";C:\\Windows");
        // The commands are the same constant texts whatever the folder is.
        const QStringList texts = commandTexts(sandbox.calls("powershell.exe"));
        // The update makes exactly two PowerShell calls, and neither command text may hold any
        // part of the folder name.
        QCOMPARE(texts.size(), 2);
        for (const QString &text : texts)
            QVERIFY2(!text.contains("Brien"), qPrintable(text));
        // The value travels in the QUORREL_ENV_VALUE variable of the last PowerShell call instead.
        QCOMPARE(sandbox.powerShellEnvironments().last().value("QUORREL_ENV_VALUE"),
                 folder + ";C:\\Windows");
    }

    // An hvm.exe already in LOCALAPPDATA is only asked for its version. Nothing is downloaded, and
    // no PowerShell call writes the Path.
    void hvmAlreadyPresentDownloadsNothing()
    {
        Sandbox sandbox;
        sandbox.writeExecutable(sandbox.localAppData() + "/hvm/hvm.exe", "hvm",
                                "echo 'hvm v0.15.0'");
        const ScriptRun run = sandbox.run(hvmInstallScript());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines(), QStringList{"hvm v0.15.0"});
        QCOMPARE(sandbox.calls("hvm"), QList<QStringList>{{"version"}});
        QVERIFY(sandbox.calls("curl").isEmpty());
        QVERIFY(sandbox.calls("powershell.exe").isEmpty());
    }

    // The arm64 row places hvm.exe inside a subfolder, which the script must still find. "amd64"
    // from uname is taken as x86_64, since that row reaches the digest check after downloading.
    // riscv64 stops before any download, hence the empty URL.
    void hvmInstallChecksTheArchiveBeforeMovingIt_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("archivePath"); // where hvm.exe sits in the archive
        QTest::addColumn<bool>("pinnedDigest");   // the archive's digest is the pinned one
        QTest::addColumn<QString>("url");         // empty: nothing is downloaded
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // a line the output holds

        QTest::newRow("amd64") << "x86_64" << "hvm.exe" << true << hvmAmd64Url << 0
                               << "hvm v0.15.0";
        QTest::newRow("arm64, hvm.exe below a folder")
            << "aarch64" << "hvm-windows-arm64/hvm.exe" << true << hvmArm64Url << 0
            << "hvm v0.15.0";
        QTest::newRow("a digest that is not the pinned one")
            << "amd64" << "hvm.exe" << false << hvmAmd64Url << 1 << "Prüfsumme von hvm-windows-amd64.zip stimmt nicht";
        QTest::newRow("no hvm.exe in the archive")
            << "x86_64" << "README.md" << true << hvmAmd64Url << 1
            << "hvm.exe nicht im Archiv gefunden";
        QTest::newRow("another architecture") << "riscv64" << "hvm.exe" << true << QString() << 1
                                              << "Nicht unterstützte Architektur: riscv64";
    }

    // The same archive is served at both addresses. Only curl's last argument shows which
    // architecture branch picked the URL.
    void hvmInstallChecksTheArchiveBeforeMovingIt()
    {
        QFETCH(QString, machine);
        QFETCH(QString, archivePath);
        QFETCH(bool, pinnedDigest);
        QFETCH(QString, url);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        Sandbox sandbox(machine);
        const QByteArray archive =
            sandbox.zipArchive({{archivePath, sandbox.stubScript("hvm", "echo 'hvm v0.15.0'")}});
        sandbox.serveUrl(hvmAmd64Url, archive);
        sandbox.serveUrl(hvmArm64Url, archive);
        // Both digest slots get the same value, so the result does not depend on which slot the
        // script reads. A mismatch uses the hash of unrelated bytes.
        const QString digest = pinnedDigest ? sha256(archive) : sha256("another archive");

        const ScriptRun run = sandbox.run(hvmInstallScript({digest, digest}));

        QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
        QVERIFY2(run.output.contains(line), qPrintable(run.output));
        QCOMPARE(sandbox.calls("curl").size(), url.isEmpty() ? 0 : 1);
        if (!url.isEmpty())
            QCOMPARE(sandbox.calls("curl").first().last(), url);
        const QString hvmDir = sandbox.localAppData() + "/hvm";
        // On any failure, nothing is moved into the hvm folder, the Path stays unset and hvm is
        // never run. On success the Path is "folder;" because it started unset.
        QCOMPARE(sandbox.exists(hvmDir + "/hvm.exe"), exitCode == 0);
        QCOMPARE(sandbox.userEnvironment("Path"),
                 exitCode == 0 ? std::optional<QString>(windowsForm(hvmDir) + ";") : std::nullopt);
        QCOMPARE(sandbox.calls("hvm").size(), exitCode == 0 ? 1 : 0);
        // In every row, the script must leave its temporary folder empty, whether it succeeded or
        // failed.
        QCOMPARE(QDir(sandbox.temporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // The scripts run with their default arguments, so the built-in pinned digests apply. The
    // served bytes are a tiny zip that cannot match them.
    void thePinnedDigestsRefuseAnyOtherFile_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("url");
        QTest::newRow("HVM") << hvmInstallScript() << hvmAmd64Url;
        QTest::newRow("PVM") << pvmInstallScript() << pvmUrl;
    }

    void thePinnedDigestsRefuseAnyOtherFile()
    {
        QFETCH(QString, script);
        QFETCH(QString, url);
        Sandbox sandbox;
        // Both scripts must reject the forged download, and neither executable may appear.
        sandbox.serveUrl(url, sandbox.zipArchive({{"hvm.exe", "forged"}}));
        const ScriptRun run = sandbox.run(script);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains("stimmt nicht"), qPrintable(run.output));
        QVERIFY(!sandbox.exists(sandbox.localAppData() + "/hvm/hvm.exe"));
        QVERIFY(!sandbox.exists(sandbox.userProfile() + "/.pvm/bin/pvm.exe"));
    }

    // The already-present row passes a wrong digest yet succeeds with no download, which shows the
    // digest is checked only for a downloaded file. arm64 is refused before any download.
    void pvmInstall_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("pinnedDigest");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("downloads");

        QTest::newRow("x64") << "x86_64" << false << true << 0 << "PVM 2.0.0 bereit" << 1;
        QTest::newRow("already present") << "x86_64" << true << false << 0 << "PVM 2.0.0 bereit"
                                         << 0;
        QTest::newRow("a digest that is not the pinned one")
            << "amd64" << false << false << 1 << "Prüfsumme von pvm.exe stimmt nicht" << 1;
        QTest::newRow("arm64") << "aarch64" << false << true << 1
                               << "PVM unterstützt nur x64 Windows (gefunden: aarch64)" << 0;
    }

    void pvmInstall()
    {
        QFETCH(QString, machine);
        QFETCH(bool, present);
        QFETCH(bool, pinnedDigest);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(int, downloads);
        Sandbox sandbox(machine);
        const QString bin = sandbox.userProfile() + "/.pvm/bin";
        // When run, the stub prints "pvm usage". The script runs pvm help, but that text must not
        // reach the run's output.
        const QByteArray executable = sandbox.stubScript("pvm", "echo 'pvm usage'");
        if (present)
            sandbox.writeFile(bin + "/pvm.exe", executable, true);
        sandbox.serveUrl(pvmUrl, executable);
        const QString digest = pinnedDigest ? sha256(executable) : sha256("other");

        const ScriptRun run = sandbox.run(pvmInstallScript({digest, {}}));

        QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
        // Accepts the text either as a whole line or inside a longer line of output.
        QVERIFY2(run.lines().contains(line) || run.output.contains(line), qPrintable(run.output));
        QVERIFY(!run.output.contains("pvm usage"));
        QCOMPARE(sandbox.calls("curl").size(), downloads);
        QCOMPARE(sandbox.exists(bin + "/pvm.exe"), exitCode == 0);
        QCOMPARE(sandbox.calls("pvm"), exitCode == 0 ? QList<QStringList>{{"help"}}
                                                     : QList<QStringList>());
    }

    // The fields are later joined with CRLF as the PowerShell stub's answer, so the script must
    // strip carriage returns. A label of blanks counts as empty. With the latest address, the
    // version and build fill the folder, so 1.4.0 and 12 give .../1.4.0-12/trelvix.exe.
    void zvInstall_data()
    {
        // The manifest's fields as the PowerShell reader prints them: label, version, build,
        // address, sha256.
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("downloadUrl"); // the address curl is asked for, if any
        QTest::addColumn<int>("curlFailure");     // 0: the download is served
        QTest::addColumn<bool>("moveLocked");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");

        const QString latest = "https://downloads.test/zv/latest/trelvix.exe";
        const QString labelled = "https://downloads.test/zv/2.0.0/trelvix.exe";
        QTest::newRow("a plain address")
            << QStringList{"2.0.0", "2.0.0", "5", labelled, ""} << labelled << 0 << false << 0
            << "Lade Trelvix CLI von " + labelled + " ...";
        QTest::newRow("latest, blank label: version and build")
            << QStringList{"  ", "1.4.0", "12", latest, ""}
            << "https://downloads.test/zv/1.4.0-12/trelvix.exe" << 0 << false << 0
            << "https://downloads.test/zv/1.4.0-12/trelvix.exe";
        // __DIGEST__ is replaced by the new executable's hash before the run. An empty digest
        // field skips the check, as the other successful rows show, while 64 zeros must fail.
        QTest::newRow("the digest named by the manifest matches")
            << QStringList{"2.0.0", "", "", labelled, "__DIGEST__"} << labelled << 0 << false << 0
            << "zv CLI PATH in ";
        QTest::newRow("the digest named by the manifest differs")
            << QStringList{"2.0.0", "", "", labelled, QString(64, '0')} << labelled << 0 << false
            << 1 << "Prüfsumme von trelvix.exe.new stimmt nicht";
        // Without an address, or with a plain http one, the script stops after the manifest, so
        // downloadUrl is empty and no second curl call is expected.
        QTest::newRow("no address") << QStringList{"2.0.0", "2.0.0", "5", "", ""} << QString() << 0
                                    << false << 1 << "Download-URL für windows_amd64 nicht gefunden.";
        QTest::newRow("an address without https")
            << QStringList{"2.0.0", "", "", "http://downloads.test/trelvix.exe", ""} << QString()
            << 0 << false << 1 << "Die Download-Adresse ist keine https-Adresse: http://downloads.test/trelvix.exe";
        // curl's exit code 23 is passed through as the script's exit code, together with a hint
        // that the file may be locked.
        QTest::newRow("curl 23") << QStringList{"2.0.0", "", "", labelled, ""} << labelled << 23
                                 << false << 23
                                 << "Download fehlgeschlagen (curl 23): trelvix.exe ist möglicherweise gesperrt (laufende Instanz, Antivirus oder OneDrive).";
        // The failed move of trelvix.exe.new stands for a locked executable and must leave the old
        // one in place.
        QTest::newRow("a locked trelvix.exe")
            << QStringList{"2.0.0", "", "", labelled, ""} << labelled << 0 << true << 1
            << "trelvix.exe konnte nicht ersetzt werden (Datei gesperrt?).";
    }

    void zvInstall()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, downloadUrl);
        QFETCH(int, curlFailure);
        QFETCH(bool, moveLocked);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        Sandbox sandbox;
        sandbox.setEnvironment("SHELL", "/bin/zsh");
        const QString folder = sandbox.localAppData() + "/zv-cli";
        // The folder starts with an old executable and three leftover files. A success must remove
        // the leftovers, and any failure must leave the old executable byte for byte.
        const QByteArray oldExecutable = sandbox.stubScript("old", "echo 'trelvix 1.0.0'");
        const QByteArray newExecutable = sandbox.stubScript("trelvix", "echo 'trelvix 2.0.0'");
        sandbox.writeFile(folder + "/trelvix.exe", oldExecutable, true);
        sandbox.writeFile(folder + "/trelvix.exe.old", "older");
        sandbox.writeFile(folder + "/tq.exe", "legacy");
        sandbox.writeFile(folder + "/tq.exe.old", "legacy");
        sandbox.serveUrl(manifestUrl, "{}");
        if (curlFailure != 0)
            sandbox.failUrl(downloadUrl, curlFailure);
        else if (!downloadUrl.isEmpty())
            sandbox.serveUrl(downloadUrl, newExecutable);
        if (moveLocked)
            sandbox.failMovesFrom("trelvix.exe.new");
        fields.replaceInStrings("__DIGEST__", sha256(newExecutable));
        // Whatever PowerShell command runs, the stub answers with these lines as the manifest
        // reader's output. The served manifest body "{}" therefore does not matter.
        sandbox.setPowerShellAnswer((fields.join("\r\n") + "\r\n").toUtf8());

        const ScriptRun run = sandbox.run(zvCliInstallScript(manifestUrl));

        QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
        QVERIFY2(run.output.contains(line), qPrintable(run.output));
        QList<QStringList> curlCalls = sandbox.calls("curl");
        QVERIFY(!curlCalls.isEmpty());
        // The first curl call always fetches the manifest, and at most one more fetches the
        // executable.
        QCOMPARE(curlCalls.takeFirst().last(), manifestUrl);
        QCOMPARE(curlCalls.size(), downloadUrl.isEmpty() ? 0 : 1);
        if (!downloadUrl.isEmpty()) {
            QCOMPARE(curlCalls.first().last(), downloadUrl);
            // The recorded call holds the arguments split apart, so the quotes of the script line
            // are gone here.
            QVERIFY(curlCalls.first().join(' ').contains("--proto =https --proto-redir =https"));
        }
        // The manifest's path reaches PowerShell in a variable.
        const QString manifestVariable =
            sandbox.powerShellEnvironments().first().value("ZV_CLI_MANIFEST");
        QVERIFY2(manifestVariable.endsWith("\\manifest.json"), qPrintable(manifestVariable));
        // The manifest path must not appear in the first PowerShell command text.
        QVERIFY(!commandTexts(sandbox.calls("powershell.exe")).first().contains(manifestVariable));

        const bool installed = exitCode == 0;
        QCOMPARE(sandbox.readFile(folder + "/trelvix.exe"),
                 installed ? newExecutable : oldExecutable);
        // zv.exe exists only after a success, and it is a copy of the new executable.
        QCOMPARE(sandbox.exists(folder + "/zv.exe"), installed);
        if (installed) {
            QCOMPARE(sandbox.readFile(folder + "/zv.exe"), newExecutable);
            for (const char *leftover : {"trelvix.exe.old", "tq.exe", "tq.exe.old"})
                QVERIFY2(!sandbox.exists(folder + "/" + leftover), leftover);
            QCOMPARE(sandbox.calls("trelvix"),
                     (QList<QStringList>{{"--version"}, {"agent", "install"}}));
            QCOMPARE(sandbox.userEnvironment("Path"), windowsForm(folder) + ";");
            QVERIFY(QString::fromUtf8(sandbox.readFile(sandbox.home() + "/.zshrc")).contains(marker));
            // taskkill runs three times, and the first call force-kills trelvix.exe by image name.
            // The double slashes keep Git Bash from treating /F and /IM as paths.
            QCOMPARE(sandbox.calls("taskkill").size(), 3);
            QCOMPARE(sandbox.calls("taskkill").first(), (QStringList{"//F", "//IM", "trelvix.exe"}));
        } else {
            QVERIFY(sandbox.calls("trelvix").isEmpty());
            QVERIFY(sandbox.calls("old").isEmpty());
            QCOMPARE(sandbox.userEnvironment("Path"), std::nullopt);
        }
        QCOMPARE(QDir(sandbox.temporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // An http manifest address is refused before curl is called at all.
    void zvInstallRefusesAManifestAddressWithoutHttps()
    {
        Sandbox sandbox;
        sandbox.serveUrl("http://homepage.test/zv.json", "{}");
        const ScriptRun run = sandbox.run(zvCliInstallScript("http://homepage.test/zv.json"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.output.contains("Die Manifest-Adresse ist keine https-Adresse"));
        QVERIFY(sandbox.calls("curl").isEmpty());
    }

    // The shell is chosen from the last part of SHELL. zsh-5.9 counts as zsh, an uppercase
    // PWSH.EXE on a Windows path counts as PowerShell, and ksh and dash fall back to ~/.profile.
    // bash writes two files.
    void zvShellPathWritesTheFilesOfTheShellKind_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("line");

        QTest::newRow("bash") << "/usr/bin/bash"
                              << "Standard-Shell: bash — trage zv CLI in ~/.bash_profile und ~/.bashrc ein";
        QTest::newRow("zsh") << "/bin/zsh" << "Standard-Shell: zsh — trage zv CLI in ~/.zshrc ein";
        QTest::newRow("a zsh with a version") << "/opt/zsh-5.9"
                                              << "Standard-Shell: zsh — trage zv CLI in ~/.zshrc ein";
        QTest::newRow("fish") << "/usr/bin/fish"
                              << "Standard-Shell: fish — trage zv CLI in config.fish ein";
        QTest::newRow("pwsh on Windows") << "C:\\Program Files\\PowerShell\\7\\PWSH.EXE"
                                         << "Standard-Shell: PowerShell — trage zv CLI in profile.ps1 ein";
        QTest::newRow("ksh") << "/bin/ksh" << "Standard-Shell: ksh — trage zv CLI in ~/.profile ein";
        QTest::newRow("dash") << "/bin/dash"
                              << "Standard-Shell: dash — trage zv CLI in ~/.profile ein";
    }

    // Every file under home is listed and compared with asdfShellRcAbsolutePaths for the detected
    // shell. This keeps the files the script writes equal to the files the inventory check reads.
    void zvShellPathWritesTheFilesOfTheShellKind()
    {
        QFETCH(QString, shell);
        QFETCH(QString, line);
        Sandbox sandbox;
        sandbox.setEnvironment("SHELL", shell);

        const ScriptRun first = sandbox.run(zvCliShellPathScript());
        QVERIFY2(first.exitCode == 0, qPrintable(first.output));
        QCOMPARE(first.lines().first(), line);

        // The inventory's check looks at exactly the files written, and finds the entry.
        const QStringList expectedFiles = asdfShellRcAbsolutePaths(
            sandbox.home(), detectAsdfManagedShell(shell), ExecutableSearchRules::Posix);
        QStringList written;
        QDirIterator files(sandbox.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            written << files.next();
        written.sort();
        QStringList expectedSorted = expectedFiles;
        expectedSorted.sort();
        QCOMPARE(written, expectedSorted);
        QMap<QString, QByteArray> contents;
        for (const QString &file : expectedFiles) {
            contents.insert(file, sandbox.readFile(file));
            // Each written file must pass zvCliPathIsConfigured and hold the marker exactly once.
            QVERIFY(zvCliPathIsConfigured(QString::fromUtf8(contents.value(file))));
            QVERIFY(first.lines().contains("zv CLI PATH in " + file + " eingetragen"));
            QCOMPARE(QString::fromUtf8(contents.value(file)).count(marker), 1);
        }

        // A second run appends nothing.
        const ScriptRun second = sandbox.run(zvCliShellPathScript());
        QCOMPARE(second.exitCode, 0);
        for (const QString &file : expectedFiles) {
            QCOMPARE(sandbox.readFile(file), contents.value(file));
            QVERIFY(second.lines().contains("zv CLI PATH bereits in " + file));
        }
        // After two runs the user Path holds the folder once, because the second run finds the
        // whole entry already present.
        QCOMPARE(sandbox.userEnvironment("Path"),
                 windowsForm(sandbox.localAppData() + "/zv-cli") + ";");
    }

    // Three shells run in one sandbox, and each run writes its own file. fish guards with
    // contains, bash prefixes PATH, and PowerShell uses the Windows form of the folder with the
    // platform's path separator.
    void zvShellPathBlocksPutTheFolderFirst()
    {
        Sandbox sandbox;
        const QString folder = sandbox.localAppData() + "/zv-cli";
        sandbox.setEnvironment("SHELL", "/usr/bin/fish");
        QCOMPARE(sandbox.run(zvCliShellPathScript()).exitCode, 0);
        sandbox.setEnvironment("SHELL", "/bin/bash");
        QCOMPARE(sandbox.run(zvCliShellPathScript()).exitCode, 0);
        sandbox.setEnvironment("SHELL", "pwsh");
        QCOMPARE(sandbox.run(zvCliShellPathScript()).exitCode, 0);

        QCOMPARE(sandbox.readFile(sandbox.home() + "/.config/fish/config.fish"),
                 ("\n" + marker + "\nif not contains \"" + folder + "\" $PATH\n"
                  "    set -gx --prepend PATH \"" + folder + "\"\nend\n\n").toUtf8());
        QCOMPARE(sandbox.readFile(sandbox.home() + "/.bashrc"),
                 ("\n" + marker + "\nexport PATH=\"" + folder + ":$PATH\"\n\n").toUtf8());
        QCOMPARE(sandbox.readFile(sandbox.home() + "/.config/powershell/profile.ps1"),
                 ("\n" + marker + "\n$zvCliDir = '" + windowsForm(folder) +
                  "'\n$env:PATH = \"$zvCliDir\" + [System.IO.Path]::PathSeparator + $env:PATH\n\n")
                     .toUtf8());
        // Read by bash, the POSIX block puts the folder first.
        const ScriptRun bash = sandbox.run("PATH=/usr/bin\nsource \"$HOME/.bashrc\"\necho \"$PATH\"\n");
        QCOMPARE(bash.lines().last(), folder + ":/usr/bin");
    }

    // A line naming the folder in backslash or slash form, or the older marker line, counts as
    // already configured.
    void zvShellPathLeavesAFileNamingTheFolderAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("backslash form") << QByteArray("set PATH=C:\\Users\\dev\\zv-cli;%PATH%\n");
        QTest::newRow("slash form") << QByteArray("export PATH=/c/tools/zv-cli:$PATH\n");
        QTest::newRow("legacy marker") << QByteArray("# added by Olmuth local client\n");
    }

    // Each file is checked on its own. .bashrc stays untouched while .bash_profile still gets the
    // block.
    void zvShellPathLeavesAFileNamingTheFolderAlone()
    {
        QFETCH(QByteArray, content);
        Sandbox sandbox;
        sandbox.setEnvironment("SHELL", "/bin/bash");
        const QString bashrc = sandbox.home() + "/.bashrc";
        sandbox.writeFile(bashrc, content);
        const ScriptRun run = sandbox.run(zvCliShellPathScript());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(sandbox.readFile(bashrc), content);
        QVERIFY(run.lines().contains("zv CLI PATH bereits in " + bashrc));
        QVERIFY(QString::fromUtf8(sandbox.readFile(sandbox.home() + "/.bash_profile")).contains(marker));
    }

    // Once uname reports Linux, the block points at $HOME/.local/bin instead of the LOCALAPPDATA
    // zv-cli folder.
    void zvShellPathOutsideGitBashUsesTheLocalBinFolder()
    {
        Sandbox sandbox;
        sandbox.addUname("x86_64", "Linux");
        sandbox.setEnvironment("SHELL", "/bin/zsh");
        const ScriptRun run = sandbox.run(zvCliShellPathScript());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(sandbox.readFile(sandbox.home() + "/.zshrc"),
                 ("\n" + marker + "\nexport PATH=\"" + sandbox.home() + "/.local/bin:$PATH\"\n\n")
                     .toUtf8());
    }

    // The uname machine maps to an ABI: x86_64 gives x86_64, aarch64 and arm64 give arm64-v8a, and
    // anything else gives x86_64 with a warning.
    void androidSdkBootstrap_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("abi");
        QTest::addColumn<bool>("avdExists");
        QTest::newRow("x86_64") << "x86_64" << "x86_64" << false;
        QTest::newRow("arm64") << "aarch64" << "arm64-v8a" << false;
        QTest::newRow("arm64, AVD present") << "arm64" << "arm64-v8a" << true;
        QTest::newRow("an unknown machine") << "riscv64" << "x86_64" << false;
    }

    void androidSdkBootstrap()
    {
        QFETCH(QString, machine);
        QFETCH(QString, abi);
        QFETCH(bool, avdExists);
        Sandbox sandbox(machine);
        // These variables are unset so that Java comes from the stub on PATH and the SDK goes to
        // LOCALAPPDATA/Android/Sdk.
        sandbox.unsetEnvironment("JAVA_HOME");
        sandbox.unsetEnvironment("ANDROID_HOME");
        sandbox.unsetEnvironment("ANDROID_SDK_ROOT");
        sandbox.addLoggingStub("java", "openjdk 17\n");
        const QString sdk = sandbox.localAppData() + "/Android/Sdk";
        const QByteArray archive = sandbox.zipArchive(
            {{"cmdline-tools/bin/sdkmanager", sandbox.stubScript("sdkmanager", "echo installed")},
             {"cmdline-tools/bin/avdmanager", sandbox.stubScript("avdmanager", "cat > /dev/null")},
             {"cmdline-tools/NOTICE.txt", "notice"}});
        sandbox.serveUrl(androidToolsUrl, archive);
        // The emulator stub lists AVDs with CRLF line ends. The script must strip the \r to
        // recognize platform_api_35_pixel.
        sandbox.writeExecutable(sdk + "/emulator/emulator", "emulator",
                                avdExists ? "printf 'other\\r\\nplatform_api_35_pixel\\r\\n'"
                                          : "printf 'other\\r\\n'");
        sandbox.writeExecutable(sdk + "/platform-tools/adb.exe", "adb",
                                "echo 'Android Debug Bridge version 1.0.41'");
        sandbox.setUserEnvironment("Path", "C:\\Windows");

        const ScriptRun run = sandbox.run(
            windowsRefreshPathScript() +
            DeveloperMobileSetupScripts(sha256(archive)).androidSdkBootstrapScript());

        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(run.output.contains("Unbekannte Architektur, verwende x86_64"),
                 machine == "riscv64");
        QCOMPARE(run.lines().last(), "Android Debug Bridge version 1.0.41");
        QVERIFY(run.lines().contains("Android SDK bereit unter " + sdk));
        const QString image = "system-images;android-35;google_apis;" + abi;
        QStringList expectedPackages{"--install"};
        // Each package line, such as `  "platform-tools" \`, is trimmed, loses its backslash, is
        // trimmed again and loses its quotes, which gives platform-tools. The system image is
        // appended, and all of it must be one sdkmanager call.
        for (QString packageLine : DeveloperMobileSetupScripts::androidSdkPackagesScript().split('\n'))
            expectedPackages << packageLine.trimmed().chopped(1).trimmed().mid(1).chopped(1);
        expectedPackages << image;
        QCOMPARE(sandbox.calls("sdkmanager"), QList<QStringList>{expectedPackages});
        // The archive's cmdline-tools folder must end up as cmdline-tools/latest.
        QVERIFY(sandbox.exists(sdk + "/cmdline-tools/latest/bin/sdkmanager"));
        QVERIFY(sandbox.exists(sdk + "/cmdline-tools/latest/NOTICE.txt"));
        if (avdExists) {
            QVERIFY(run.lines().contains("AVD platform_api_35_pixel existiert bereits"));
            QVERIFY(sandbox.calls("avdmanager").isEmpty());
        } else {
            QVERIFY(run.lines().contains("Erstelle Android-Emulator platform_api_35_pixel..."));
            QCOMPARE(sandbox.calls("avdmanager"),
                     (QList<QStringList>{{"create", "avd", "-n", "platform_api_35_pixel", "-k",
                                          image, "-d", "pixel"}}));
        }
        const QString sdkWindows = windowsForm(sdk);
        QCOMPARE(sandbox.userEnvironment("ANDROID_HOME"), sdkWindows);
        QCOMPARE(sandbox.userEnvironment("ANDROID_SDK_ROOT"), sdkWindows);
        // The three SDK folders are prepended in this order, ahead of the existing Path.
        QCOMPARE(sandbox.userEnvironment("Path"),
                 sdkWindows + "\\cmdline-tools\\latest\\bin;" + sdkWindows + "\\platform-tools;" +
                     sdkWindows + "\\emulator;C:\\Windows");
        QCOMPARE(QDir(sandbox.temporaryFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // Both rows stop with exit code 1 before sdkmanager runs or any user variable is written.
    // Missing Java stops even before the download.
    void androidSdkBootstrapStopsEarly_data()
    {
        QTest::addColumn<bool>("java");
        QTest::addColumn<bool>("pinnedDigest");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("downloads");
        QTest::newRow("no Java")
            << false << true
            << "Kein Java gefunden. Das Android SDK braucht ein JDK. Android Studio bringt eines mit."
            << 0;
        QTest::newRow("an archive that is not the pinned one")
            << true << false << "Prüfsumme von cmdline-tools.zip stimmt nicht" << 1;
    }

    void androidSdkBootstrapStopsEarly()
    {
        QFETCH(bool, java);
        QFETCH(bool, pinnedDigest);
        QFETCH(QString, line);
        QFETCH(int, downloads);
        Sandbox sandbox;
        if (java)
            sandbox.addLoggingStub("java");
        const QByteArray archive = sandbox.zipArchive(
            {{"cmdline-tools/bin/sdkmanager", sandbox.stubScript("sdkmanager")}});
        sandbox.serveUrl(androidToolsUrl, archive);
        const QString digest = pinnedDigest ? sha256(archive) : sha256("other");

        const ScriptRun run = sandbox.run(windowsRefreshPathScript() +
                                          DeveloperMobileSetupScripts(digest).androidSdkBootstrapScript());

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(line), qPrintable(run.output));
        QCOMPARE(sandbox.calls("curl").size(), downloads);
        const QString sdk = sandbox.localAppData() + "/Android/Sdk";
        QVERIFY(!sandbox.exists(sdk + "/cmdline-tools/latest"));
        QVERIFY(sandbox.calls("sdkmanager").isEmpty());
        QVERIFY(sandbox.calls("powershell.exe").isEmpty());
    }

    void nvmPathScriptSetsTheUserVariables()
    {
        Sandbox sandbox;
        const QString nvmHome = sandbox.appData() + "/nvm";
        sandbox.writeExecutable(nvmHome + "/nvm.exe", "nvm");
        // The settings file uses CRLF, and the PATH value has spaces around it. NVM_SYMLINK must
        // receive the trimmed value.
        sandbox.writeFile(nvmHome + "/settings.txt",
                          "root: C:\\Users\\dev\\AppData\\Roaming\\nvm\r\nPATH:  C:\\nvm4w\\nodejs \r\n");
        sandbox.setUserEnvironment("Path", "C:\\Windows");

        const ScriptRun first = sandbox.run(nvmPathScript());
        QVERIFY2(first.exitCode == 0, qPrintable(first.output));
        QCOMPARE(sandbox.userEnvironment("NVM_HOME"), windowsForm(nvmHome));
        QCOMPARE(sandbox.userEnvironment("NVM_SYMLINK"), "C:\\nvm4w\\nodejs");
        // The expected order is npm, the symlink, the nvm home, then the old Path. A second run
        // must leave this value unchanged.
        const QString path = windowsForm(sandbox.appData() + "/npm") + ";C:\\nvm4w\\nodejs;" +
                             windowsForm(nvmHome) + ";C:\\Windows";
        QCOMPARE(sandbox.userEnvironment("Path"), path);

        QCOMPARE(sandbox.run(nvmPathScript()).exitCode, 0);
        QCOMPARE(sandbox.userEnvironment("Path"), path);
    }

    // Without nvm.exe the script fails with exit code 1 before any PowerShell call.
    void nvmPathScriptWithoutNvmFails()
    {
        Sandbox sandbox;
        const ScriptRun run = sandbox.run(nvmPathScript());
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.lines().contains(
            "nvm-windows nicht gefunden. Bitte Terminal neu starten oder NVM erneut installieren."));
        QVERIFY(sandbox.calls("powershell.exe").isEmpty());
    }

    // nvm must be asked to install and then to use 22.14.0. The last two output lines are the
    // versions printed by the node and npm stubs.
    void nodeScriptInstallsAndUsesThePinnedVersion()
    {
        Sandbox sandbox;
        const QString nvmHome = sandbox.appData() + "/nvm";
        sandbox.writeExecutable(nvmHome + "/nvm.exe", "nvm");
        sandbox.writeExecutable(nvmHome + "/v22.14.0/node.exe", "node", "echo v22.14.0");
        sandbox.writeExecutable(nvmHome + "/v22.14.0/npm.cmd", "npm", "echo 10.9.2");
        const ScriptRun run = sandbox.run(nodeInstallScript());
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(sandbox.calls("nvm"),
                 (QList<QStringList>{{"install", "22.14.0"}, {"use", "22.14.0"}}));
        QCOMPARE(run.lines().mid(run.lines().size() - 2), (QStringList{"v22.14.0", "10.9.2"}));
        QCOMPARE(sandbox.userEnvironment("NVM_HOME"), windowsForm(nvmHome));
    }

    // The npm stub echoes MSYS2_ARG_CONV_EXCL, which must be "*" so that Git Bash passes npm's
    // arguments unconverted. npm's install exit code is passed through, and a missing node or npm
    // gives 127.
    void npmScript_data()
    {
        QTest::addColumn<bool>("node");
        QTest::addColumn<bool>("npm");
        QTest::addColumn<int>("npmInstallExit");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");

        QTest::newRow("installed") << true << true << 0 << 0 << "conv=*";
        QTest::newRow("npm install fails") << true << true << 3 << 3 << "conv=*";
        QTest::newRow("no Node.js 22.14.0") << false << true << 0 << 127
                                            << "Node.js 22.14.0 konnte nicht aktiviert werden";
        QTest::newRow("no npm") << true << false << 0 << 127 << "npm nicht im PATH";
    }

    void npmScript()
    {
        QFETCH(bool, node);
        QFETCH(bool, npm);
        QFETCH(int, npmInstallExit);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        Sandbox sandbox;
        const QString versionFolder = sandbox.appData() + "/nvm/v22.14.0";
        sandbox.writeExecutable(sandbox.appData() + "/nvm/nvm.exe", "nvm");
        if (node)
            sandbox.writeExecutable(versionFolder + "/node.exe", "node", "echo v22.14.0");
        else
            sandbox.writeFile(versionFolder + "/.keep", {});
        if (npm)
            sandbox.writeExecutable(versionFolder + "/npm.cmd", "npm",
                                    "echo \"conv=$MSYS2_ARG_CONV_EXCL\"\n"
                                    "[ \"$1\" = install ] && exit " +
                                        QString::number(npmInstallExit) + "\nexit 0");

        const ScriptRun run = sandbox.run(npmCliInstallScript("@openai/codex"));

        QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
        QVERIFY2(run.lines().contains(line), qPrintable(run.output));
        const bool installs = node && npm;
        QCOMPARE(sandbox.calls("npm").contains(QStringList{"install", "-g", "@openai/codex"}),
                 installs);
    }

    // Dart is placed only under the WinGet Packages folder. fvm's exit code decides the result,
    // and without Dart a message is printed while fvm --version still runs.
    void fvmScript_data()
    {
        QTest::addColumn<bool>("dart");
        QTest::addColumn<int>("fvmExit");
        QTest::newRow("Dart in a WinGet package folder") << true << 0;
        QTest::newRow("fvm fails") << true << 4;
        QTest::newRow("no Dart: fvm's code all the same") << false << 0;
    }

    void fvmScript()
    {
        QFETCH(bool, dart);
        QFETCH(int, fvmExit);
        Sandbox sandbox;
        if (dart)
            sandbox.writeExecutable(sandbox.localAppData() +
                                        "/Microsoft/WinGet/Packages/Google.DartSDK_x/dart-sdk/bin/dart",
                                    "dart");
        sandbox.addStub("fvm", "exit " + QString::number(fvmExit));
        const ScriptRun run = sandbox.run(fvmInstallScript());
        QCOMPARE(run.exitCode, fvmExit);
        const QList<QStringList> dartCalls =
            dart ? QList<QStringList>{{"pub", "global", "activate", "fvm"}} : QList<QStringList>();
        QCOMPARE(sandbox.calls("dart"), dartCalls);
        QCOMPARE(run.lines().contains("Dart SDK nicht im PATH gefunden. Bitte Terminal neu starten "
                                      "oder Dart manuell installieren."),
                 !dart);
        QCOMPARE(sandbox.calls("fvm"), QList<QStringList>{{"--version"}});
    }

    // The package list has 13 lines, each a quoted name followed by a backslash continuation. The
    // pinned NDK sits at index 10.
    void androidPackagesAreScriptLines()
    {
        const QStringList lines = DeveloperMobileSetupScripts::androidSdkPackagesScript().split('\n');
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.first(), "  \"platform-tools\" \\");
        QCOMPARE(lines.at(10), "  \"ndk;27.0.12077973\" \\");
        QCOMPARE(lines.last(), "  \"emulator\" \\");
    }
};

QTEST_GUILESS_MAIN(InstallScriptsTest)
#include "tst_install_scripts.moc"
