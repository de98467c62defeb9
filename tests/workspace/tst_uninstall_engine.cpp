/*
 * Drives UninstallEngine over fake processes on a simulated Windows computer and checks the
 * progress records each uninstall session yields. Computer wires a fake process runner, file
 * system and clock into the real ExecutableResolver, GitTool and StepRunners. It replaces the Git
 * Bash lookup, the inspection after the steps and the editor extension's uninstall with scripted
 * seams, whose counters the tests read back. Each test registers the exact process runs it expects
 * before calling uninstallTool, then reads the session to its end through readAll. It then
 * compares the messages, the states, any unused expectations and which seams were called.
 */
#include "workspace/uninstall_engine.h"

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"
#include "workspace/uninstall_scripts.h"
#include "workspace/uninstall_steps.h"

#include "core/errors.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/windows_test_computer.h"

#include <QPointer>
#include <QTest>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::FixedPlatformPaths;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;
using State = DeveloperToolInstallState;

namespace {

// Path the resolveGitBash seam returns and the constructor creates as a file; expectScript matches
// runs of this program.
const QString gitBash = "C:\\Program Files\\Git\\bin\\bash.exe";
// Set as the temporary path and created as a folder; expectScript only checks that the script file
// exists and holds the script, not where it lives.
const QString windowsTemp = "C:\\Users\\dev\\AppData\\Local\\Temp";
const QString commandShell = "C:\\Windows\\System32\\cmd.exe";
// Only cancelDuringStep expects this program; cancelDuringTheCheckAfterTheSteps asserts it is
// never run.
const QString taskkill = "C:\\Windows\\System32\\taskkill.exe";
const QString powerShell = WindowsTestComputer::powerShell;
// Extra message an elevated step adds after its label and before any process output; winget steps
// have no such line.
const QString uacLine = "Bitte nur den UAC-Dialog (Ja) bestätigen – nicht ins Konsolenfenster "
                        "klicken. Die Deinstallation kann mehrere Minuten dauern.";
const QString done = "Deinstallation abgeschlossen.";
const QString cancelledText = "Deinstallation abgebrochen.";
const QString gitBashMissing = "Git Bash fehlt. Bitte zuerst Git installieren.";
// Final failure message when the inspection after the steps still reports the tool installed.
const QString stillThere = "Deinstallation abgeschlossen, das Tool ist aber weiterhin vorhanden.";
// Added when the package manager's output says the package is missing, turning a nonzero exit into
// success.
const QString alreadyGone = "Paket war bereits nicht installiert.";
// Docker Desktop's elevated removal, as PowerShell receives it.
const QString dockerElevated =
    "try { $p = Start-Process -FilePath 'powershell' -Verb RunAs -Wait -PassThru -WindowStyle "
    "Hidden -ArgumentList '-NoProfile','-WindowStyle','Hidden','-Command','winget uninstall -e "
    "--id ''Docker.DockerDesktop'' --disable-interactivity --accept-source-agreements; exit "
    "$LASTEXITCODE'; if ($null -eq $p) { exit 1223 }; exit $p.ExitCode } catch { exit 1223 }";

// "Id" or "Id@source".
QString wingetLine(const QString &package)
{
    // For "9PLM9XGG6VKS@msstore" first() is the id and last() is msstore, which gives "...
    // --accept-source-agreements --source msstore\"". A package without '@' yields one part, so no
    // --source is added.
    const QStringList parts = package.split('@');
    // expectWinget passes an empty argument list and matches this string as the native command
    // line, so its quoting and spacing must equal what the engine builds, character for character.
    QString line = "/d /v:off /s /c \"winget uninstall --id " + parts.first() +
                   " -e --accept-source-agreements";
    if (parts.size() > 1)
        line += " --source " + parts.last();
    return line + "\"";
}

// Maps the short names used in stepTable rows to the real script builders, so expectScript
// compares the exact text the engine should write. An unknown name returns an empty string, which
// stepTable rejects with QVERIFY.
QString scriptNamed(const QString &name)
{
    if (name == "A")
        return asdfUninstallScript();
    if (name == "B")
        return zvCliUninstallScript();
    if (name == "C")
        return fvmUninstallScript();
    if (name == "D")
        return hvmUninstallScript();
    if (name == "E")
        return pvmUninstallScript();
    if (name == "F claude")
        return npmCliUninstallScript("@anthropic-ai/claude-code");
    if (name == "F codex")
        return npmCliUninstallScript("@openai/codex");
    if (name == "G")
        return androidSdkRemovalScript();
    if (name == "H")
        return codeServerImageRemovalScript();
    if (name == "I nodejs")
        return asdfPluginRemovalScript("nodejs");
    return {};
}

// Reduces records to their messages so a whole session can be compared with one QCOMPARE.
QStringList messagesOf(const QList<ToolInstallProgress> &records)
{
    QStringList messages;
    for (const ToolInstallProgress &record : records)
        messages.append(record.message);
    return messages;
}

// Tests use countOf(records, running) == size - 1 to assert that every record except the final one
// is a running record.
int countOf(const QList<ToolInstallProgress> &records, State state)
{
    return int(std::count_if(records.cbegin(), records.cend(),
                             [state](const ToolInstallProgress &record) {
                                 return record.state == state;
                             }));
}

// Awaits next() until it yields an empty optional, which marks the session's end. onRecord runs
// after each record is appended, letting a test act in the middle of a session, as
// cancelDuringStep does when it cancels.
QCoro::Task<QList<ToolInstallProgress>>
readRecords(ToolInstallSession session, std::function<void(const ToolInstallProgress &)> onRecord)
{
    QList<ToolInstallProgress> records;
    while (true) {
        auto reading = session.next();
        const std::optional<ToolInstallProgress> record = co_await std::move(reading);
        if (!record)
            break;
        records.append(*record);
        if (onRecord)
            onRecord(*record);
    }
    co_return records;
}

// Blocks on the coroutine through runTask. The session is passed on by value, and tests still call
// result(), next() and cancel() on their own copy afterwards.
QList<ToolInstallProgress> readAll(const ToolInstallSession &session,
                                   std::function<void(const ToolInstallProgress &)> onRecord = {})
{
    return runTask(readRecords(session, std::move(onRecord)));
}

// A Windows computer with Git Bash and the real step runners over the fake processes; the
// inspection after the steps and the extension's session are scripted.
struct Computer : WindowsTestComputer
{
    // Members initialize in declaration order, and engine is declared last, so runners, resolver
    // and every field the seams read already exist when seams() is called here.
    explicit Computer(ExecutableSearchRules rules = ExecutableSearchRules::Windows)
        : resolver(runner, fileSystem, environment, clock, rules)
        , engine(runners, resolver, runner, seams())
    {
        paths.temporary = windowsTemp;
        paths.home = "C:\\Users\\dev";
        fileSystem.addFolder(windowsTemp);
        // Registers `where` lookups that find nothing. unusedExpectations filters out entries
        // containing "where", so a run need not consume these.
        whereFindsNothing("bash");
        whereFindsNothing("powershell");
        fileSystem.addFile(gitBash);
    }

