/*
 * Tests NativePlatformShell, which reveals or opens paths in the system file manager and asks the
 * user to pick a folder, on Windows and on freedesktop systems. The Windows cases use an in-memory
 * file system and environment. They also use a process runner that checks each program and
 * argument list against scripted expectations and replies with a chosen outcome. The desktop cases
 * use the real file system under a temporary folder. PowerShell's folder dialog script is checked
 * word for word, and a small reader of PowerShell single-quoted literals confirms that any text
 * placed in the script reads back whole.
 */
#include "core/l10n/app_localizations.h"
#include "core/platform/directory_picker.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "core/shell/native_platform_shell.h"
#include "core/shell/powershell_directory_picker.h"
#include "core/shell/windows_system_programs.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::core;
using quorrel::test::FakeProcessRunner;
using quorrel::test::MemoryFileSystem;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using namespace std::chrono_literals;

namespace {

using Variables = QMap<QString, QString>;

// These are where the shell should find Explorer and PowerShell when SystemRoot is C:\Windows, as
// the WindowsShell fixture sets it.
const QString explorer = QStringLiteral("C:\\Windows\\explorer.exe");
const QString powerShell =
    QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");

// Remembers what it was asked; answers from a script.
class RecordingPicker final : public DirectoryPicker
{
public:
    // Every call returns this value; left empty, each call gives no folder.
    std::optional<QString> answer;
    // Gets one entry per call, in call order, so a test can check how the shell reshaped the
    // initial path and prompt before handing them over.
    QStringList initialPaths;
    QStringList prompts;
    // Records both arguments and returns at once, without waiting on anything.
    QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath, QString prompt) override
    {
        initialPaths << initialPath;
        prompts << prompt;
        // A copy: QCoro moves from an lvalue that is co_returned.
        co_return std::optional<QString>(answer);
    }
};

// The text of a PowerShell single-quoted literal at the start of `code`, read as PowerShell reads
// it: any of the five single quotes ends it unless the next character is one of them too.
// Sets `rest` to what follows the literal; none when the literal never ends.
std::optional<QString> readPowerShellLiteral(const QString &code, QString *rest)
{
    static const QString quotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    // Anything that does not open with one of the quotes is no literal, and an empty string gives
    // none.
    if (code.isEmpty() || !quotes.contains(code.at(0)))
        return std::nullopt;
    QString text;
    for (qsizetype i = 1; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (!quotes.contains(c)) {
            text.append(c);
            continue;
        }
        // A doubled quote stands for one quote character, and mixed pairs count too. The first of
        // the pair is kept and the second skipped. Example: for 'a''b'x the loop collects a, then
        // one quote, then b, and stops at the last quote, giving a'b with rest x.
        if (i + 1 < code.size() && quotes.contains(code.at(i + 1))) {
            text.append(c);
            ++i;
            continue;
        }
        *rest = code.mid(i + 1);
        return text;
    }
    // Reaching the end without a closing quote gives none and leaves rest untouched.
    return std::nullopt;
}

// The value a script line "<prefix><literal>" assigns, as PowerShell sees it.
std::optional<QString> assignedLiteral(const QString &script, const QString &prefix)
{
    // Only the first line that starts with the prefix is read, and later lines with the same
    // prefix are ignored. Lines are split on line feeds alone, which is how the script ends its
    // lines.
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        if (!line.startsWith(prefix))
            continue;
        QString rest;
        std::optional<QString> value = readPowerShellLiteral(line.mid(prefix.size()), &rest);
        if (!value || !rest.isEmpty())
            return std::nullopt; // the literal ended early: the rest would run as code
        return value;
    }
    // No line with the prefix gives none, so a missing assignment fails the comparison just as a
    // broken one does.
    return std::nullopt;
}

