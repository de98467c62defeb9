/*
 * Tests the install engine's sessions on a simulated Windows computer. Each test builds a
 * Computer, sets the steps and answers its scripted seams will give, and programs the fake process
 * runner with the calls it expects. It then drains the session with readAll and compares the
 * progress messages and states in order, along with what the seams and runner recorded.
 * Data-driven slots cover early endings, the Git Bash precondition, exit-code rules, Docker hints,
 * step order, the editor extension, cancellation, thrown errors and non-Windows hosts.
 */
#include "workspace/install_engine.h"

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"

#include "core/async/uncaught_errors.h"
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
using quorrel::core::ProcessOutcome;
using quorrel::test::FakeProcessRunner;
using quorrel::test::FakeRunningProcess;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;
using State = DeveloperToolInstallState;

namespace {

// Where Git Bash sits in the fake file system; resolveGitBash answers with it, and expectScript
// matches script steps only when they start this program.
const QString gitBash = "C:\\Program Files\\Git\\bin\\bash.exe";
const QString windowsTemp = "C:\\Users\\dev\\AppData\\Local\\Temp";
const QString commandShell = "C:\\Windows\\System32\\cmd.exe";
const QString taskkill = "C:\\Windows\\System32\\taskkill.exe";
const QString powerShell = WindowsTestComputer::powerShell;
// Extra line the tests expect from an elevated package-manager step, between the step label and
// the installer's output; it is why the elevated row of cancelDuringProcess counts two lines
// before output.
const QString uacLine =
    "Bitte nur den UAC-Dialog (Ja) bestätigen – nicht ins Konsolenfenster klicken. Falls ein "
    "schwarzes Fenster hängt: Enter oder Escape drücken. Die Installation kann mehrere Minuten "
    "dauern.";
const QString done = "Installation abgeschlossen.";
const QString cancelledText = "Installation abgebrochen.";
const QString gitBashMissing = "Git Bash fehlt. Bitte zuerst Git installieren.";

// Builds the native argument string cmd.exe must receive for a winget step: /d, /v:off and /s
// switches, then /c with the whole winget command in one quoted string, exact id match and both
// agreement prompts accepted.
QString wingetLine(const QString &packageId)
{
    return "/d /v:off /s /c \"winget install --id " + packageId +
           " -e --accept-source-agreements --accept-package-agreements\"";
}

// Reduces records to their messages so that whole sessions compare as one ordered list.
QStringList messagesOf(const QList<ToolInstallProgress> &records)
{
    QStringList messages;
    for (const ToolInstallProgress &record : records)
        messages.append(record.message);
    return messages;
}

// Counts the records in a given state, used to check that exactly one terminal record follows only
// running ones.
int countOf(const QList<ToolInstallProgress> &records, State state)
{
    return int(std::count_if(records.cbegin(), records.cend(),
                             [state](const ToolInstallProgress &record) {
                                 return record.state == state;
                             }));
}

// Every record until the end; onRecord may cancel on the way.
QCoro::Task<QList<ToolInstallProgress>>
readRecords(ToolInstallSession session, std::function<void(const ToolInstallProgress &)> onRecord)
{
    QList<ToolInstallProgress> records;
    while (true) {
        // next() is taken into a local and then moved into co_await.
        auto reading = session.next();
        const std::optional<ToolInstallProgress> record = co_await std::move(reading);
        // An empty optional means the session has ended; nothing after it is read.
        if (!record)
            break;
        records.append(*record);
        // The record is stored before onRecord runs, so a cancel issued from the callback still
        // leaves the record that triggered it in the list.
        if (onRecord)
            onRecord(*record);
    }
    co_return records;
}

QList<ToolInstallProgress> readAll(const ToolInstallSession &session,
                                   std::function<void(const ToolInstallProgress &)> onRecord = {})
{
    // Returns only once the session has ended, so the callback is the only place where a test can
    // act while the session runs.
    return runTask(readRecords(session, std::move(onRecord)));
}

// A Windows computer with Git Bash, the real step runners over the fake processes, and the
// engine's other collaborators scripted.
struct Computer : WindowsTestComputer
{
    // The engine is declared last, so paths, resolver, gitTool and runners are built before it;
    // its seams capture this and read the fields at call time. engineRules lets a test choose
    // Posix search rules.
    explicit Computer(ExecutableSearchRules engineRules = ExecutableSearchRules::Windows)
        : engine(runners, seams(), engineRules)
    {
        paths.temporary = windowsTemp;
        paths.home = "C:\\Users\\dev";
        fileSystem.addFolder(windowsTemp);
        // The where lookup for bash yields nothing; those where expectations are the ones
        // unusedExpectations drops.
        whereFindsNothing("bash");
        fileSystem.addFile(gitBash);
    }

