/*
 * Checks the Windows helpers that find executables: picking one path from lookup output by
 * per-tool preference, parsing that output, deriving base folders from environment variables with
 * fallbacks, listing known install candidates, and building PowerShell lookup scripts. The pickers
 * and script builders are pure functions fed literal data. Candidate listings use
 * WindowsTestComputer, whose in-memory environment and file system supply the home folder and
 * installed folders. Candidate lists are compared by position, so their order is part of what is
 * checked.
 */
#include "workspace/executable_candidates.h"
#include "workspace/powershell_scripts.h"

#include "core/platform/environment.h"
#include "support/windows_test_computer.h"

#include <QTest>

using namespace quorrel::workspace;
using quorrel::core::MemoryEnvironment;
using quorrel::test::WindowsTestComputer;

class ExecutableCandidatesTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a tool key, lookup lines in printed order, and the single path expected; the
    // rows record the preference order per key.
    void picksWhereLine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");

        // The .cmd file wins even though it is printed second.
        QTest::newRow("cursor: .cmd beats the bare launcher")
            << "cursor"
            << QStringList{"C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\cursor",
                           "C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\cursor.cmd"}
            << "C:\\Users\\dev\\AppData\\Local\\Programs\\cursor\\cursor.cmd";
        // As the row names state, lower scores win; here the .cmd file still beats a launcher
        // whose folder name, not file name, has a dot.
        QTest::newRow("cursor: a bare launcher below a dotted folder scores 50, .cmd still wins")
            << "cursor" << QStringList{"C:\\tools.d\\cursor", "C:\\bin\\cursor.cmd"}
            << "C:\\bin\\cursor.cmd";
        // The extensionless launcher is ranked below a file with an unlisted extension.
        QTest::newRow("cursor: the bare launcher (100) loses to an unknown file (50)")
            << "cursor" << QStringList{"C:\\bin\\cursor", "C:\\bin\\cursor.ps1"}
            << "C:\\bin\\cursor.ps1";
        // For this key a .cmd is preferred over an .exe in a package-manager link folder.
        QTest::newRow("claude: .cmd beats a WinGet link .exe")
            << "claude"
            << QStringList{"C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Links\\claude.exe",
                           "C:\\Users\\dev\\AppData\\Roaming\\npm\\claude.cmd"}
            << "C:\\Users\\dev\\AppData\\Roaming\\npm\\claude.cmd";
        // The link folder is still recognised when written with forward slashes, and then loses to
        // a plain .exe.
        QTest::newRow("codex: a WinGet link (50) loses to any other .exe (2)")
            << "codex"
            << QStringList{"C:/Users/dev/AppData/Local/Microsoft/WinGet/Links/codex.exe",
                           "C:\\tools\\codex.exe"}
            << "C:\\tools\\codex.exe";
        // Ties keep the earliest line, so the result does not depend on anything but print order.
        QTest::newRow("equal scores: the first printed wins")
            << "docker" << QStringList{"C:\\a\\docker.exe", "C:\\b\\docker.exe"}
            << "C:\\a\\docker.exe";
        QTest::newRow("any key: .exe before .cmd before others")
            << "fvm" << QStringList{"C:\\x\\fvm", "C:\\x\\fvm.bat", "C:\\x\\fvm.exe"}
            << "C:\\x\\fvm.exe";
        // The .exe wins though printed second, and the result keeps its capital letter as printed.
        QTest::newRow("code: code.exe before code.cmd")
            << "code" << QStringList{"C:\\vs\\bin\\code.cmd", "C:\\vs\\Code.exe"}
            << "C:\\vs\\Code.exe";
        // A file named with the "-ide" suffix is scored by this key's own table, where the .cmd
        // beats the .exe.
        QTest::newRow("antigravity: the -ide launcher is scored with the antigravity table")
            << "antigravity"
            << QStringList{"C:\\a\\Antigravity IDE.exe", "C:\\a\\bin\\antigravity-ide.cmd"}
            << "C:\\a\\bin\\antigravity-ide.cmd";
    }

    void picksWhereLine()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        // Comparing with an engaged optional also checks that some pick was made.
        QCOMPARE(pickPreferredExecutable(key, lines), std::optional<QString>(expected));
    }

    void picksGit_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");
        // A cmd\git.exe line beats mingw64 lines whatever their order.
        QTest::newRow("cmd\\git.exe after a mingw64 line")
            << QStringList{"C:\\Program Files\\Git\\mingw64\\bin\\git.exe",
                           "C:\\Program Files\\Git\\cmd\\git.exe"}
            << "C:\\Program Files\\Git\\cmd\\git.exe";
        QTest::newRow("only mingw64 lines: the first")
            << QStringList{"C:\\Git\\mingw64\\bin\\git.exe", "D:\\Git\\MINGW64\\bin\\git.exe"}
            << "C:\\Git\\mingw64\\bin\\git.exe";
        // A path outside mingw64 beats one inside it, and is returned in its printed capitals.
        QTest::newRow("outside mingw64 before mingw64, case kept")
            << QStringList{"C:\\Git\\mingw64\\bin\\git.exe", "C:\\Tools\\GIT.EXE"}
            << "C:\\Tools\\GIT.EXE";
        // Slashes are only normalised for matching; the returned path keeps its forward slashes.
        QTest::newRow("forward slashes count as backslashes")
            << QStringList{"C:\\a\\git.exe", "C:/Program Files/Git/cmd/git.exe"}
            << "C:/Program Files/Git/cmd/git.exe";
    }

    void picksGit()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        QCOMPARE(pickPreferredGitExecutable(lines), std::optional<QString>(expected));
    }

    void noLinesPickNothing()
    {
        // No lines gives nullopt from both pickers.
        QCOMPARE(pickPreferredGitExecutable({}), std::nullopt);
        QCOMPARE(pickPreferredExecutable("cursor", {}), std::nullopt);
        QCOMPARE(parseExecutableLookupOutput(QString()), QStringList());
        // Output is split on CRLF, blank lines are dropped, and each line is trimmed.
        QCOMPARE(parseExecutableLookupOutput("C:\\a\\git.exe\r\n\r\n  C:\\b\\git.exe  \r\n"),
                 QStringList({"C:\\a\\git.exe", "C:\\b\\git.exe"}));
    }

    void baseFoldersFallBack()
    {
        // Whitespace-only ProgramData falls back to C:\ProgramData; LOCALAPPDATA is missing, so
        // localAppData is built from USERPROFILE.
        MemoryEnvironment withHome({{"USERPROFILE", "C:\\Users\\dev"}, {"ProgramData", "  "}});
        const WindowsFolders folders = WindowsFolders::fromEnvironment(withHome);
        QCOMPARE(folders.localAppData, QString("C:\\Users\\dev\\AppData\\Local"));
        QCOMPARE(folders.programFiles, QString("C:\\Program Files"));
        QCOMPARE(folders.programData, QString("C:\\ProgramData"));
        QCOMPARE(folders.chocolatey, QString("C:\\ProgramData\\chocolatey"));
        QCOMPARE(folders.scoop, QString("C:\\Users\\dev\\scoop"));

        MemoryEnvironment empty;
        // With nothing set, home becomes "." and every derived folder is relative to it.
        const WindowsFolders relative = WindowsFolders::fromEnvironment(empty);
        QCOMPARE(relative.home, QString("."));
        QCOMPARE(relative.localAppData, QString(".\\AppData\\Local"));

        // SCOOP and ChocolateyInstall override the defaults after trimming.
        MemoryEnvironment managers({{"SCOOP", " D:\\scoop "}, {"ChocolateyInstall", "D:\\choco"}});
        const WindowsFolders custom = WindowsFolders::fromEnvironment(managers);
        QCOMPARE(custom.scoop, QString("D:\\scoop"));
        QCOMPARE(custom.chocolatey, QString("D:\\choco"));
    }

    void listsPackageManagerCandidatesFirst()
    {
        WindowsTestComputer computer;
        const QStringList git =
            knownExecutableCandidates("git", computer.environment, computer.fileSystem);
        // QStringList::value returns an empty string for an index past the end, so a shorter list
        // fails these comparisons instead of crashing; adding a candidate earlier in the list
        // shifts every index checked here.
        QCOMPARE(git.value(0),
                 QString("C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Links\\git.exe"));
        // Scoop entries include both the extensionless file and the cmd\git.exe form.
        QCOMPARE(git.value(11), QString("C:\\Users\\dev\\scoop\\apps\\git\\current\\git"));
        QCOMPARE(git.value(12), QString("C:\\Users\\dev\\scoop\\apps\\git\\current\\cmd\\git.exe"));
        QCOMPARE(git.value(14), QString("C:\\ProgramData\\chocolatey\\lib\\git\\tools\\git.exe"));
        QCOMPARE(git.value(15),
                 QString("C:\\Users\\dev\\AppData\\Local\\Pub\\Cache\\bin\\git.bat"));
        // The tail holds the Program Files installs, with the mingw64 binary last.
        QCOMPARE(git.mid(18), QStringList({"C:\\Program Files\\Git\\cmd\\git.exe",
                                           "C:\\Program Files\\Git\\bin\\git.exe",
                                           "C:\\Program Files (x86)\\Git\\cmd\\git.exe",
                                           "C:\\Program Files\\Git\\mingw64\\bin\\git.exe"}));
    }

    void listsNvmCandidates()
    {
        WindowsTestComputer computer;
        // The padded NVM_HOME is trimmed, and its nvm.exe ends up last, after the fixed folders.
        computer.environment.set("NVM_HOME", "  D:\\nvm  ");
        const QStringList nvm =
            knownExecutableCandidates("nvm", computer.environment, computer.fileSystem);
        QCOMPARE(nvm.mid(15), QStringList({"C:\\Users\\dev\\AppData\\Local\\nvm\\nvm.exe",
                                           "C:\\Program Files\\nvm\\nvm.exe", "C:\\nvm4w\\nvm.exe",
                                           "C:\\Users\\dev\\AppData\\Roaming\\nvm\\nvm.exe",
                                           "D:\\nvm\\nvm.exe"}));

        // NVM_HOME first, duplicates dropped, "v" folder before the bare one.
        computer.environment.set("NVM_HOME", "C:\\Users\\dev\\AppData\\Roaming\\nvm");
        // Three distinct roots, each giving the v-prefixed folder then the bare one, six paths in
        // all.
        QCOMPARE(windowsNvmVersionExecutableCandidates(computer.environment, false),
                 QStringList({"C:\\Users\\dev\\AppData\\Roaming\\nvm\\v22.14.0\\node.exe",
                              "C:\\Users\\dev\\AppData\\Roaming\\nvm\\22.14.0\\node.exe",
                              "C:\\Users\\dev\\AppData\\Local\\nvm\\v22.14.0\\node.exe",
                              "C:\\Users\\dev\\AppData\\Local\\nvm\\22.14.0\\node.exe",
                              "C:\\Program Files\\nvm\\v22.14.0\\node.exe",
                              "C:\\Program Files\\nvm\\22.14.0\\node.exe"}));
    }

    void findsIntellijInstalls()
    {
        WindowsTestComputer computer;
        // The second added folder has a different name prefix and must yield nothing.
        computer.fileSystem.addFolder("C:\\Program Files\\JetBrains\\IntelliJ IDEA 2024.3");
        computer.fileSystem.addFolder("C:\\Program Files\\JetBrains\\PyCharm 2024.3");
        computer.fileSystem.addFolder(
            "C:\\Users\\dev\\AppData\\Local\\JetBrains\\Toolbox\\apps\\IDEA-U\\ch-0\\243.1");
        // localAppData from this environment locates the toolbox folder added above.
        const WindowsFolders folders = WindowsFolders::fromEnvironment(computer.environment);
        const QStringList candidates = windowsJetBrainsIdeaCandidates(computer.fileSystem, folders);
        // Two fixed install names come first; then each discovered folder gives idea64.exe,
        // idea.bat and idea.exe in that order.
        QCOMPARE(
            candidates,
            QStringList({
                "C:\\Program Files\\JetBrains\\IntelliJ IDEA Ultimate\\bin\\idea64.exe",
                "C:\\Program Files\\JetBrains\\IntelliJ IDEA Community Edition\\bin\\idea64.exe",
                "C:\\Program Files\\JetBrains\\IntelliJ IDEA 2024.3\\bin\\idea64.exe",
                "C:\\Program Files\\JetBrains\\IntelliJ IDEA 2024.3\\bin\\idea.bat",
                "C:\\Program Files\\JetBrains\\IntelliJ IDEA 2024.3\\bin\\idea.exe",
                "C:\\Users\\dev\\AppData\\Local\\JetBrains\\Toolbox\\apps\\IDEA-U\\ch-0\\243."
                "1\\bin\\idea64.exe",
                "C:\\Users\\dev\\AppData\\Local\\JetBrains\\Toolbox\\apps\\IDEA-U\\ch-0\\243."
                "1\\bin\\idea.bat",
                "C:\\Users\\dev\\AppData\\Local\\JetBrains\\Toolbox\\apps\\IDEA-U\\ch-0\\243."
                "1\\bin\\idea.exe",
            }));
    }

    // Each row expects every single quote doubled and the whole text wrapped in ASCII single
    // quotes.
    void quotesEveryPowerShellQuote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "Claude_*"
                               << "'Claude_*'";
        QTest::newRow("ASCII quote") << "C:\\O'Neil\\a.exe"
                                     << "'C:\\O''Neil\\a.exe'";
        // Each of the four typographic quote characters is doubled just like the ASCII one.
        QTest::newRow("typographic quotes")
            << QString::fromUtf8("a\u2018b\u2019c\u201Ad\u201Be")
            << QString::fromUtf8("'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'");
        // PowerShell expands nothing inside single quotes, so dollars and double quotes pass
        // through unchanged.
        QTest::newRow("double quotes and dollars stay") << "$env:x \"y\""
                                                        << "'$env:x \"y\"'";
    }

    void quotesEveryPowerShellQuote()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(powerShellQuoted(text), quoted);
    }

    void buildsLookupScripts()
    {
        // The path goes through the same quoting, so its apostrophe comes out doubled.
        QCOMPARE(
            fileVersionScript("C:\\O'Neil\\tool.exe"),
            QString("(Get-Item -LiteralPath 'C:\\O''Neil\\tool.exe').VersionInfo.ProductVersion"));
        QCOMPARE(appxInstallLocationScript("Anthropic.Claude"),
                 QString("(Get-AppxPackage -Name 'Anthropic.Claude' | Select-Object -First 1 "
                         "-ExpandProperty InstallLocation)"));
        QCOMPARE(appxInstallLocationByPatternScript("*Codex*"),
                 QString("(Get-AppxPackage | Where-Object { $_.PackageFullName -like '*Codex*' } "
                         "| Select-Object -First 1 -ExpandProperty InstallLocation)"));
        // No names and no patterns give an empty script.
        QCOMPARE(uninstallRegistryScript({}, {}), QString());
        // Names are matched against PSChildName with -eq and patterns against DisplayName with
        // -like; HKCU is searched before HKLM, and InstallLocation is preferred over the first
        // comma-separated field of DisplayIcon.
        QCOMPARE(
            uninstallRegistryScript({"AnthropicClaude"}, {"Claude*"}),
            QString(
                "$keys = @('HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*', "
                "'HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*'); "
                "foreach ($key in $keys) { $entry = Get-ItemProperty $key -ErrorAction "
                "SilentlyContinue | Where-Object { ($_.PSChildName -eq 'AnthropicClaude') "
                "-or ($_.DisplayName -like 'Claude*') } | Select-Object -First 1; if "
                "($entry) { if ($entry.InstallLocation) { $entry.InstallLocation; break }; "
                "if ($entry.DisplayIcon) { ($entry.DisplayIcon -split ',')[0]; break } } }"));
        // Two patterns and no names give two conditions joined by a single -or.
        QCOMPARE(uninstallRegistryScript({}, {"Codex*", "ChatGPT"}).count(" -or "), 1);
    }

    void joinsPathSegments()
    {
        // Missing and empty segments are dropped, the others trimmed, and a segment already
        // holding ';' is kept whole.
        QCOMPARE(joinPathSegments({QString(" C:\\nvm "), std::nullopt, QString(""),
                                   QString("C:\\nodejs"), QString("C:\\Windows;C:\\bin")}),
                 QString("C:\\nvm;C:\\nodejs;C:\\Windows;C:\\bin"));
        // Line breaks inside the path are removed and the ends are trimmed.
        QCOMPARE(normalizeExecutablePath(" C:\\a\r\n\\b.exe\n"), QString("C:\\a\\b.exe"));
    }
};

// Runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(ExecutableCandidatesTest)
#include "tst_executable_candidates.moc"