    // Matches Git Bash started with exactly "-l" and a file path, and checks that the file's bytes
    // equal the UTF-8 script. The engine must therefore have written the complete script before
    // launching bash.
    void expectScript(const QString &script, ScriptedProcess reply)
    {
        runner
            .expect(gitBash,
                    [this, script](const QStringList &arguments) {
                        return arguments.size() == 2 && arguments.first() == "-l" &&
                               fileSystem.exists(arguments.last()) &&
                               fileSystem.readFile(arguments.last()) == script.toUtf8();
                    })
            .reply(std::move(reply));
    }
    // Registers one cmd.exe run whose native command line is wingetLine(package).
    void expectWinget(const QString &package, ScriptedProcess reply)
    {
        runner.expect(commandShell, QStringList())
            .withNativeArguments(wingetLine(package))
            .reply(std::move(reply));
    }
    void expectElevated(const QString &command, ScriptedProcess reply)
    {
        // Elevated steps run PowerShell with this fixed argument list, and command is the whole
        // try/catch script, so any change in its quoting breaks the match.
        runner.expect(powerShell, {"-NoProfile", "-WindowStyle", "Hidden", "-Command", command})
            .reply(std::move(reply));
    }
    // Lists expectations that were never consumed, minus the `where` lookups from the constructor,
    // so tests can assert that every planned step really ran.
    QStringList unusedExpectations() const
    {
        QStringList unused = runner.unconsumedExpectations();
        unused.removeIf([](const QString &entry) { return entry.contains("where"); });
        return unused;
    }
    QList<ToolInstallProgress> uninstall(const QString &key)
    {
        return readAll(engine.uninstallTool(key));
    }