    // Git Bash runs this script (as the step table gives it) with the reply.
    void expectScript(const QString &script, ScriptedProcess reply)
    {
        // Accepts a Git Bash call only with exactly two arguments whose last names an existing
        // file holding exactly the script's UTF-8 bytes. The step must therefore write the script
        // to a file before starting Git Bash.
        runner
            .expect(gitBash,
                    [this, script](const QStringList &arguments) {
                        return arguments.size() == 2 && fileSystem.exists(arguments.last()) &&
                               fileSystem.readFile(arguments.last()) == script.toUtf8();
                    })
            .reply(std::move(reply));
    }
    void expectWinget(const QString &packageId, ScriptedProcess reply)
    {
        // cmd.exe receives no argument list; the whole command travels as the native argument
        // string, which must equal wingetLine(packageId).
        runner.expect(commandShell, QStringList())
            .withNativeArguments(wingetLine(packageId))
            .reply(std::move(reply));
    }
    // Those the steps had to use; Git Bash's lookup runs only for scripts.
    QStringList unusedExpectations() const
    {
        QStringList unused = runner.unconsumedExpectations();
        // Entries mentioning "where" are dropped, so Git Bash's lookup expectations don't count as
        // unused in tests without script steps.
        unused.removeIf([](const QString &entry) { return entry.contains("where"); });
        return unused;
    }
    QList<ToolInstallProgress> install(const QString &key) { return readAll(engine.installTool(key)); }

    // Each seam records its call in a counter or list below and answers from the input fields.
    // Tests set the inputs before install and check the records afterwards.
    InstallEngineSeams seams()
    {
        InstallEngineSeams seams;
        seams.resolveSteps = [this](QString key) -> QCoro::Task<QList<InstallStep>> {
            resolvedKeys.append(key);
            // Every key gets the same steps list; only resolvedKeys shows which key was asked for.
            co_return std::as_const(steps);
        };
        seams.resolveGitBash = [this]() -> QCoro::Task<std::optional<QString>> {
            ++gitBashQuestions;
            co_return hasGitBash ? std::optional<QString>(gitBash) : std::nullopt;
        };
        seams.toolIsInstalled = [this](QString key) -> QCoro::Task<bool> {
            toolLookups.append(key);
            co_return toolFound;
        };
        seams.windowsJavaIsAvailable = [this]() -> QCoro::Task<bool> {
            ++javaQuestions;
            co_return javaAvailable;
        };
        // Records how many cmd.exe and PowerShell runs happened before each settings merge. In
        // stepKindsRunInOrder this yields {0, 1}: one merge before the elevated PowerShell
        // install, one after it and before Docker readiness.
        seams.applyDockerFirstRunSettings = [this] {
            events.append("docker settings");
            packageManagerRunsAtSettings.append(int(callsOf(commandShell).size() +
                                                    callsOf(powerShell).size()));
            // A non-empty settingsFailure turns the merge into a thrown FormatError, which
            // unexpectedErrorEndsWithFailureRecord expects as a failure record.
            if (!settingsFailure.isEmpty())
                throw quorrel::core::FormatError(settingsFailure);
        };
        seams.runWindowsWslEnsureStep = [this](LineCallback onLine) -> QCoro::Task<qint64> {
            events.append("wsl");
            onLine("WSL 2 ist bereit.");
            // With a positive pause the step waits on the fake clock, so a test can cancel after
            // the first line and then advance the clock; the second line arrives only after
            // cancellation.
            if (wslPause > 0ms) {
                co_await clock.sleep(wslPause);
                onLine("WSL nach der Pause");
            }
            co_return wslCode;
        };
        seams.runWindowsDockerEnsureStep =
            [this](ActionLineCallback onLine) -> QCoro::Task<qint64> {
            events.append("docker ready");
            // Only this first line carries an action id. In stepKindsRunInOrder it is record 7:
            // records 0 to 1 come from WSL, 2 to 5 from the elevated install (start, label, UAC
            // line, output), and 6 is "Starte: Docker starten".
            onLine("Bitte Docker Desktop bestätigen", QString("docker-desktop-confirm"));
            onLine("Docker läuft", std::nullopt);
            co_return 0;
        };
        seams.runWindowsCodeServerDockerPullStep =
            [this](LineCallback onLine) -> QCoro::Task<qint64> {
            events.append("pull");
            onLine("Pulling code-server");
            co_return 0;
        };
        // Records the editors it was given and sends "VSIX geladen" only while the session is not
        // cancelled. It returns extensionLines, from which the tests expect the engine to judge
        // success or failure.
        seams.installOlmuthExtensionWithProgress =
            [this](InstallEngineSeams::ProgressSink sink, QStringList editors,
                   InstallEngineSeams::CancelQuery cancelled) -> QCoro::Task<QStringList> {
            extensionEditors.append(editors);
            ToolInstallProgress progress;
            progress.message = "VSIX geladen";
            if (!cancelled())
                sink(progress);
            co_return std::as_const(extensionLines);
        };
        return seams;
    }