// Bundles the Windows objects with the shell under test. Members are built in declaration order,
// so the runner and environment exist before the picker takes them, and all four exist before the
// shell does. Reordering the members would hand out references to objects not yet built.
struct WindowsShell
{
    MemoryFileSystem fileSystem;
    // Only SystemRoot is set, which puts Explorer and PowerShell at the paths held in explorer and
    // powerShell above.
    MemoryEnvironment environment{{{QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows")}}};
    FakeProcessRunner runner;
    PowerShellDirectoryPicker picker{runner, environment};
    NativePlatformShell shell{ShellPlatform::windows, runner, fileSystem, environment, picker};

    // One file and one folder give the tests something of each kind; every other path is missing.
    WindowsShell()
    {
        fileSystem.addFile(QStringLiteral("C:\\Users\\dev\\notes.txt"), "hello");
        fileSystem.addFolder(QStringLiteral("C:\\Users\\dev\\Projekte"));
    }
};

} // namespace

class NativePlatformShellTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the path passed in and the arguments Explorer must get. A file is selected
    // with /select, while a folder or the nearest existing parent is opened.
    void revealsOnWindows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("explorerArguments"); // empty: Explorer is not started

        QTest::newRow("file is selected")
            << "C:\\Users\\dev\\notes.txt" << QStringList{"/select,", "C:\\Users\\dev\\notes.txt"};
        // Blanks around the path are dropped, slashes become backslashes and the dot part is
        // removed. The drive letter comes out upper case while the rest keeps its case.
        QTest::newRow("file path trimmed and in Windows form")
            << "  c:/users/dev/./notes.txt \t"
            << QStringList{"/select,", "C:\\users\\dev\\notes.txt"};
        QTest::newRow("folder is opened")
            << "C:\\Users\\dev\\Projekte" << QStringList{"C:\\Users\\dev\\Projekte"};
        QTest::newRow("folder with trailing separator")
            << "C:\\Users\\dev\\Projekte\\" << QStringList{"C:\\Users\\dev\\Projekte"};
        // Only the direct parent is tried. A missing path whose parent is a file, or whose parent
        // is missing too, starts nothing.
        QTest::newRow("missing path opens its parent")
            << "C:\\Users\\dev\\Projekte\\gone.txt" << QStringList{"C:\\Users\\dev\\Projekte"};
        // The path is cleaned before its parent is taken, so sub\..\gone becomes Projekte\gone,
        // whose parent Projekte exists.
        QTest::newRow("missing path with dots opens the real parent")
            << "C:\\Users\\dev\\Projekte\\sub\\..\\gone" << QStringList{"C:\\Users\\dev\\Projekte"};
        QTest::newRow("missing path below a file")
            << "C:\\Users\\dev\\notes.txt\\inner" << QStringList{};
        QTest::newRow("missing path and parent") << "C:\\Nowhere\\gone.txt" << QStringList{};
        QTest::newRow("drive root is a folder") << "C:\\" << QStringList{"C:\\"};
        QTest::newRow("blank path") << "   " << QStringList{};
        QTest::newRow("empty path") << "" << QStringList{};
        // The less-than sign is not allowed in a Windows name, so nothing is started.
        QTest::newRow("name Windows forbids") << "C:\\Users\\dev\\a<b" << QStringList{};
    }