    UninstallEngineSeams seams()
    {
        UninstallEngineSeams seams;
        // Counts each lookup, so stepTable can assert exactly one question for keys with a script
        // step and none for the rest.
        seams.resolveGitBash = [this]() -> QCoro::Task<std::optional<QString>> {
            ++gitBashQuestions;
            co_return hasGitBash ? std::optional<QString>(gitBash) : std::nullopt;
        };
        // Records the key before any pause, so a test can see that the check has started. A pause
        // sleeps on the fake clock and ends only when the test advances it. An error throws
        // FormatError, which becomes "Deinstallation fehlgeschlagen (<error>)". A missing
        // catalogue entry yields nullopt, which the asdf row shows still ends with done.
        seams.inspectTool = [this](QString key) -> QCoro::Task<std::optional<DeveloperToolStatus>> {
            inspected.append(key);
            if (inspectionPause > 0ms)
                co_await clock.sleep(inspectionPause);
            ++inspectionsFinished;
            if (!inspectionError.isEmpty())
                throw quorrel::core::FormatError(inspectionError);
            if (!catalogueHasKey)
                co_return std::nullopt;
            DeveloperToolStatus status;
            status.executable = key;
            status.installed = stillInstalled;
            co_return status;
        };
        // Finishes the reporter with a success record before returning its session. The session
        // the engine hands out for the extension is therefore already complete and holds just that
        // one record.
        seams.uninstallOlmuthExtension = [this] {
            ++extensionSessions;
            ToolInstallProgress record;
            record.message = "Extension-Deinstallation abgeschlossen.";
            record.state = State::success;
            finishToolInstall(extensionReporter, record);
            return extensionReporter.session();
        };
        return seams;
    }

    FixedPlatformPaths paths;
    ExecutableResolver resolver;
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    StepRunners runners{resolver, gitTool, runner, fileSystem, environment, paths, clock};

    // Knobs a test sets before calling uninstallTool; the seams read them each time they run, not
    // when they are created.
    bool hasGitBash = true;
    bool catalogueHasKey = true;
    bool stillInstalled = false;
    QString inspectionError;
    std::chrono::milliseconds inspectionPause{0};
    ToolInstallReporter extensionReporter;

    // Observations the tests assert on: Git Bash lookups, inspected keys in order, inspections
    // that ran to the end, and extension sessions handed out.
    int gitBashQuestions = 0;
    QStringList inspected;
    int inspectionsFinished = 0;
    int extensionSessions = 0;

    UninstallEngine engine;
};

} // namespace

// QFETCH needs these enums registered as metatypes to read them from the data table columns.
Q_DECLARE_METATYPE(quorrel::workspace::DeveloperToolInstallState)
Q_DECLARE_METATYPE(quorrel::workspace::ExecutableSearchRules)