    // Paths, resolver, gitTool and runners must be declared in this order, since each is built
    // from the ones before it.
    FixedPlatformPaths paths;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Windows};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    StepRunners runners{resolver, gitTool, runner, fileSystem, environment, paths, clock};

    // Inputs the seams answer with; defaults give a Git Bash present, no tool found, no Java, a
    // working WSL step and no pause.
    QList<InstallStep> steps;
    bool hasGitBash = true;
    bool toolFound = false;
    bool javaAvailable = false;
    QString settingsFailure;
    qint64 wslCode = 0;
    std::chrono::milliseconds wslPause{0};
    QStringList extensionLines;

    // What the seams observed, compared by the tests after the session ends.
    QStringList resolvedKeys;
    int gitBashQuestions = 0;
    QStringList toolLookups;
    int javaQuestions = 0;
    QStringList events;
    QList<int> packageManagerRunsAtSettings;
    QList<QStringList> extensionEditors;

    // Declared last so every member it is built from is already initialized.
    InstallEngine engine;
};

// The label is set first, but the three known kinds replace the whole step with a factory result
// carrying the label; any other kind keeps a default step with only the label.
InstallStep stepOfKind(const QString &kind, const QString &label)
{
    InstallStep step;
    step.label = label;
    if (kind == "winget") {
        step = windowsWingetStep(label, "Vendor.Tool");
    } else if (kind == "elevated") {
        step = windowsWingetStep(label, "Vendor.Tool");
        step.requiresElevation = true;
    } else if (kind == "script") {
        step = windowsScriptStep(label, "run-step");
    }
    return step;
}

// Thrown errors reach the uncaught-error hook; this one keeps what it was given.
struct UncaughtErrors
{
    // Installs a handler that records each exception's message and returns true; the destructor
    // restores the previous handler so the hook does not outlive the test.
    UncaughtErrors()
    {
        previous = quorrel::core::setUncaughtErrorHandler([this](std::exception_ptr error) {
            messages.append(quorrel::core::describeException(error).message);
            return true;
        });
    }
    ~UncaughtErrors() { quorrel::core::setUncaughtErrorHandler(previous); }

    quorrel::core::UncaughtErrorHandler previous;
    QStringList messages;
};

} // namespace

// Lets QTest columns and QFETCH carry these types.
Q_DECLARE_METATYPE(quorrel::workspace::InstallStep)
Q_DECLARE_METATYPE(quorrel::workspace::DeveloperToolInstallState)