    void revealsOnWindows()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, explorerArguments);
        WindowsShell windows;
        if (!explorerArguments.isEmpty())
            windows.runner.expect(explorer, explorerArguments).reply({.exitCode = 1});

        const bool revealed = runTask(windows.shell.revealPathInFileManager(path));
        QCOMPARE(revealed, !explorerArguments.isEmpty());
        QCOMPARE(windows.runner.calls().size(), explorerArguments.isEmpty() ? 0 : 1);
        // Confirms that the scripted Explorer call was actually made.
        QCOMPARE(windows.runner.unconsumedExpectations(), QStringList());
    }

    void revealFollowsLinks()
    {
        WindowsShell windows;
        windows.fileSystem.createSymbolicLink(QStringLiteral("C:\\Users\\dev\\Projekte"),
                                              QStringLiteral("C:\\Users\\dev\\shortcut"));
        // Explorer gets the link's own path, opened as a folder without /select. The link's kind
        // is judged through what it points to, while the path passed on stays as given.
        windows.runner.expect(explorer, {QStringLiteral("C:\\Users\\dev\\shortcut")}).reply({});
        QVERIFY(runTask(
            windows.shell.revealPathInFileManager(QStringLiteral("C:\\Users\\dev\\shortcut"))));
    }

    void explorerThatCannotStartGivesFalse()
    {
        WindowsShell windows;
        // repeatedly lets this one expectation answer both calls below. A process that fails to
        // start makes both reveal and open give false.
        windows.runner.expect(explorer, FakeProcessRunner::anyArguments())
            .repeatedly()
            .reply({.outcome = ProcessOutcome::FailedToStart});
        QVERIFY(!runTask(
            windows.shell.revealPathInFileManager(QStringLiteral("C:\\Users\\dev\\notes.txt"))));
        QVERIFY(!runTask(
            windows.shell.openPathInFileManager(QStringLiteral("C:\\Users\\dev\\Projekte"))));
    }

    void explorerIsFoundBelowTheWindowsFolder_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("program");

        // SystemRoot wins over windir when both are set.
        QTest::newRow("SystemRoot") << Variables{{"SystemRoot", "D:\\Win"}, {"windir", "E:\\Other"}}
                                    << "D:\\Win\\explorer.exe";
        // The variable name is matched regardless of case, and a trailing backslash is dropped
        // before explorer.exe is appended.
        QTest::newRow("SystemRoot in other case, trailing separator")
            << Variables{{"SYSTEMROOT", "D:\\Win\\"}} << "D:\\Win\\explorer.exe";
        // A SystemRoot of only blanks counts as unset, so windir is used.
        QTest::newRow("windir when SystemRoot is blank")
            << Variables{{"SystemRoot", " "}, {"windir", "E:\\Windows"}}
            << "E:\\Windows\\explorer.exe";
        // With neither variable set, C:\Windows is assumed.
        QTest::newRow("neither") << Variables{} << "C:\\Windows\\explorer.exe";
    }

    void explorerIsFoundBelowTheWindowsFolder()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, program);
        MemoryFileSystem fileSystem;
        fileSystem.addFolder(QStringLiteral("C:\\Work"));
        MemoryEnvironment environment(variables);
        FakeProcessRunner runner;
        PowerShellDirectoryPicker picker(runner, environment);
        NativePlatformShell shell(ShellPlatform::windows, runner, fileSystem, environment, picker);
        runner.expect(program, {QStringLiteral("C:\\Work")}).reply({});
        QVERIFY(runTask(shell.openPathInFileManager(QStringLiteral("C:\\Work"))));
        // PowerShell is found below the same Windows folder. For D:\Win\explorer.exe the part
        // before the last backslash is D:\Win, so the expected path is
        // D:\Win\System32\WindowsPowerShell\v1.0\powershell.exe.
        QCOMPARE(windowsPowerShellPath(environment),
                 program.left(program.lastIndexOf(QLatin1Char('\\'))) +
                     QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    }

    void opensFoldersOnWindows()
    {
        WindowsShell windows;
        windows.runner.expect(explorer, {QStringLiteral("C:\\Users\\dev\\Projekte")}).reply({});
        // The blanks around the path are trimmed before Explorer gets it.
        QVERIFY(runTask(
            windows.shell.openPathInFileManager(QStringLiteral(" C:\\Users\\dev\\Projekte "))));

        // A file is no folder, a missing folder is not made unless asked.
        QVERIFY(!runTask(
            windows.shell.openPathInFileManager(QStringLiteral("C:\\Users\\dev\\notes.txt"))));
        QVERIFY(!runTask(
            windows.shell.openPathInFileManager(QStringLiteral("C:\\Users\\dev\\Neu\\Ordner"))));
        // The failed open must not have created even the first missing level.
        QCOMPARE(windows.fileSystem.kind(QStringLiteral("C:\\Users\\dev\\Neu")), FileKind::Missing);
        // A blank path fails even when creating the folder is allowed.
        QVERIFY(!runTask(windows.shell.openPathInFileManager(QStringLiteral("  "), true)));
        // Only the first open reached Explorer; each refused path started nothing.
        QCOMPARE(windows.runner.calls().size(), 1);
    }

    void createsMissingFolderWhenAsked()
    {
        WindowsShell windows;
        // Both missing levels, Neu and Ordner, must be made before Explorer is started on the new
        // folder.
        windows.runner.expect(explorer, {QStringLiteral("C:\\Users\\dev\\Neu\\Ordner")}).reply({});
        QVERIFY(runTask(windows.shell.openPathInFileManager(
            QStringLiteral("C:\\Users\\dev\\Neu\\Ordner"), true)));
        QCOMPARE(windows.fileSystem.kind(QStringLiteral("C:\\Users\\dev\\Neu\\Ordner")),
                 FileKind::Directory);
        QCOMPARE(windows.runner.unconsumedExpectations(), QStringList());
    }

    void folderCreationThatFailsGivesFalse()
    {
        WindowsShell windows;
        // A file stands where a parent folder would have to be.
        QVERIFY(!runTask(windows.shell.openPathInFileManager(
            QStringLiteral("C:\\Users\\dev\\notes.txt\\sub"), true)));
        // Creating the folder fails, so Explorer is never started.
        QVERIFY(windows.runner.calls().isEmpty());
    }

    void folderBrowserScriptIsExact()
    {
        // The initial path has blanks around it, and the script must hold it trimmed.
        const QString script = folderBrowserScript(QStringLiteral("  C:\\Users\\dev\\Projekte "),
                                                   QStringLiteral("Arbeitsordner wählen"));
        // The first line makes PowerShell write UTF-8 without a byte order mark, and the dialog is
        // owned by a form created with TopMost set. The path is printed only when the dialog
        // returns OK.
        QCOMPARE(script,
                 QStringLiteral(
                     "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false\n"
                     "Add-Type -AssemblyName System.Windows.Forms\n"
                     "$dialog = New-Object System.Windows.Forms.FolderBrowserDialog\n"
                     "$dialog.Description = 'Arbeitsordner wählen'\n"
                     "$dialog.ShowNewFolderButton = $true\n"
                     "$dialog.SelectedPath = 'C:\\Users\\dev\\Projekte'\n"
                     "$owner = New-Object System.Windows.Forms.Form -Property @{TopMost=$true}\n"
                     "$result = $dialog.ShowDialog($owner)\n"
                     "$owner.Dispose()\n"
                     "if ($result -eq [System.Windows.Forms.DialogResult]::OK) { Write-Output "
                     "$dialog.SelectedPath }\n"));

        // A blank initial path leaves out the SelectedPath line, so the script has 9 line feeds
        // instead of the 10 above.
        const QString withoutPath = folderBrowserScript(QStringLiteral("   "), QStringLiteral("x"));
        QVERIFY(!withoutPath.contains(QStringLiteral("SelectedPath =")));
        QCOMPARE(withoutPath.count(QLatin1Char('\n')), 9);
    }

    void scriptTextsSurviveEveryQuote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("apostrophe") << QStringLiteral("Bob's Ordner");
        QTest::newRow("typographic quotes")
            << QStringLiteral("\u2018links\u2019 \u201Aunten\u201B");
        QTest::newRow("quote at the end") << QStringLiteral("Ende'");
        QTest::newRow("mixed quote pair") << QStringLiteral("a'\u2019b");
        // If the first quote ended the literal, the rest of the line would run as PowerShell
        // commands. assignedLiteral would then give none and the comparison would fail.
        QTest::newRow("code after a quote") << QStringLiteral("'; Remove-Item C:\\ -Recurse; '");
        // Dollar signs, backticks and double quotes carry no meaning inside a PowerShell
        // single-quoted literal, so they must pass through unchanged.
        QTest::newRow("dollar, backtick, double quote") << QStringLiteral("$env:HOME `n \"x\"");
    }

    void scriptTextsSurviveEveryQuote()
    {
        QFETCH(QString, text);
        const QString script = folderBrowserScript(QStringLiteral("C:\\") + text, text);
        QCOMPARE(assignedLiteral(script, QStringLiteral("$dialog.Description = ")),
                 std::optional<QString>(text));
        QCOMPARE(assignedLiteral(script, QStringLiteral("$dialog.SelectedPath = ")),
                 std::optional<QString>(QStringLiteral("C:\\") + text));
    }

    void pickerRunsPowerShellWithTheScript()
    {
        WindowsShell windows;
        const QString prompt = QStringLiteral("Wähle den Ordner für Bob's Projekte");
        // The argument list must match exactly, including the whole script built for the trimmed
        // initial path.
        QStringList arguments{QStringLiteral("-NoProfile"),
                              QStringLiteral("-STA"),
                              QStringLiteral("-ExecutionPolicy"),
                              QStringLiteral("Bypass"),
                              QStringLiteral("-Command"),
                              folderBrowserScript(QStringLiteral("C:\\Users\\dev"), prompt)};
        windows.runner.expect(powerShell, arguments)
            .reply({.standardOutput = "C:\\Users\\dev\\J\xc3\xbcrgen\r\n"});

        const std::optional<QString> folder =
            runTask(windows.shell.pickDirectory(QStringLiteral("  C:\\Users\\dev  "), prompt));
        QCOMPARE(folder, std::optional<QString>(QStringLiteral("C:\\Users\\dev\\Jürgen")));
        QCOMPARE(windows.runner.unconsumedExpectations(), QStringList());
        // The dialog waits for the user, so the command carries no timeout.
        QVERIFY(!windows.runner.calls().constFirst().command.timeout);
    }

    void pickerGivesNoneWhenNothingWasChosen_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<QByteArray>("output");

        // In every row the picker must give no folder: blank output after a clean exit, and any
        // run that did not exit with 0, even one that printed a path.
        QTest::newRow("cancelled: no output")
            << int(ProcessOutcome::Exited) << qint64(0) << QByteArray();
        QTest::newRow("blank output")
            << int(ProcessOutcome::Exited) << qint64(0) << QByteArray(" \r\n");
        QTest::newRow("non-zero exit with output")
            << int(ProcessOutcome::Exited) << qint64(1) << QByteArray("C:\\Users\\dev\r\n");
        QTest::newRow("PowerShell missing")
            << int(ProcessOutcome::FailedToStart) << qint64(-1) << QByteArray();
        QTest::newRow("PowerShell crashed")
            << int(ProcessOutcome::Crashed) << qint64(-1) << QByteArray("C:\\Users\\dev\r\n");
    }

    void pickerGivesNoneWhenNothingWasChosen()
    {
        QFETCH(int, outcome);
        QFETCH(qint64, exitCode);
        QFETCH(QByteArray, output);
        WindowsShell windows;
        windows.runner.expect(powerShell, FakeProcessRunner::anyArguments())
            .reply({.outcome = ProcessOutcome(outcome),
                    .exitCode = exitCode,
                    .standardOutput = output});
        QCOMPARE(runTask(windows.shell.pickDirectory(QString(), QStringLiteral("Ordner"))),
                 std::optional<QString>());
        // Each row still requires that PowerShell was run, so the empty result comes from reading
        // its reply and not from skipping the call.
        QCOMPARE(windows.runner.unconsumedExpectations(), QStringList());
    }

    void shellHandsTrimmedInitialPathToItsPicker()
    {
        MemoryFileSystem fileSystem;
        MemoryEnvironment environment;
        FakeProcessRunner runner;
        RecordingPicker picker;
        picker.answer = QStringLiteral("/home/dev/work");
        // On freedesktop the shell hands the choice to its picker and starts no process of its
        // own.
        NativePlatformShell shell(ShellPlatform::freedesktop, runner, fileSystem, environment,
                                  picker);
        const std::optional<QString> folder = runTask(
            shell.pickDirectory(QStringLiteral(" /home/dev "), QStringLiteral(" Ordner wählen")));
        // The picker's answer is returned unchanged.
        QCOMPARE(folder, picker.answer);
        // The initial path arrives trimmed, but the prompt keeps its leading blank.
        QCOMPARE(picker.initialPaths, QStringList{QStringLiteral("/home/dev")});
        QCOMPARE(picker.prompts, QStringList{QStringLiteral(" Ordner wählen")});
        QVERIFY(runner.calls().isEmpty());
    }

    void copyPathLabelComesFromTheTable()
    {
        // copyPathLabel is static and takes the localization table to read from, so no shell is
        // needed.
        QCOMPARE(NativePlatformShell::copyPathLabel(AppLocalizationsDe()),
                 QStringLiteral("Pfad kopieren"));
        QCOMPARE(NativePlatformShell::copyPathLabel(AppLocalizationsEn()),
                 QStringLiteral("Copy path"));
    }

    // The desktop flavour runs on the real file system with a stand-in opener on PATH.
    void revealsOnTheDesktop_data()
    {
        QTest::addColumn<QString>("path");       // below the temporary folder
        QTest::addColumn<QString>("openedPath"); // below it too; null: nothing is started

        // On the desktop a file is not selected; its folder is opened instead.
        QTest::newRow("file opens its folder") << "work/notes.txt"
                                               << "work";
        QTest::newRow("folder opens itself") << "work"
                                             << "work";
        QTest::newRow("missing file opens the parent") << "work/gone.txt"
                                                       << "work";
        // A null openedPath means the shell must report failure and start nothing.
        QTest::newRow("missing file and parent") << "nowhere/gone.txt" << QString();
    }

    void revealsOnTheDesktop()
    {
        QFETCH(QString, path);
        QFETCH(QString, openedPath);
        // The test builds root/work/notes.txt and an empty root/bin/xdg-open, which is enough for
        // the lookup on PATH.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("work")));
        QFile notes(root.filePath(QStringLiteral("work/notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        QFile opener(root.filePath(QStringLiteral("bin/xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.close();

        LocalFileSystem fileSystem;
        // PATH lists a relative entry, a missing folder and then bin. Only bin holds xdg-open, so
        // the shell must pass over the first two and start root/bin/xdg-open. Variable names are
        // case-sensitive here.
        MemoryEnvironment environment(
            {{QStringLiteral("PATH"), QStringLiteral("relative/bin:") +
                                          root.filePath(QStringLiteral("missing")) + ':' +
                                          root.filePath(QStringLiteral("bin"))}},
            MemoryEnvironment::Names::CaseSensitive);
        FakeProcessRunner runner;
        RecordingPicker picker;
        NativePlatformShell shell(ShellPlatform::freedesktop, runner, fileSystem, environment,
                                  picker);
        if (!openedPath.isNull())
            runner
                .expect(root.filePath(QStringLiteral("bin/xdg-open")), {root.filePath(openedPath)})
                .reply({});

        // A leading blank is added so the check also covers trimming on this platform.
        QCOMPARE(runTask(shell.revealPathInFileManager(QStringLiteral(" ") + root.filePath(path))),
                 !openedPath.isNull());
        QCOMPARE(runner.unconsumedExpectations(), QStringList());
        if (!openedPath.isNull()) {
            const ProcessCommand &call = runner.calls().constFirst().command;
            // The opener is started with a time limit, and when the limit is reached the process
            // is left running instead of being stopped.
            QVERIFY(call.timeout);
            QCOMPARE(call.onTimeout, TimeoutPolicy::LeaveRunning);
        }
    }

    void desktopOpenerOutcomes_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<bool>("opened");

        QTest::newRow("exit 0") << int(ProcessOutcome::Exited) << qint64(0) << true;
        // A timed-out opener counts as opened, which fits the LeaveRunning policy. Only a non-zero
        // exit or a failed start gives false.
        QTest::newRow("still running at the limit")
            << int(ProcessOutcome::TimedOut) << qint64(-1) << true;
        QTest::newRow("action failed") << int(ProcessOutcome::Exited) << qint64(4) << false;
        QTest::newRow("cannot start") << int(ProcessOutcome::FailedToStart) << qint64(-1) << false;
    }

    void desktopOpenerOutcomes()
    {
        QFETCH(int, outcome);
        QFETCH(qint64, exitCode);
        QFETCH(bool, opened);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        QFile opener(root.filePath(QStringLiteral("bin/xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.close();
        LocalFileSystem fileSystem;
        MemoryEnvironment environment({{QStringLiteral("PATH"), root.filePath("bin")}});
        FakeProcessRunner runner;
        RecordingPicker picker;
        NativePlatformShell shell(ShellPlatform::freedesktop, runner, fileSystem, environment,
                                  picker);
        // The opener must get the folder itself, since an existing folder is opened as it is.
        runner.expect(root.filePath(QStringLiteral("bin/xdg-open")), {root.path()})
            .reply({.outcome = ProcessOutcome(outcome), .exitCode = exitCode});
        QCOMPARE(runTask(shell.openPathInFileManager(root.path())), opened);
    }

    void withoutDesktopOpenerNothingOpens()
    {
        QTemporaryDir root;
        LocalFileSystem fileSystem;
        // A folder named xdg-open is no program.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin/xdg-open")));
        MemoryEnvironment environment({{QStringLiteral("PATH"), root.filePath("bin")}});
        FakeProcessRunner runner;
        RecordingPicker picker;
        NativePlatformShell shell(ShellPlatform::freedesktop, runner, fileSystem, environment,
                                  picker);
        // With no usable xdg-open on PATH, both open and reveal give false without starting
        // anything.
        QVERIFY(!runTask(shell.openPathInFileManager(root.path())));
        QVERIFY(!runTask(shell.revealPathInFileManager(root.path())));
        QVERIFY(runner.calls().isEmpty());
    }
};

// Builds a QCoreApplication and runs every slot above.
QTEST_GUILESS_MAIN(NativePlatformShellTest)
#include "tst_native_platform_shell.moc"