class UninstallEngineTest : public QObject
{
    Q_OBJECT
private slots:
    // Each step as "winget|label|Id[@source]", "elevated|label|Id" or "script|label|name".
    void stepTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("asksForGitBash");
        // The key doubles as the row name, so a failing row is reported by its key.
        const auto row = [](const char *key, QStringList steps, bool asksForGitBash) {
            QTest::newRow(key) << QString(key) << steps << asksForGitBash;
        };
        row("git", {"winget|Git deinstallieren|Git.Git"}, false);
        row("asdf", {"script|asdf deinstallieren|A"}, true);
        row("zv", {"script|zv CLI entfernen|B"}, true);
        row("fvm", {"script|FVM deaktivieren|C"}, true);
        row("nvm", {"winget|nvm-windows deinstallieren|CoreyButler.NVMforWindows"}, false);
        row("hvm", {"script|HVM entfernen|D"}, true);
        row("pvm", {"script|PVM entfernen|E"}, true);
        row("docker", {"elevated|Docker Desktop deinstallieren|Docker.DockerDesktop"}, false);
        row("cursor", {"winget|Cursor deinstallieren|Anysphere.Cursor"}, false);
        row("chrome", {"winget|Google Chrome deinstallieren|Google.Chrome"}, false);
        row("antigravity", {"winget|Antigravity deinstallieren|Google.AntigravityIDE"}, false);
        row("code", {"winget|VS Code deinstallieren|Microsoft.VisualStudioCode"}, false);
        row("idea",
            {"winget|IntelliJ IDEA Ultimate Edition deinstallieren|JetBrains.IntelliJIDEA.Ultimate"},
            false);
        // claude, codex and android-sdk have two steps each: the winget step runs first, then the
        // script, and both contribute records.
        row("claude",
            {"winget|Claude Code CLI deinstallieren (winget)|Anthropic.ClaudeCode",
             "script|Claude Code CLI über npm entfernen|F claude"},
            true);
        row("claude-desktop", {"winget|Claude Code Desktop deinstallieren|Anthropic.Claude"},
            false);
        row("codex",
            {"winget|Codex CLI deinstallieren (winget)|OpenAI.Codex",
             "script|Codex CLI über npm entfernen|F codex"},
            true);
        // The '@msstore' suffix makes wingetLine add a --source argument to the expected command
        // line.
        row("codex-desktop", {"winget|Codex Desktop deinstallieren|9PLM9XGG6VKS@msstore"}, false);
        row("android-sdk",
            {"winget|Android Studio deinstallieren|Google.AndroidStudio",
             "script|Android SDK entfernen|G"},
            true);
        row("code-server", {"script|Code-Server Docker-Image entfernen|H"}, true);
        row("asdf-plugin-nodejs", {"script|asdf Plugin nodejs entfernen|I nodejs"}, true);
    }
    // Builds the expected messages from the step descriptors. Each step opens with "Starte:
    // <label>". A winget step then echoes the label and the trimmed output line. An elevated step
    // puts uacLine between the label and the output. A script step adds only its trimmed output.
    // For "claude" the list is: Starte: …(winget), the label, Deinstalliert, Starte: Claude Code
    // CLI über npm entfernen, Skript fertig, and then done.
    void stepTable()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, steps);
        QFETCH(bool, asksForGitBash);
        Computer computer;
        QStringList expected;
        for (const QString &step : steps) {
            const QStringList parts = step.split('|');
            const QString &kind = parts.at(0);
            const QString &label = parts.at(1);
            expected << "Starte: " + label;
            if (kind == "winget") {
                // Padding and CRLF check that the engine trims each line: "  Deinstalliert  \r\n"
                // must become "Deinstalliert".
                computer.expectWinget(parts.at(2), {.standardOutput = "  Deinstalliert  \r\n"});
                expected << label << "Deinstalliert";
            } else if (kind == "elevated") {
                // Every elevated row is the docker key, so the fixed dockerElevated command is
                // expected whatever id the row names.
                computer.expectElevated(dockerElevated, {.standardOutput = "Deinstalliert\r\n"});
                expected << label << uacLine << "Deinstalliert";
            } else {
                const QString script = scriptNamed(parts.at(2));
                QVERIFY(!script.isEmpty());
                // Blank lines are dropped and the rest is trimmed: "\n Skript fertig \n" yields
                // exactly one record, "Skript fertig".
                computer.expectScript(script, {.standardOutput = "\n Skript fertig \n"});
                expected << "Skript fertig";
            }
        }
        expected << done;

        const QList<ToolInstallProgress> records = computer.uninstall(key);
        QCOMPARE(messagesOf(records), expected);
        // Every record except the final success is running, none carries steps, the inspection ran
        // once for this key, and each row's key is reported as supported.
        QCOMPARE(records.last().state, State::success);
        QCOMPARE(countOf(records, State::running), records.size() - 1);
        for (const ToolInstallProgress &record : records)
            QVERIFY(record.steps.isEmpty());
        QCOMPARE(computer.unusedExpectations(), QStringList());
        QCOMPARE(computer.gitBashQuestions, asksForGitBash ? 1 : 0);
        QCOMPARE(computer.inspected, QStringList{key});
        QVERIFY(supportsToolUninstall(key));
    }

    void supportedKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("supported");
        QTest::newRow("editor extension") << "olmuth-extension" << true;
        QTest::newRow("asdf plug-in") << "asdf-plugin-nodejs" << true;
        // An asdf-plugin- key needs a plugin name after the prefix to count as supported.
        QTest::newRow("asdf plug-in without a name") << "asdf-plugin-" << false;
        QTest::newRow("Node.js of nvm") << "nvm-nodejs" << false;
        QTest::newRow("GitLab token") << "gitlab-token" << false;
        QTest::newRow("brew") << "brew" << false;
        QTest::newRow("Xcode command-line tools") << "xcode-clt" << false;
        QTest::newRow("Git") << "git" << true;
    }
    void supportedKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, supported);
        QCOMPARE(supportsToolUninstall(key), supported);
    }

    // nvm-nodejs has no steps. Its session ends with a single failure record before Git Bash is
    // asked for, any process runs or any inspection starts. hasGitBash is false to show that the
    // lookup isn't the cause.
    void keyWithoutStepsEndsAtOnce()
    {
        Computer computer;
        computer.hasGitBash = false;
        const QList<ToolInstallProgress> records = computer.uninstall("nvm-nodejs");
        QCOMPARE(messagesOf(records),
                 QStringList{"Für \"nvm-nodejs\" ist keine Deinstallation hinterlegt."});
        QCOMPARE(records.first().state, State::failure);
        QCOMPARE(computer.gitBashQuestions, 0);
        QCOMPARE(computer.runner.calls().size(), 0);
        QCOMPARE(computer.inspected, QStringList());
    }

    // Without Git Bash only the script steps fail, before anything runs.
    void withoutGitBash_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("gitBashQuestions");
        QTest::newRow("hvm, a script") << "hvm" << gitBashMissing << 1;
        QTest::newRow("claude, package manager then npm script") << "claude" << gitBashMissing
                                                                  << 1;
        QTest::newRow("docker never asks") << "docker" << done << 0;
        QTest::newRow("git never asks") << "git" << done << 0;
        QTest::newRow("chrome has no script") << "chrome" << done << 0;
    }
    // Keys with a script step fail with a single gitBashMissing record and no process calls. This
    // holds even for claude, whose winget step would come first, so Git Bash is resolved before
    // any step starts. Keys without scripts run their one step with a default reply and end with
    // done.
    void withoutGitBash()
    {
        QFETCH(QString, key);
        QFETCH(QString, last);
        QFETCH(int, gitBashQuestions);
        Computer computer;
        computer.hasGitBash = false;
        if (key == "docker")
            computer.expectElevated(dockerElevated, {});
        else if (key == "git")
            computer.expectWinget("Git.Git", {});
        else if (key == "chrome")
            computer.expectWinget("Google.Chrome", {});

        const QList<ToolInstallProgress> records = computer.uninstall(key);
        QCOMPARE(records.last().message, last);
        if (last == gitBashMissing) {
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.last().state, State::failure);
            QCOMPARE(computer.runner.calls().size(), 0);
        }
        QCOMPARE(computer.gitBashQuestions, gitBashQuestions);
        QCOMPARE(computer.unusedExpectations(), QStringList());
    }

    void exitCodes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<QStringList>("tail"); // after the package manager's own lines
        QTest::addColumn<State>("state");
        const QString chromeFailed = "Google Chrome deinstallieren fehlgeschlagen (Exit-Code ";
        // 0x8A15002B counts as success even though the exit code is nonzero; the output line still
        // appears before done.
        QTest::newRow("0x8A15002B") << "chrome" << qint64(0x8A15002B) << QByteArray("Fertig\r\n")
                                    << QByteArray() << QStringList{"Fertig", done}
                                    << State::success;
        // -1978335189 is 0x8A15002B read as a signed 32-bit value (2316632107 - 4294967296), so
        // both forms of the code must be accepted.
        QTest::newRow("0x8A15002B as a negative value")
            << "chrome" << qint64(-1978335189) << QByteArray() << QByteArray()
            << QStringList{done} << State::success;
        // 0x8A150014 with its "No installed package" text adds alreadyGone before done.
        QTest::newRow("no installed package")
            << "chrome" << qint64(0x8A150014)
            << QByteArray("No installed package found matching input criteria.\r\n")
            << QByteArray()
            << QStringList{"No installed package found matching input criteria.", alreadyGone,
                           done}
            << State::success;
        // These rows exit with 1: the match ignores case and also reads standard error. "NO
        // INSTALLED PACKAGE", "No packages found." and "Nicht Gefunden" each count as already
        // gone.
        QTest::newRow("NO INSTALLED PACKAGE, on standard error")
            << "chrome" << qint64(1) << QByteArray() << QByteArray("NO INSTALLED PACKAGE\n")
            << QStringList{"NO INSTALLED PACKAGE", alreadyGone, done} << State::success;
        QTest::newRow("no packages found")
            << "chrome" << qint64(1) << QByteArray("No packages found.\n") << QByteArray()
            << QStringList{"No packages found.", alreadyGone, done} << State::success;
        QTest::newRow("German: nicht gefunden")
            << "chrome" << qint64(1) << QByteArray("Paket Nicht Gefunden\n") << QByteArray()
            << QStringList{"Paket Nicht Gefunden", alreadyGone, done} << State::success;
        // Any other nonzero code ends with "<label> fehlgeschlagen (Exit-Code 1)." and no done
        // line.
        QTest::newRow("another failure")
            << "chrome" << qint64(1) << QByteArray("Zugriff verweigert\n") << QByteArray()
            << QStringList{"Zugriff verweigert", chromeFailed + "1)."} << State::failure;
        // dockerElevated exits 1223 when Start-Process returns null or throws, and the engine
        // reports that as an ordinary failure with that code.
        QTest::newRow("elevation refused")
            << "docker" << qint64(1223) << QByteArray() << QByteArray()
            << QStringList{"Docker Desktop deinstallieren fehlgeschlagen (Exit-Code 1223)."}
            << State::failure;
        // The elevated step gets the same already-gone handling as a plain winget step.
        QTest::newRow("elevated, package already gone")
            << "docker" << qint64(1) << QByteArray("No installed package found\r\n")
            << QByteArray() << QStringList{"No installed package found", alreadyGone, done}
            << State::success;
    }
    // The inspection runs only when the steps succeeded; failing rows must leave inspected empty.
    void exitCodes()
    {
        QFETCH(QString, key);
        QFETCH(qint64, code);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, errorOutput);
        QFETCH(QStringList, tail);
        QFETCH(State, state);
        Computer computer;
        const ScriptedProcess reply{.exitCode = code, .standardOutput = output,
                                    .standardError = errorOutput};
        QStringList expected;
        if (key == "docker") {
            computer.expectElevated(dockerElevated, reply);
            expected = {"Starte: Docker Desktop deinstallieren", "Docker Desktop deinstallieren",
                        uacLine};
        } else {
            computer.expectWinget("Google.Chrome", reply);
            expected = {"Starte: Google Chrome deinstallieren", "Google Chrome deinstallieren"};
        }

        const QList<ToolInstallProgress> records = computer.uninstall(key);
        QCOMPARE(messagesOf(records), expected + tail);
        QCOMPARE(records.last().state, state);
        QCOMPARE(countOf(records, State::running), records.size() - 1);
        QCOMPARE(computer.inspected, state == State::success ? QStringList{key} : QStringList());
    }

    // Exit 5 on the winget step ends the session: the npm script never starts Git Bash and no
    // inspection runs.
    void failingFirstClaudeStepEndsTheSession()
    {
        Computer computer;
        computer.expectWinget("Anthropic.ClaudeCode", {.exitCode = 5});

        const QList<ToolInstallProgress> records = computer.uninstall("claude");
        QCOMPARE(messagesOf(records),
                 (QStringList{"Starte: Claude Code CLI deinstallieren (winget)",
                              "Claude Code CLI deinstallieren (winget)",
                              "Claude Code CLI deinstallieren (winget) fehlgeschlagen (Exit-Code "
                              "5)."}));
        QCOMPARE(records.last().state, State::failure);
        QCOMPARE(computer.callsOf(gitBash).size(), 0);
        QCOMPARE(computer.inspected, QStringList());
    }

    void checkAfterTheSteps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("catalogueHasKey");
        QTest::addColumn<bool>("stillInstalled");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("last");
        QTest::addColumn<State>("state");
        QTest::newRow("gone") << "chrome" << true << false << "" << done << State::success;
        QTest::newRow("still there")
            << "chrome" << true << true << "" << stillThere << State::failure;
        QTest::newRow("asdf has no check entry")
            << "asdf" << false << false << "" << done << State::success;
        QTest::newRow("the inspection fails")
            << "chrome" << true << false << "Registry nicht lesbar"
            << "Deinstallation fehlgeschlagen (Registry nicht lesbar)" << State::failure;
    }
    // The final record's outcome must equal session.result(), so the result reflects the
    // inspection verdict and not only the steps.
    void checkAfterTheSteps()
    {
        QFETCH(QString, key);
        QFETCH(bool, catalogueHasKey);
        QFETCH(bool, stillInstalled);
        QFETCH(QString, error);
        QFETCH(QString, last);
        QFETCH(State, state);
        Computer computer;
        computer.catalogueHasKey = catalogueHasKey;
        computer.stillInstalled = stillInstalled;
        computer.inspectionError = error;
        if (key == "asdf")
            computer.expectScript(asdfUninstallScript(), {});
        else
            computer.expectWinget("Google.Chrome", {});

        const ToolInstallSession session = computer.engine.uninstallTool(key);
        const QList<ToolInstallProgress> records = readAll(session);
        QCOMPARE(records.last().message, last);
        QCOMPARE(records.last().state, state);
        QCOMPARE(countOf(records, State::running), records.size() - 1);
        QCOMPARE(computer.inspected, QStringList{key});
        QCOMPARE(session.result()->outcome, records.last().outcome().outcome);
    }

    // The cancelled record ends the records at once; the killed step's exit code and the
    // steps after it are never looked at.
    void cancelDuringStep_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("before"); // the records before the step's output
        QTest::newRow("package manager, then the npm script")
            << "claude" << commandShell
            << QStringList{"Starte: Claude Code CLI deinstallieren (winget)",
                           "Claude Code CLI deinstallieren (winget)"};
        QTest::newRow("elevated package manager")
            << "docker" << powerShell
            << QStringList{"Starte: Docker Desktop deinstallieren",
                           "Docker Desktop deinstallieren", uacLine};
        // A script step prints no label or extra line, so only the Starte record comes before its
        // output.
        QTest::newRow("script") << "hvm" << gitBash << QStringList{"Starte: HVM entfernen"};
    }
    // The hanging process emits one chunk and then runs until killed. When its "Downloading"
    // record arrives, the callback cancels twice, and exactly one "taskkill /PID <pid> /T /F" call
    // is expected, so a repeated cancel doesn't kill again.
    void cancelDuringStep()
    {
        QFETCH(QString, key);
        QFETCH(QString, program);
        QFETCH(QStringList, before);
        Computer computer;
        const ScriptedProcess hanging{.outputChunks = {"Downloading\r\n"},
                                      .runsUntilKilled = true, .killedExitCode = 1};
        if (key == "claude")
            computer.expectWinget("Anthropic.ClaudeCode", hanging);
        else if (key == "docker")
            computer.expectElevated(dockerElevated, hanging);
        else
            computer.expectScript(hvmUninstallScript(), hanging);
        computer.runner.expect(taskkill, FakeProcessRunner::anyArguments()).reply({});

        const ToolInstallSession session = computer.engine.uninstallTool(key);
        QPointer<FakeRunningProcess> step;
        const QList<ToolInstallProgress> records =
            readAll(session, [&](const ToolInstallProgress &record) {
                if (record.message != "Downloading")
                    return;
                session.cancel();
                session.cancel();
                // QTRY_COMPARE spins the event loop until the taskkill call has been made, since
                // the callback can run before the kill is issued.
                QTRY_COMPARE(computer.callsOf(taskkill).size(), 1);
                // The first started process is the hanging step, whose PID the taskkill arguments
                // must name.
                step = computer.runner.startedProcesses().first();
                QCOMPARE(computer.callsOf(taskkill).first().command.arguments,
                         (QStringList{"/PID", QString::number(step->processId()), "/T", "/F"}));
            });
        QCOMPARE(messagesOf(records), before + QStringList({"Downloading", cancelledText}));
        QCOMPARE(records.last().state, State::cancelled);
        QCOMPARE(countOf(records, State::cancelled), 1);
        QCOMPARE(countOf(records, State::running), records.size() - 1);
        QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Cancelled);

        // taskkill /T /F ends the tree; the step then returns a failing code nobody reads.
        QVERIFY(step);
        // The fake step doesn't die from taskkill, so the test kills it itself. After the step
        // exits with killedExitCode 1 and a short wait, next() still yields nothing, and a third
        // cancel starts no second taskkill.
        step->kill();
        QTRY_VERIFY(!step || !step->isRunning());
        QTest::qWait(50);
        QVERIFY(!runTask(session.next()).has_value());
        session.cancel();
        QCOMPARE(computer.callsOf(taskkill).size(), 1);
        // Only hvm launched bash; claude's npm script, queued after the killed step, never
        // started.
        QCOMPARE(computer.callsOf(gitBash).size(), key == "hvm" ? 1 : 0);
        QCOMPARE(computer.inspected, QStringList());
    }

    // A check that was running when the cancel came ends without a record of its own.
    void cancelDuringTheCheckAfterTheSteps()
    {
        Computer computer;
        // A 30 s pause on the fake clock holds the inspection open. The QTRY on inspected confirms
        // it started before the cancel, and advancing the clock then lets it finish.
        computer.inspectionPause = 30s;
        computer.expectWinget("Google.Chrome", {});

        const ToolInstallSession session = computer.engine.uninstallTool("chrome");
        QTRY_COMPARE(computer.inspected, QStringList{"chrome"});
        session.cancel();
        computer.clock.advance(30s);
        QTRY_COMPARE(computer.inspectionsFinished, 1);
        QTest::qWait(20);

        // The inspection finished with the default "gone" status, yet no done record follows. The
        // records end with cancelledText, and no taskkill runs because no process was running.
        const QList<ToolInstallProgress> records = readAll(session);
        QCOMPARE(messagesOf(records),
                 (QStringList{"Starte: Google Chrome deinstallieren",
                              "Google Chrome deinstallieren", cancelledText}));
        QCOMPARE(records.last().state, State::cancelled);
        QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Cancelled);
        QCOMPARE(computer.callsOf(taskkill).size(), 0);
    }

    void editorExtensionHasItsOwnSession_data()
    {
        QTest::addColumn<ExecutableSearchRules>("rules");
        QTest::newRow("Windows") << ExecutableSearchRules::Windows;
        QTest::newRow("elsewhere") << ExecutableSearchRules::Posix;
    }
    // Under both search rules olmuth-extension goes to the seam's session, so the Windows-only
    // refusal in otherHostsEndAtOnce doesn't apply. No inspection or process follows, and the
    // session cannot be cancelled.
    void editorExtensionHasItsOwnSession()
    {
        QFETCH(ExecutableSearchRules, rules);
        Computer computer(rules);
        const ToolInstallSession session = computer.engine.uninstallTool("olmuth-extension");
        const QList<ToolInstallProgress> records = readAll(session);
        QCOMPARE(messagesOf(records), QStringList{"Extension-Deinstallation abgeschlossen."});
        QCOMPARE(computer.extensionSessions, 1);
        QCOMPARE(computer.inspected, QStringList());
        QCOMPARE(computer.runner.calls().size(), 0);
        QVERIFY(!session.canCancel());
    }

    // Under Posix rules the session is already finished when it is returned: one failure record,
    // no process calls, no Git Bash lookup, and no cancel possible.
    void otherHostsEndAtOnce()
    {
        Computer computer(ExecutableSearchRules::Posix);
        const ToolInstallSession session = computer.engine.uninstallTool("chrome");
        QVERIFY(session.isFinished());
        const QList<ToolInstallProgress> records = readAll(session);
        QCOMPARE(messagesOf(records),
                 QStringList{"Deinstallationen sind nur unter Windows verfügbar."});
        QCOMPARE(records.first().state, State::failure);
        QCOMPARE(computer.runner.calls().size(), 0);
        QCOMPARE(computer.gitBashQuestions, 0);
        QVERIFY(!session.canCancel());
    }
};

// Runs the tests with a non-GUI application, whose event loop QTRY_COMPARE, qWait and the
// coroutines rely on.
QTEST_GUILESS_MAIN(UninstallEngineTest)
#include "tst_uninstall_engine.moc"