class InstallEngineTest : public QObject
{
    Q_OBJECT
private slots:
    // With the default empty step list, the tests expect one record only: success for nvm and
    // android-sdk, failure for a key with no steps.
    void nothingToDo_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::addColumn<State>("state");
        QTest::newRow("nvm and Node.js in place")
            << "nvm" << "nvm-windows und Node.js sind bereits eingerichtet." << State::success;
        QTest::newRow("Android SDK in place")
            << "android-sdk" << "Android SDK ist bereits eingerichtet." << State::success;
        QTest::newRow("asdf has no steps")
            << "asdf" << "Für \"asdf\" ist keine Installation hinterlegt." << State::failure;
    }
    void nothingToDo()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        QFETCH(State, state);
        Computer computer;
        // Git Bash is absent, so gitBashQuestions staying 0 shows these endings come before the
        // Git Bash check.
        computer.hasGitBash = false;

        const ToolInstallSession session = computer.engine.installTool(key);
        const QList<ToolInstallProgress> records = readAll(session);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().message, message);
        QCOMPARE(records.first().state, state);
        QCOMPARE(computer.resolvedKeys, QStringList{key});
        QCOMPARE(computer.gitBashQuestions, 0);
        // The session's stored result must match the outcome of its single record.
        QCOMPARE(session.result()->outcome, records.first().outcome().outcome);
    }

    // Neither a plain package-manager step nor a Docker readiness step may start without Git Bash.
    void everyToolButGitNeedsGitBash_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<InstallStep>("step");
        InstallStep dockerReady;
        dockerReady.label = "Docker starten";
        dockerReady.ensureDockerRunning = true;
        QTest::newRow("chrome, a package-manager step only")
            << "chrome" << windowsWingetStep("Google Chrome installieren", "Google.Chrome");
        QTest::newRow("docker, its readiness step") << "docker" << dockerReady;
    }
    void everyToolButGitNeedsGitBash()
    {
        QFETCH(QString, key);
        QFETCH(InstallStep, step);
        Computer computer;
        computer.hasGitBash = false;
        computer.steps = {step};

        const QList<ToolInstallProgress> records = computer.install(key);
        QCOMPARE(messagesOf(records), QStringList{gitBashMissing});
        QCOMPARE(records.last().state, State::failure);
        // Asked exactly once; no seam events and no process calls prove nothing ran before the
        // failure.
        QCOMPARE(computer.gitBashQuestions, 1);
        QCOMPARE(computer.events, QStringList());
        QCOMPARE(computer.runner.calls().size(), 0);
    }

    // The git key skips the Git Bash question, so its winget step runs even with Git Bash absent.
    void gitNeverAsksForGitBash()
    {
        Computer computer;
        computer.hasGitBash = false;
        computer.steps = {windowsWingetStep("Git installieren", "Git.Git")};
        computer.expectWinget("Git.Git", {.standardOutput = "Installed\r\n"});

        const QList<ToolInstallProgress> records = computer.install("git");
        // A winget step yields "Starte: label", the label again, each output line, then the
        // completion message.
        QCOMPARE(messagesOf(records), (QStringList{"Starte: Git installieren", "Git installieren",
                                                   "Installed", done}));
        QCOMPARE(records.last().state, State::success);
        QCOMPARE(computer.gitBashQuestions, 0);
        QCOMPARE(computer.unusedExpectations(), QStringList());
    }

    // A package-manager step "Paket" followed by the script step "Nacharbeiten" (for claude and
    // codex the npm fallback).
    void exitCodeRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("wingetId");
        QTest::addColumn<qint64>("wingetCode");
        QTest::addColumn<bool>("toolFound");
        QTest::addColumn<bool>("javaAvailable");
        QTest::addColumn<int>("scriptCode"); // -1: the script must not run
        QTest::addColumn<QStringList>("tail"); // the messages after the package-manager lines
        QTest::addColumn<State>("state");
        // How many times toolIsInstalled is asked about the key.
        QTest::addColumn<int>("toolLookups");

        const QStringList script = {"Starte: Nacharbeiten", "Schritt fertig"};
        // Winget code 0 and the tool found: claude skips its script step and finishes after one
        // lookup.
        QTest::newRow("claude found after winget skips the npm fallback")
            << "claude" << "Anthropic.ClaudeCode" << qint64(0) << true << false << -1
            << QStringList{"Paket: Tool gefunden – npm-Fallback übersprungen.", done}
            << State::success << 1;
        QTest::newRow("codex found after winget skips the npm fallback")
            << "codex" << "OpenAI.Codex" << qint64(0) << true << false << -1
            << QStringList{"Paket: Tool gefunden – npm-Fallback übersprungen.", done}
            << State::success << 1;
        QTest::newRow("claude missing after winget runs the npm fallback")
            << "claude" << "Anthropic.ClaudeCode" << qint64(0) << false << false << 0
            << script + QStringList{done} << State::success << 1;
        QTest::newRow("claude found despite winget's code")
            << "claude" << "Anthropic.ClaudeCode" << qint64(1) << true << false << -1
            << QStringList{"Paket: Tool wurde trotz Fehlercode 1 gefunden – fahre fort.", done}
            << State::success << 1;
        QTest::newRow("claude's npm fallback fails")
            << "claude" << "Anthropic.ClaudeCode" << qint64(1) << false << false << 7
            << QStringList{"Paket: winget fehlgeschlagen (Exit-Code 1) – versuche npm-Fallback..."}
                   + script + QStringList{"Fehlgeschlagen bei: Nacharbeiten (Exit-Code 7)"}
            << State::failure << 1;
        // For chrome a nonzero code is accepted only when the lookup finds the tool; the script
        // step then still runs.
        QTest::newRow("another tool found despite the code goes on")
            << "chrome" << "Google.Chrome" << qint64(5) << true << false << 0
            << QStringList{"Paket: Tool wurde trotz Fehlercode 5 gefunden – fahre fort."} + script
                   + QStringList{done}
            << State::success << 1;
        // Code 0 on a tool without a fallback needs no lookup at all, so toolLookups is 0.
        QTest::newRow("another tool's success asks nobody")
            << "chrome" << "Google.Chrome" << qint64(0) << true << false << 0
            << script + QStringList{done} << State::success << 0;
        QTest::newRow("another tool missing after a failure ends the session")
            << "chrome" << "Google.Chrome" << qint64(5) << false << false << -1
            << QStringList{"Fehlgeschlagen bei: Paket (Exit-Code 5)"} << State::failure << 1;
        // The OpenJDK id fails with code 1, yet Java is reported present, so the failure is
        // skipped after one Java question and no tool lookup.
        QTest::newRow("OpenJDK skipped when Java is there")
            << "android-sdk" << "Microsoft.OpenJDK.17" << qint64(1) << false << true << 0
            << QStringList{"OpenJDK 17 wird übersprungen: Java ist bereits vorhanden."} + script
                   + QStringList{done}
            << State::success << 0;
        QTest::newRow("OpenJDK failing without Java")
            << "android-sdk" << "Microsoft.OpenJDK.17" << qint64(1) << false << false << -1
            << QStringList{"Fehlgeschlagen bei: Paket (Exit-Code 1)"} << State::failure << 1;
    }
    void exitCodeRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, wingetId);
        QFETCH(qint64, wingetCode);
        QFETCH(bool, toolFound);
        QFETCH(bool, javaAvailable);
        QFETCH(int, scriptCode);
        QFETCH(QStringList, tail);
        QFETCH(State, state);
        QFETCH(int, toolLookups);

        Computer computer;
        computer.toolFound = toolFound;
        computer.javaAvailable = javaAvailable;
        // The package-manager step comes before the script step in each row.
        computer.steps = {windowsWingetStep("Paket", wingetId),
                          windowsScriptStep("Nacharbeiten", "echo fertig")};
        // Padded output with a blank line must yield the single message "Lade Paket": lines are
        // trimmed and empty ones dropped, as the script's "  \n  Schritt fertig  \n" yields
        // "Schritt fertig".
        computer.expectWinget(wingetId, {.exitCode = wingetCode,
                                         .standardOutput = "  Lade Paket  \r\n\r\n"});
        if (scriptCode >= 0)
            computer.expectScript("echo fertig",
                                  {.exitCode = scriptCode,
                                   .standardOutput = "  \n  Schritt fertig  \n"});

        const QList<ToolInstallProgress> records = computer.install(key);
        QCOMPARE(messagesOf(records), QStringList({"Starte: Paket", "Paket", "Lade Paket"}) + tail);
        QCOMPARE(records.last().state, state);
        // Every record but the final one is in the running state.
        QCOMPARE(countOf(records, State::running), records.size() - 1);
        // QStringList(n, key) is n copies of key, e.g. one entry for a single lookup, none for
        // zero.
        QCOMPARE(computer.toolLookups, QStringList(toolLookups, key));
        // Java is asked about only for the OpenJDK package id.
        QCOMPARE(computer.javaQuestions, wingetId == "Microsoft.OpenJDK.17" ? 1 : 0);
        QCOMPARE(computer.unusedExpectations(), QStringList());
        QCOMPARE(computer.extensionEditors, QList<QStringList>());
        QCOMPARE(computer.events, QStringList());
    }

    void dockerHints_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("wingetId");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("hint"); // empty: none
        QTest::addColumn<int>("settingsApplied");
        const QString uac = "Administratorrechte wurden nicht bestätigt (UAC abgebrochen). Bitte "
                            "erneut versuchen und den UAC-Dialog bestätigen.";
        const QString installer =
            "Der Docker-Desktop-Installer ist fehlgeschlagen. Prüfen Sie WSL 2 (wsl --status), "
            "löschen Sie ggf. C:\\ProgramData\\DockerDesktop und versuchen Sie es erneut oder "
            "nutzen Sie „Manuell installieren“ im Entwickler-Setup.";
        // For docker, code 1223 must add the UAC hint before the failure line.
        QTest::newRow("UAC refused") << "docker" << "Docker.DockerDesktop" << qint64(1223) << uac
                                     << 1;
        QTest::newRow("installer failed, signed")
            << "docker" << "Docker.DockerDesktop" << qint64(-5) << installer << 1;
        // 4294967291 is 2^32 − 5, the unsigned 32-bit form of −5. It must get the same installer
        // hint, while the failure line prints the code as given.
        QTest::newRow("installer failed, unsigned")
            << "docker" << "Docker.DockerDesktop" << qint64(4294967291) << installer << 1;
        QTest::newRow("another code") << "docker" << "Docker.DockerDesktop" << qint64(1) << ""
                                      << 1;
        // The same code for chrome gets no hint and no settings merge.
        QTest::newRow("another tool refused UAC")
            << "chrome" << "Google.Chrome" << qint64(1223) << "" << 0;
    }
    void dockerHints()
    {
        QFETCH(QString, key);
        QFETCH(QString, wingetId);
        QFETCH(qint64, code);
        QFETCH(QString, hint);
        QFETCH(int, settingsApplied);
        Computer computer;
        computer.steps = {windowsWingetStep("Installieren", wingetId)};
        computer.expectWinget(wingetId, {.exitCode = code});

        const QList<ToolInstallProgress> records = computer.install(key);
        QStringList expected{"Starte: Installieren", "Installieren"};
        if (!hint.isEmpty())
            expected.append(hint);
        expected.append("Fehlgeschlagen bei: Installieren (Exit-Code " + QString::number(code) +
                        ")");
        QCOMPARE(messagesOf(records), expected);
        QCOMPARE(records.last().state, State::failure);
        // For docker the settings are merged once even when the install fails, before any
        // package-manager run.
        QCOMPARE(computer.events, QStringList(settingsApplied, "docker settings"));
        QCOMPARE(computer.packageManagerRunsAtSettings, QList<int>(settingsApplied, 0));
    }

    void stepKindsRunInOrder()
    {
        Computer computer;
        InstallStep wsl;
        wsl.label = "WSL einrichten";
        wsl.ensureWslBackend = true;
        InstallStep elevated = windowsWingetStep("Docker Desktop installieren",
                                                 "Docker.DockerDesktop");
        elevated.requiresElevation = true;
        InstallStep ready;
        ready.label = "Docker starten";
        ready.ensureDockerRunning = true;
        // The readiness flag is set here, so the WSL seam must not run a second time; events lists
        // "wsl" once.
        ready.ensureWslBackend = true; // the readiness flag decides
        InstallStep pull;
        pull.label = "Image laden";
        pull.pullCodeServerImage = true;
        pull.ensureWslBackend = true;
        computer.steps = {wsl, elevated, ready, pull};
        computer.whereFindsNothing("powershell");
        // The elevated step must start PowerShell hidden with no profile, running the command
        // built for the Docker Desktop id with no second argument.
        computer.runner
            .expect(powerShell, {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                 buildElevatedWingetPowerShellCommand("Docker.DockerDesktop",
                                                                      std::nullopt)})
            .reply({.standardOutput = "Successfully installed\r\n"});
        // The code-server key ends with the extension install after the last step, hence the
        // announcement and "VSIX geladen" before the completion line.
        const QList<ToolInstallProgress> records = computer.install("code-server");
        // The settings are merged before the elevated installer starts.
        QCOMPARE(computer.packageManagerRunsAtSettings, (QList<int>{0, 1}));
        QCOMPARE(messagesOf(records),
                 (QStringList{"Starte: WSL einrichten", "WSL 2 ist bereit.",
                              "Starte: Docker Desktop installieren", "Docker Desktop installieren",
                              uacLine, "Successfully installed", "Starte: Docker starten",
                              "Bitte Docker Desktop bestätigen", "Docker läuft",
                              "Starte: Image laden", "Pulling code-server",
                              "Installiere Olmuth-Extension in Code-Server...", "VSIX geladen",
                              done}));
        // WSL first, two settings merges around the elevated install, then readiness and pull.
        QCOMPARE(computer.events, (QStringList{"wsl", "docker settings", "docker settings",
                                               "docker ready", "pull"}));
        QList<std::optional<QString>> actions;
        for (const ToolInstallProgress &record : records)
            actions.append(record.userActionId);
        QCOMPARE(actions.count(std::optional<QString>("docker-desktop-confirm")), 1);
        QCOMPARE(records.at(7).userActionId, std::optional<QString>("docker-desktop-confirm"));
        // The extension seam is called once, for code-server alone.
        QCOMPARE(computer.extensionEditors, QList<QStringList>{{"code-server"}});
    }

    void extensionAfterEditor_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("extensionLines");
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<QString>("last");
        QTest::addColumn<State>("state");
        // The VSIX announcement is used for every editor but code-server, which gets its own.
        const QString vsix = "Installiere Olmuth-Extension aus VSIX...";
        const QString failed =
            "Installation fehlgeschlagen: Olmuth-Extension konnte nicht installiert werden.";
        QTest::newRow("code installed") << "code" << QStringList{"VS Code: installiert"} << vsix
                                        << done << State::success;
        QTest::newRow("code's extension fails")
            << "code" << QStringList{"VS Code: Installation fehlgeschlagen (Exit-Code 1)"} << vsix
            << failed << State::failure;
        // One failing line among several fails the whole session.
        QTest::newRow("one of two lines fails")
            << "cursor" << QStringList{"Cursor: installiert", "Cursor: fehlgeschlagen"} << vsix
            << failed << State::failure;
        QTest::newRow("antigravity") << "antigravity" << QStringList{"Antigravity: installiert"}
                                     << vsix << done << State::success;
        QTest::newRow("code-server")
            << "code-server" << QStringList{"Code-Server: installiert"}
            << "Installiere Olmuth-Extension in Code-Server..." << done << State::success;
    }
    void extensionAfterEditor()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, extensionLines);
        QFETCH(QString, announcement);
        QFETCH(QString, last);
        QFETCH(State, state);
        Computer computer;
        computer.extensionLines = extensionLines;
        computer.steps = {windowsScriptStep("Editor installieren", "install-editor")};
        // Default reply, i.e. a successful script with no output, so the editor step adds only its
        // start line.
        computer.expectScript("install-editor", {});

        const QList<ToolInstallProgress> records = computer.install(key);
        QCOMPARE(messagesOf(records), (QStringList{"Starte: Editor installieren", announcement,
                                                   "VSIX geladen", last}));
        QCOMPARE(records.last().state, state);
        QCOMPARE(computer.extensionEditors, QList<QStringList>{{key}});
    }

    void cancelDuringProcess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("linesBeforeOutput"); // what the runner itself reports first
        QTest::newRow("package manager") << "winget" << commandShell << 1;
        QTest::newRow("elevated package manager") << "elevated" << powerShell << 2;
        QTest::newRow("script") << "script" << gitBash << 0;
    }
    void cancelDuringProcess()
    {
        QFETCH(QString, kind);
        QFETCH(QString, program);
        QFETCH(int, linesBeforeOutput);
        Computer computer;
        computer.whereFindsNothing("powershell");
        // "Danach" must never run; the script-kind row checks this through the Git Bash call
        // count.
        computer.steps = {stepOfKind(kind, "Schritt"), windowsScriptStep("Danach", "never")};
        // Killed, the step ends with a code that would fail the session if it were looked at.
        computer.runner.expect(program, FakeProcessRunner::anyArguments())
            .ignoringProgramCase()
            .withNativeArguments(kind == "winget" ? wingetLine("Vendor.Tool") : QString())
            .reply({.outputChunks = {"Downloading\r\n"}, .runsUntilKilled = true,
                    .killedExitCode = 1});
        // Cancelling a running process is expected to call taskkill.
        computer.runner.expect(taskkill, FakeProcessRunner::anyArguments()).reply({});

        const ToolInstallSession session = computer.engine.installTool("claude");
        const QList<ToolInstallProgress> records =
            readAll(session, [&](const ToolInstallProgress &record) {
                if (record.message != "Downloading")
                    return;
                // Cancelling twice must still start only one taskkill.
                session.cancel();
                session.cancel();
                // QTRY_COMPARE spins the event loop until the asynchronous taskkill call shows up.
                QTRY_COMPARE(computer.callsOf(taskkill).size(), 1);
                // taskkill /T /F ends the tree; the fake process ends as it would.
                const QPointer<FakeRunningProcess> step =
                    computer.runner.startedProcesses().first();
                QCOMPARE(computer.callsOf(taskkill).first().command.arguments,
                         (QStringList{"/PID", QString::number(step->processId()), "/T", "/F"}));
                // Killing the fake process ends the step with killedExitCode 1.
                step->kill();
            });

        // Start line, the runner's own lines, "Downloading", then the cancel record; e.g. elevated
        // gives 1 + 2 + 1 + 1 = 5.
        QCOMPARE(records.size(), 2 + linesBeforeOutput + 1);
        QCOMPARE(records.at(1 + linesBeforeOutput).message, "Downloading");
        QCOMPARE(records.last().message, cancelledText);
        QCOMPARE(records.last().state, State::cancelled);
        QCOMPARE(countOf(records, State::cancelled), 1);
        QCOMPARE(countOf(records, State::running), records.size() - 1);
        // Although claude's step ends with code 1, no tool lookup happens, so the exit code is
        // ignored once cancelled.
        QCOMPARE(computer.toolLookups, QStringList());
        QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Cancelled);

        // After the end a cancel does nothing.
        session.cancel();
        // After the end, next() yields no more records.
        QVERIFY(!runTask(session.next()).has_value());
        QCOMPARE(computer.callsOf(taskkill).size(), 1);
        // Only the script row ever started Git Bash, for the killed step itself.
        QCOMPARE(computer.callsOf(gitBash).size(), kind == "script" ? 1 : 0);
    }

    void cancelDuringStepWithoutProcess()
    {
        Computer computer;
        InstallStep wsl;
        wsl.label = "WSL einrichten";
        wsl.ensureWslBackend = true;
        computer.steps = {wsl, windowsScriptStep("Danach", "never")};
        // The pause holds the WSL step open on the fake clock; code 1 would fail the session if it
        // were looked at.
        computer.wslPause = 30s;
        computer.wslCode = 1;

        const ToolInstallSession session = computer.engine.installTool("docker");
        const QList<ToolInstallProgress> records =
            readAll(session, [&](const ToolInstallProgress &record) {
                if (record.message != "WSL 2 ist bereit.")
                    return;
                session.cancel();
                // The step goes on by itself; its later lines are dropped.
                computer.clock.advance(30s);
            });
        // "WSL nach der Pause" is missing and the code 1 does not turn into a failure.
        QCOMPARE(messagesOf(records),
                 (QStringList{"Starte: WSL einrichten", "WSL 2 ist bereit.", cancelledText}));
        QCOMPARE(records.last().state, State::cancelled);
        QCOMPARE(computer.runner.calls().size(), 0);
    }

    void unexpectedErrorEndsWithFailureRecord_data()
    {
        QTest::addColumn<bool>("bashFailsToStart");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Git Bash does not start") << true << "Zugriff verweigert";
        QTest::newRow("Docker settings cannot be written")
            << false << "settings-store.json ist kein JSON-Objekt.";
    }
    void unexpectedErrorEndsWithFailureRecord()
    {
        QFETCH(bool, bashFailsToStart);
        QFETCH(QString, reason);
        // Created before Computer, so the hook is in place for the whole session and restored
        // last.
        UncaughtErrors uncaught;
        Computer computer;
        if (bashFailsToStart) {
            computer.steps = {windowsScriptStep("Skript", "echo x")};
            // Git Bash fails to start with the given reason.
            computer.expectScript("echo x", {.outcome = ProcessOutcome::FailedToStart,
                                             .errorText = reason});
        } else {
            InstallStep ready;
            ready.label = "Docker starten";
            ready.ensureDockerRunning = true;
            computer.steps = {ready};
            computer.settingsFailure = reason;
        }

        const ToolInstallSession session = computer.engine.installTool("docker");
        const QList<ToolInstallProgress> records = readAll(session);
        QVERIFY(!records.isEmpty());
        // The final record carries the exception's message after a fixed prefix, and only one
        // failure record appears.
        QCOMPARE(records.last().message, "Installation fehlgeschlagen: " + reason);
        QCOMPARE(records.last().state, State::failure);
        QCOMPARE(countOf(records, State::failure), 1);
        QCOMPARE(session.result()->outcome, quorrel::core::OperationOutcome::Failed);
        // The thrown error also reaches the uncaught-error hook exactly once, with its message.
        QCOMPARE(uncaught.messages, QStringList{reason});
    }

    void otherHostsEndAtOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("git") << "git";
        QTest::newRow("nvm, nothing to do on Windows") << "nvm";
    }
    void otherHostsEndAtOnce()
    {
        QFETCH(QString, key);
        // Posix search rules make this computer a non-Windows host.
        Computer computer(ExecutableSearchRules::Posix);
        computer.steps = {};

        const ToolInstallSession session = computer.engine.installTool(key);
        // The session has already ended before anything is read.
        QVERIFY(session.isFinished());
        const QList<ToolInstallProgress> records = readAll(session);
        QCOMPARE(messagesOf(records),
                 QStringList{"Installationen sind nur unter Windows verfügbar."});
        QCOMPARE(records.first().state, State::failure);
        // Steps are never resolved, and the finished session cannot be cancelled.
        QCOMPARE(computer.resolvedKeys, QStringList());
        QVERIFY(!session.canCancel());
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is defined in this file.
QTEST_GUILESS_MAIN(InstallEngineTest)
#include "tst_install_engine.moc"
