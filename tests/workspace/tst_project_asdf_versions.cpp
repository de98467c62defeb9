/*
 * Tests the helpers and the install step of ProjectAsdfVersions: token checks, reading
 * .tool-versions text, removing repeats, reading the install markers, choosing plugin
 * repositories, and the bash script built from the pins. The step walks the project folder and
 * removes repeated pins. It replaces the single "asdf-tools" step with one step per version, runs
 * the script through the given runner, and sets each step from the marker lines the script prints.
 * Its result is the script's exit code, or 130 on cancel. SessionRecorder records every callback
 * the step makes. ScriptedRunner feeds fixed lines to the step, while SandboxedComputer runs real
 * bash with a FakeAsdf inside a ScriptSandbox.
 */
#include "workspace/project_asdf_versions.h"

#include "workspace/executable_resolver.h"
#include "workspace/git_tool.h"
#include "workspace/step_runners.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/memory_file_system.h"
#include "support/script_sandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using quorrel::core::AppLocalizations;
using quorrel::core::RunningProcess;
using quorrel::test::FakeAsdf;
using quorrel::test::runTask;
using quorrel::test::ScriptRun;
using quorrel::test::ScriptSandbox;

namespace {

using Versions = QList<AsdfToolVersion>;

// The expected event texts in the step tests are English, such as "Installing nodejs 20.11.0", so
// every step test passes this localization.
const AppLocalizations &english()
{
    return *AppLocalizations::forLanguage(u"en");
}

// The tool comes first and the version second, in the same order as on a .tool-versions line.
AsdfToolVersion pin(const QString &tool, const QString &version)
{
    return AsdfToolVersion{tool, version};
}

// Lists are turned into text such as "nodejs 20.11.0, ruby 3.3.0" so that a failed QCOMPARE prints
// something readable; tests compare this text before they compare the lists themselves.
QString versionsText(const Versions &versions)
{
    QStringList parts;
    for (const AsdfToolVersion &pinned : versions)
        parts << pinned.tool + " " + pinned.version;
    return parts.join(", ");
}

QString statusName(InstallProgressStepStatus status)
{
    // section('.', 1) keeps everything after the first dot, so a text of the form "X.done" becomes
    // "done"; the recorded events and stepStates use these short names.
    return statusText(status).section('.', 1);
}

// Writes a file below the folder, making the folders on the way.
void writeTree(const QString &root, const QString &relative, const QByteArray &content)
{
    const QString path = root + "/" + relative;
    // mkpath creates every missing folder on the way, so a test can write
    // "level1/level2/.tool-versions" into an empty temporary folder in one call.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    // Truncate makes a second write to the same path replace the old content instead of mixing
    // with it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// What the step told its clone session, in order, with a step list kept as the session keeps it.
struct SessionRecorder
{
    // Each callback adds one text: "step <id> <status>", "emit <message>", "emit(<state>)
    // <message>" for records that are not in the running state, or "replace <id> by ...".
    QStringList events;
    // Starts as the session does, with one pending "asdf-tools" step; the step later swaps it for
    // one step per pinned version.
    QList<InstallProgressStep> steps{{"asdf-tools", "Tool versions (asdf)",
                                      InstallProgressStepStatus::pending}};
    // shouldCancel reads this flag, so a test can set it from onMessage or beforeLine to cancel at
    // a chosen point.
    bool cancelled = false;
    // Called for each message before it is recorded.
    std::function<void(const QString &)> onMessage;
    // processesStarted counts the onProcessStarted calls, and process keeps the last process
    // started so a test can kill it. The recorder does not own that process.
    int processesStarted = 0;
    RunningProcess *process = nullptr;

    // Every lambda captures this, so the recorder must outlive the task that uses the callbacks.
    AsdfStepCallbacks callbacks()
    {
        AsdfStepCallbacks result;
        result.shouldCancel = [this] { return cancelled; };
        result.sendRecord = [this](const QString &message, DeveloperToolInstallState state) {
            if (onMessage)
                onMessage(message);
            // Records in the running state show as plain "emit"; any other state puts its
            // stateText in parentheses so the expected lists can tell them apart.
            events << (state == DeveloperToolInstallState::running
                           ? "emit " + message
                           : "emit(" + stateText(state) + ") " + message);
        };
        result.onProcessStarted = [this](RunningProcess &started) {
            ++processesStarted;
            process = &started;
        };
        // Logs each new step as id=label=status, then splices the new list in place of the step
        // with the matching id and keeps every other step in its place. When no id matches, the
        // list stays as it was.
        result.replaceStep = [this](const QString &id, const QList<InstallProgressStep> &by) {
            QStringList names;
            for (const InstallProgressStep &step : by)
                names << step.id + "=" + step.label + "=" + statusName(step.status);
            events << "replace " + id + " by " + names.join(", ");
            QList<InstallProgressStep> next;
            for (const InstallProgressStep &step : std::as_const(steps)) {
                if (step.id == id)
                    next << by;
                else
                    next << step;
            }
            steps = next;
        };
        // withStepStatus is applied to the kept list, so stepStates shows the last status each
        // step was given. In the test rows, a status for an id that is not in the list leaves the
        // list unchanged.
        result.setStep = [this](const QString &id, InstallProgressStepStatus status) {
            events << "step " + id + " " + statusName(status);
            steps = withStepStatus(steps, id, status);
        };
        return result;
    }

    // Gives "<id> <status>" in list order, for example "asdf:ruby:3.3.0 failed".
    QStringList stepStates() const
    {
        QStringList states;
        for (const InstallProgressStep &step : steps)
            states << step.id + " " + statusName(step.status);
        return states;
    }
};

// A script runner that hands out scripted lines and an exit code, and keeps the scripts.
struct ScriptedRunner
{
    // The runner hands these lines out in order, and then the step receives exitCode as the
    // script's result.
    QStringList lines;
    qint64 exitCode = 0;
    // Each script the step asks to run is kept here, so a test can check that exactly one script
    // ran and what it held.
    QStringList scripts;
    // Called before the line with the index is handed out.
    std::function<void(int)> beforeLine;
    // The one process handed to onProcess; stepFollowsTheScript checks that the recorder received
    // this same object.
    quorrel::test::FakeRunningProcess process{quorrel::test::ScriptedProcess{}, 4242};

    ProjectAsdfVersions::ScriptRunner runner()
    {
        // The coroutine reports the process first, then passes every line straight to onLine and
        // only then returns. So any cancel check the step makes happens between lines, with no
        // waiting in between.
        return [this](QString script, LineCallback onLine,
                      ProcessCallback onProcess) -> QCoro::Task<qint64> {
            scripts << script;
            if (onProcess)
                onProcess(process);
            for (int i = 0; i < lines.size(); ++i) {
                if (beforeLine)
                    beforeLine(i);
                onLine(lines.at(i));
            }
            co_return exitCode;
        };
    }
};

// The real runner, every child getting the sandbox's environment and nothing of this one's.
class SandboxedProcessRunner final : public quorrel::core::ProcessRunner
{
public:
    // Keeps a reference to the sandbox, which must outlive this runner; SandboxedComputer declares
    // the sandbox before the runner for that reason.
    explicit SandboxedProcessRunner(const ScriptSandbox &sandbox)
        : m_sandbox(sandbox)
    {}

    QCoro::Task<quorrel::core::ProcessResult> run(quorrel::core::ProcessCommand command) override
    {
        // Each entry point rewrites the command's environment and then hands the command to
        // QProcessRunner.
        sandboxed(command);
        return m_real.run(std::move(command));
    }
    std::unique_ptr<RunningProcess> start(quorrel::core::ProcessCommand command) override
    {
        sandboxed(command);
        return m_real.start(std::move(command));
    }
    bool startDetached(const quorrel::core::ProcessCommand &command) override
    {
        // The command arrives as a const reference, so a copy is sandboxed before it is passed on.
        quorrel::core::ProcessCommand copy = command;
        sandboxed(copy);
        return m_real.startDetached(copy);
    }

private:
    void sandboxed(quorrel::core::ProcessCommand &command) const
    {
        // The child gets the sandbox's variables, and replaceEnvironment drops everything
        // inherited from the test process.
        command.environment = m_sandbox.runEnvironment();
        command.replaceEnvironment = true;
    }

    const ScriptSandbox &m_sandbox;
    quorrel::core::QProcessRunner m_real;
};

// This computer's bash running the step's script as the workspace service runs it (through
// StepRunners and a "platform-app-shell-" folder), inside a sandbox with a fake asdf.
struct SandboxedComputer
{
    SandboxedComputer()
    {
        // Temporary and home folders point into the sandbox, so the "platform-app-shell-" folders
        // are created where shellFolders looks for them.
        paths.temporary = sandbox.temporaryFolder();
        paths.home = sandbox.home();
        // The fake asdf's data folder becomes ASDF_DATA_DIR, and XDG_CACHE_HOME keeps the script's
        // lock file inside the sandbox as well.
        sandbox.setEnvironment("ASDF_DATA_DIR", asdf.dataFolder());
        sandbox.setEnvironment("XDG_CACHE_HOME", sandbox.path("cache"));
    }

    QStringList shellFolders() const
    {
        // After a run the step must leave no such entries behind; the bash tests expect this list
        // to be empty.
        return QDir(sandbox.temporaryFolder())
            .entryList({"platform-app-shell-*"}, QDir::AllEntries);
    }

    ProjectAsdfVersions::ScriptRunner scriptRunner()
    {
        // Adapts StepRunners::runShellScript to the ScriptRunner signature. It captures this, so
        // the runner only works while the computer lives.
        return [this](QString script, LineCallback onLine, ProcessCallback onProcess) {
            return runners.runShellScript(std::move(script), std::move(onLine),
                                          std::move(onProcess));
        };
    }

    // Members are built in declaration order: the sandbox before FakeAsdf, the runner before the
    // resolver, the resolver and gitTool before runners, and versions last because its script
    // runner calls runners.
    ScriptSandbox sandbox;
    FakeAsdf asdf{sandbox, sandbox.path("asdf")};
    QTemporaryDir project;
    quorrel::core::FixedPlatformPaths paths;
    SandboxedProcessRunner runner{sandbox};
    quorrel::core::LocalFileSystem fileSystem;
    // The resolver searches only this PATH, the sandbox's stubs and tools folders. Names are
    // case-sensitive, as with the Posix search rules below.
    quorrel::core::MemoryEnvironment environment{
        {{"PATH", sandbox.path("stubs") + ":" + sandbox.path("tools")}},
        quorrel::core::MemoryEnvironment::Names::CaseSensitive};
    quorrel::core::SystemClock clock;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Posix};
    GitTool gitTool{resolver, runner, fileSystem, environment, paths, clock};
    StepRunners runners{resolver, gitTool, runner, fileSystem, environment, paths, clock};
    ProjectAsdfVersions versions{fileSystem, scriptRunner()};
};

// A script that is never to run: the test fails when the step starts it.
ProjectAsdfVersions::ScriptRunner noScript()
{
    // qFail records the failure; the co_return after it only keeps the lambda a coroutine. Tests
    // pass this runner where the step must stop before any script runs.
    return [](QString, LineCallback, ProcessCallback) -> QCoro::Task<qint64> {
        QTest::qFail("the script ran", __FILE__, __LINE__);
        co_return 99;
    };
}

[[noreturn]] void throwGitBashMissing()
{
    // A ProcessError for "bash -l" with code 127; scriptRunnerErrorsReachTheCaller checks that its
    // message arrives unchanged.
    throw quorrel::core::ProcessError("bash", QStringList{"-l"}, "Git Bash wurde nicht gefunden.",
                                      127);
}

QStringList markerLines(const ScriptRun &run)
{
    // Only lines that begin with "ASDF_TOOL_" are kept, so other output from the fake asdf does
    // not affect the comparison.
    QStringList markers;
    for (const QString &line : run.lines()) {
        if (line.startsWith("ASDF_TOOL_"))
            markers << line;
    }
    return markers;
}

QString markerText(const std::optional<AsdfInstallMarker> &marker)
{
    // No marker gives "none". Otherwise the text is the kind text, the plugin and the version,
    // with "-" for a part that is absent. A missing marker, for example, reads
    // "AsdfInstallMarkerKind.missing - -".
    if (!marker)
        return "none";
    return markerKindText(marker->kind) + " " + marker->plugin.value_or("-") + " " +
           marker->version.value_or("-");
}

QStringList joinedCalls(const QList<QStringList> &calls)
{
    // Each recorded call's arguments are joined with blanks, so {"plugin", "list"} becomes "plugin
    // list".
    QStringList texts;
    for (const QStringList &call : calls)
        texts << call.join(' ');
    return texts;
}

} // namespace

// QTest columns and QFETCH need these types registered with the meta-type system.
Q_DECLARE_METATYPE(quorrel::workspace::AsdfToolVersion)
Q_DECLARE_METATYPE(std::optional<quorrel::workspace::AsdfInstallMarker>)
Q_DECLARE_METATYPE(quorrel::workspace::AsdfInstallMarkerKind)
Q_DECLARE_METATYPE(std::optional<QString>)

class ProjectAsdfVersionsTest : public QObject
{
    Q_OBJECT
private slots:
    // --- tokens, the file format and the markers ---

    void safeTokens_data()
    {
        // The rows accept ASCII letters, digits and the signs in the row named "every allowed
        // sign". They reject an empty text, a leading dash that asdf would read as an option,
        // blanks, quotes, dollar, slash, backslash, semicolon and hash.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plugin name") << "nodejs" << true;
        QTest::newRow("version") << "20.11.0" << true;
        QTest::newRow("every allowed sign") << "Az09._+:@-" << true;
        QTest::newRow("dash inside") << "temurin-21.0.2+13.0.LTS" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading dash, an option to asdf") << "-v" << false;
        QTest::newRow("long option") << "--help" << false;
        QTest::newRow("dash alone") << "-" << false;
        QTest::newRow("blank inside") << "20 11" << false;
        QTest::newRow("quote") << "it's" << false;
        QTest::newRow("dollar") << "$HOME" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("semicolon") << "1;rm" << false;
        QTest::newRow("hash") << "#1" << false;
        // The umlaut and full-width digit rows are rejected, so a Unicode letter or digit outside
        // ASCII does not pass.
        QTest::newRow("umlaut") << QString::fromUtf8("n\xc3\xbc") << false;
        QTest::newRow("full-width digit") << QString::fromUtf8("\xef\xbc\x91") << false;
    }
    void safeTokens()
    {
        QFETCH(QString, text);
        QFETCH(bool, safe);
        QCOMPARE(isSafeAsdfToken(text), safe);
    }

    void parsesToolVersions_data()
    {
        // The rows fix these rules. A line whose first word starts with "#" is a comment. A line
        // with only a tool gives nothing, and an unsafe tool skips the line. Versions are read
        // from left to right, and the first unsafe word or "#" word ends the line, so an unsafe
        // first version gives nothing. Repeats stay in the output.
        QTest::addColumn<QString>("text");
        QTest::addColumn<Versions>("expected");
        QTest::newRow("two tools") << "nodejs 20.11.0\nruby 3.3.0\n"
                                   << Versions{pin("nodejs", "20.11.0"), pin("ruby", "3.3.0")};
        QTest::newRow("comment lines and blanks")
            << "# pins\n\n   \n  # indented comment\npython 3.12.1\n"
            << Versions{pin("python", "3.12.1")};
        QTest::newRow("trailing comment after a blank")
            << "python 3.12.1 # the CI's version" << Versions{pin("python", "3.12.1")};
        // "3.12.1#x" is one word because no blank comes before the hash; it is unsafe, and as the
        // first version it leaves the line with nothing.
        QTest::newRow("comment glued to the version is part of it, and unsafe")
            << "python 3.12.1#x" << Versions{};
        QTest::newRow("tab before a hash: that part ends the versions")
            << "python 3.12.1\t#x 3.11.0" << Versions{pin("python", "3.12.1")};
        QTest::newRow("ruby alone") << "ruby\nruby   \n" << Versions{};
        QTest::newRow("two versions on one line")
            << "nodejs 20.11.0 18.19.0"
            << Versions{pin("nodejs", "20.11.0"), pin("nodejs", "18.19.0")};
        QTest::newRow("runs of white space")
            << "  nodejs\t\t20.11.0   18.19.0  "
            << Versions{pin("nodejs", "20.11.0"), pin("nodejs", "18.19.0")};
        QTest::newRow("a quote ends the line's versions")
            << "nodejs 20.11.0 18'x 16.0.0" << Versions{pin("nodejs", "20.11.0")};
        QTest::newRow("a dollar ends the line's versions")
            << "nodejs 20.11.0 $(id) 16.0.0" << Versions{pin("nodejs", "20.11.0")};
        QTest::newRow("an unsafe first version gives none")
            << "nodejs 'x' 20.11.0" << Versions{};
        QTest::newRow("a version read as an option ends the line")
            << "nodejs 20.11.0 --force" << Versions{pin("nodejs", "20.11.0")};
        QTest::newRow("an unsafe tool skips the line")
            << "node;js 20.11.0\n-x 1.0\nruby 3.3.0"
            << Versions{pin("ruby", "3.3.0")};
        // Lines ending in CR LF give the same pins as lines ending in LF, so the CR never becomes
        // part of a version.
        QTest::newRow("Windows line ends")
            << "nodejs 20.11.0\r\nruby 3.3.0\r\n"
            << Versions{pin("nodejs", "20.11.0"), pin("ruby", "3.3.0")};
        QTest::newRow("repeats are kept here") << "nodejs 20\nnodejs 20"
                                               << Versions{pin("nodejs", "20"), pin("nodejs", "20")};
        QTest::newRow("empty text") << "" << Versions{};
    }
    void parsesToolVersions()
    {
        QFETCH(QString, text);
        QFETCH(Versions, expected);
        // The text comparison prints a readable difference on failure; the second comparison
        // checks full equality of the parsed values.
        QCOMPARE(versionsText(parseAsdfToolVersionsFile(text)), versionsText(expected));
        QCOMPARE(parseAsdfToolVersionsFile(text), expected);
    }

    void dedupesVersions_data()
    {
        // Two pins are the same only when tool and version both match exactly, with case counting.
        // The first occurrence stays and order is kept. The ("a", "b:c") and ("a:b", "c") row
        // shows that pins are not compared as a single "tool:version" text, since both would then
        // read "a:b:c".
        QTest::addColumn<Versions>("versions");
        QTest::addColumn<Versions>("expected");
        QTest::newRow("nothing") << Versions{} << Versions{};
        QTest::newRow("first occurrence stays, order kept")
            << Versions{pin("ruby", "3.3.0"), pin("nodejs", "20"), pin("ruby", "3.3.0"),
                        pin("python", "3.12"), pin("nodejs", "20")}
            << Versions{pin("ruby", "3.3.0"), pin("nodejs", "20"), pin("python", "3.12")};
        QTest::newRow("same version of two tools differs")
            << Versions{pin("golang", "1.22"), pin("java", "1.22")}
            << Versions{pin("golang", "1.22"), pin("java", "1.22")};
        QTest::newRow("two versions of one tool differ")
            << Versions{pin("nodejs", "20"), pin("nodejs", "18")}
            << Versions{pin("nodejs", "20"), pin("nodejs", "18")};
        QTest::newRow("the key keeps tool and version apart")
            << Versions{pin("a", "b:c"), pin("a:b", "c")}
            << Versions{pin("a", "b:c"), pin("a:b", "c")};
        QTest::newRow("case counts") << Versions{pin("Ruby", "3"), pin("ruby", "3")}
                                     << Versions{pin("Ruby", "3"), pin("ruby", "3")};
    }
    void dedupesVersions()
    {
        QFETCH(Versions, versions);
        QFETCH(Versions, expected);
        QCOMPARE(dedupeAsdfToolVersions(versions), expected);
    }

    void readsMarkers_data()
    {
        using Kind = AsdfInstallMarkerKind;
        using Marker = std::optional<AsdfInstallMarker>;
        // The format is KIND|plugin|version, with the kind in upper case and the marker at the
        // very start of the line. START, ALREADY, DONE and FAIL need a plugin and a version that
        // are both non-empty and safe; parts after the third are ignored. MISSING never carries a
        // plugin or a version.
        QTest::addColumn<QString>("line");
        QTest::addColumn<Marker>("expected");
        QTest::newRow("start") << "ASDF_TOOL_START|nodejs|20.11.0"
                               << Marker(AsdfInstallMarker{Kind::start, "nodejs", "20.11.0"});
        QTest::newRow("already") << "ASDF_TOOL_ALREADY|ruby|3.3.0"
                                 << Marker(AsdfInstallMarker{Kind::already, "ruby", "3.3.0"});
        QTest::newRow("done") << "ASDF_TOOL_DONE|python|3.12.1"
                              << Marker(AsdfInstallMarker{Kind::done, "python", "3.12.1"});
        QTest::newRow("fail") << "ASDF_TOOL_FAIL|java|temurin-21"
                              << Marker(AsdfInstallMarker{Kind::fail, "java", "temurin-21"});
        QTest::newRow("extra parts are ignored")
            << "ASDF_TOOL_DONE|nodejs|20|later"
            << Marker(AsdfInstallMarker{Kind::done, "nodejs", "20"});
        QTest::newRow("missing")
            << "ASDF_TOOL_MISSING" << Marker(AsdfInstallMarker{Kind::missing, {}, {}});
        QTest::newRow("missing with extra parts has no plugin")
            << "ASDF_TOOL_MISSING|nodejs|20"
            << Marker(AsdfInstallMarker{Kind::missing, {}, {}});
        // With only two parts the version is missing, so the line counts as plain output and gives
        // no marker.
        QTest::newRow("start with two parts is no marker") << "ASDF_TOOL_START|nodejs"
                                                           << Marker();
        QTest::newRow("empty version") << "ASDF_TOOL_START|nodejs|" << Marker();
        QTest::newRow("empty plugin") << "ASDF_TOOL_DONE||20" << Marker();
        QTest::newRow("unsafe plugin") << "ASDF_TOOL_DONE|node js|20" << Marker();
        QTest::newRow("plugin read as an option") << "ASDF_TOOL_DONE|-x|20" << Marker();
        QTest::newRow("unknown kind") << "ASDF_TOOL_BEGIN|nodejs|20" << Marker();
        QTest::newRow("kind with a suffix") << "ASDF_TOOL_STARTED|nodejs|20" << Marker();
        QTest::newRow("kind in lower case") << "asdf_tool_start|nodejs|20" << Marker();
        QTest::newRow("not at the start") << "x ASDF_TOOL_START|nodejs|20" << Marker();
        QTest::newRow("plain output") << "Downloading node v20.11.0" << Marker();
        QTest::newRow("empty") << "" << Marker();
    }
    void readsMarkers()
    {
        using Marker = std::optional<AsdfInstallMarker>;
        QFETCH(QString, line);
        QFETCH(Marker, expected);
        QCOMPARE(markerText(parseAsdfInstallMarker(line)), markerText(expected));
        // As in parsesToolVersions, the readable text is compared first and the exact values after
        // it.
        QCOMPARE(parseAsdfInstallMarker(line), expected);
    }

    void markerKindTexts_data()
    {
        // Each text is "AsdfInstallMarkerKind." followed by the enumerator's name; markerText
        // builds on these texts.
        QTest::addColumn<AsdfInstallMarkerKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << AsdfInstallMarkerKind::start << "AsdfInstallMarkerKind.start";
        QTest::newRow("already")
            << AsdfInstallMarkerKind::already << "AsdfInstallMarkerKind.already";
        QTest::newRow("done") << AsdfInstallMarkerKind::done << "AsdfInstallMarkerKind.done";
        QTest::newRow("fail") << AsdfInstallMarkerKind::fail << "AsdfInstallMarkerKind.fail";
        QTest::newRow("missing")
            << AsdfInstallMarkerKind::missing << "AsdfInstallMarkerKind.missing";
    }
    void markerKindTexts()
    {
        QFETCH(AsdfInstallMarkerKind, kind);
        QFETCH(QString, text);
        QCOMPARE(markerKindText(kind), text);
    }

    void pluginRepositories_data()
    {
        // A fixed table maps seven plugin names to repositories. Any other name, or a known name
        // in different case, gives no repository, and the script then adds the plugin by name.
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::newRow("nodejs") << "nodejs"
                                << std::optional<QString>("https://github.com/asdf-vm/asdf-nodejs.git");
        QTest::newRow("ruby") << "ruby"
                              << std::optional<QString>("https://github.com/asdf-vm/asdf-ruby.git");
        QTest::newRow("golang") << "golang"
                                << std::optional<QString>(
                                       "https://github.com/asdf-community/asdf-golang.git");
        QTest::newRow("php") << "php"
                             << std::optional<QString>(
                                    "https://github.com/asdf-community/asdf-php.git");
        QTest::newRow("python") << "python"
                                << std::optional<QString>(
                                       "https://github.com/asdf-community/asdf-python.git");
        QTest::newRow("flutter") << "flutter"
                                 << std::optional<QString>("https://github.com/oae/asdf-flutter.git");
        QTest::newRow("java") << "java"
                              << std::optional<QString>("https://github.com/halcyon/asdf-java.git");
        QTest::newRow("others go by name") << "deno" << std::optional<QString>();
        QTest::newRow("names are case-sensitive") << "NodeJS" << std::optional<QString>();
    }
    void pluginRepositories()
    {
        QFETCH(QString, plugin);
        QFETCH(std::optional<QString>, address);
        QCOMPARE(asdfPluginRepository(plugin), address);
    }

    void scriptQuotesEachArgument_data()
    {
        // Each pin becomes one call line: plugin, version and repository as single-quoted words,
        // with '' for no repository, followed by "|| failed=1" so that one failure does not end
        // the script.
        QTest::addColumn<AsdfToolVersion>("pinned");
        QTest::addColumn<QString>("line");
        QTest::newRow("plugin with a repository")
            << pin("nodejs", "20.11.0")
            << "install_asdf_version 'nodejs' '20.11.0' "
               "'https://github.com/asdf-vm/asdf-nodejs.git' || failed=1";
        QTest::newRow("plugin by name") << pin("deno", "1.40.0")
                                        << "install_asdf_version 'deno' '1.40.0' '' || failed=1";
        // Inside single quotes a quote is written as '\'': close the quotes, add an escaped quote,
        // open them again. So it's becomes 'it'\''s'. These rows use unsafe tokens on purpose,
        // because the script quotes whatever it is given.
        QTest::newRow("a quote is closed, escaped and reopened")
            << pin("it's", "1'2")
            << "install_asdf_version 'it'\\''s' '1'\\''2' '' || failed=1";
        // Single quotes keep dollar signs and backquotes literal, so bash neither expands
        // variables nor runs commands in the version.
        QTest::newRow("dollar and backquote stay literal in quotes")
            << pin("x", "$(id)`id`") << "install_asdf_version 'x' '$(id)`id`' '' || failed=1";
    }
    void scriptQuotesEachArgument()
    {
        QFETCH(AsdfToolVersion, pinned);
        QFETCH(QString, line);
        // The call line may be anywhere in the script; the failure message prints the whole
        // script.
        const QStringList lines = asdfProjectVersionsScript({pinned}).split('\n');
        QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
    }

    void scriptOrder()
    {
        // SkipEmptyParts removes blank lines, so the fixed indices below count only lines that
        // hold code.
        const QStringList lines =
            asdfProjectVersionsScript({pin("ruby", "3.3.0"), pin("nodejs", "20.11.0")})
                .split('\n', Qt::SkipEmptyParts);
        // The :- form falls back to $HOME/.asdf when ASDF_DATA_DIR is unset or empty.
        QCOMPARE(lines.value(0), "export ASDF_DATA_DIR=\"${ASDF_DATA_DIR:-$HOME/.asdf}\"");
        // asdf's bin and shims folders and $HOME/go/bin come before the existing PATH, so their
        // commands are found first.
        QCOMPARE(lines.value(1),
                 "export PATH=\"$ASDF_DATA_DIR/bin:$ASDF_DATA_DIR/shims:$HOME/go/bin:$PATH\"");
        // indexOf gives -1 for a missing line, so each ordering check below also proves its line
        // exists. The lock helper comes after the two exports, then the asdf check, then the
        // install function, then failed=0.
        const qsizetype lock = lines.indexOf("_zv_with_asdf_install_lock() {");
        const qsizetype check =
            lines.indexOf("command -v asdf >/dev/null 2>&1 || { echo \"ASDF_TOOL_MISSING\"; exit 127; }");
        const qsizetype function = lines.indexOf("install_asdf_version() {");
        const qsizetype failed = lines.indexOf("failed=0");
        QVERIFY(lock > 1);
        QVERIFY(check > lock);
        QVERIFY(function > check);
        QVERIFY(failed > function);
        // After failed=0 comes one call per pin in the given order, then a reshim whose failure is
        // ignored, then exit with $failed. So the exit code is 1 when any call failed and 0 when
        // none did.
        QCOMPARE(lines.mid(failed + 1),
                 (QStringList{"install_asdf_version 'ruby' '3.3.0' "
                              "'https://github.com/asdf-vm/asdf-ruby.git' || failed=1",
                              "install_asdf_version 'nodejs' '20.11.0' "
                              "'https://github.com/asdf-vm/asdf-nodejs.git' || failed=1",
                              "asdf reshim >/dev/null 2>&1 || true", "exit \"$failed\""}));
    }

    // --- the walk over the project folder ---

    void walkReachesSixFoldersDown_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("found");
        // Depths 0 to 7, where a depth counts the folders below the project. Depth 0 is the
        // project's own file; a file is found up to depth 6.
        for (int depth = 0; depth <= 7; ++depth)
            QTest::addRow("depth %d", depth) << depth << (depth <= 6);
    }
    void walkReachesSixFoldersDown()
    {
        QFETCH(int, depth);
        QFETCH(bool, found);
        QTemporaryDir project;
        QVERIFY(project.isValid());
        QString folder;
        // For example, depth 2 gives "level1/level2/", so the file is written to
        // "level1/level2/.tool-versions".
        for (int level = 1; level <= depth; ++level)
            folder += "level" + QString::number(level) + "/";
        writeTree(project.path(), folder + ".tool-versions", "nodejs 20.11.0\n");
        // A pin beside the deep one proves the walk ran.
        writeTree(project.path(), "app/.tool-versions", "ruby 3.3.0\n");

        quorrel::core::LocalFileSystem fileSystem;
        ProjectAsdfVersions versions(fileSystem, noScript());
        const Versions read = runTask(versions.readProjectAsdfToolVersions(project.path()));
        // ".tool-versions" sorts before "app", and "app" before "level1".
        Versions expected{pin("ruby", "3.3.0")};
        // At depth 0 the file sits at the root and comes before app's pin; found deeper, it comes
        // after. At depth 7 only ruby remains.
        if (found && depth == 0)
            expected.prepend(pin("nodejs", "20.11.0"));
        else if (found)
            expected.append(pin("nodejs", "20.11.0"));
        QCOMPARE(versionsText(read), versionsText(expected));
    }

    void walkSkipsDependencyAndBuildFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("skipped");
        // Each of these nine names is skipped together with everything under it, as the "deeper"
        // file in each row shows.
        for (const char *name : {".git", "node_modules", ".dart_tool", "build", "vendor", "Pods",
                                 ".gradle", "dist", "coverage"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // The skip list matches whole names with case counting, so "Build", "node_modules_old" and
        // "pods" are walked.
        QTest::newRow("names compare case-sensitively") << "Build" << false;
        QTest::newRow("only whole names") << "node_modules_old" << false;
        QTest::newRow("pods in lower case") << "pods" << false;
    }
    void walkSkipsDependencyAndBuildFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, skipped);
        QTemporaryDir project;
        QVERIFY(project.isValid());
        writeTree(project.path(), "repo/" + folder + "/.tool-versions", "nodejs 18.19.0\n");
        writeTree(project.path(), "repo/" + folder + "/deeper/.tool-versions", "golang 1.22.0\n");
        writeTree(project.path(), "repo/.tool-versions", "nodejs 20.11.0\n");

        quorrel::core::LocalFileSystem fileSystem;
        ProjectAsdfVersions versions(fileSystem, noScript());
        const Versions read = runTask(versions.readProjectAsdfToolVersions(project.path()));
        // In the rows that are not skipped, repo's own pin comes first, then the folder's pin,
        // then the pin one level deeper.
        const Versions expected =
            skipped ? Versions{pin("nodejs", "20.11.0")}
                    : Versions{pin("nodejs", "20.11.0"), pin("nodejs", "18.19.0"),
                               pin("golang", "1.22.0")};
        QCOMPARE(versionsText(read), versionsText(expected));
    }

    void walkIgnoresLinks()
    {
        QTemporaryDir project;
        QTemporaryDir elsewhere;
        QVERIFY(project.isValid() && elsewhere.isValid());
        // Three links lead outside the project: a symbolic link to a folder, a junction to a
        // folder, and a symbolic link that stands in for a .tool-versions file. Only repo's real
        // file may be read.
        writeTree(elsewhere.path(), "shared/.tool-versions", "java temurin-21\n");
        writeTree(elsewhere.path(), "pins", "python 3.12.1\n");
        writeTree(project.path(), "repo/.tool-versions", "nodejs 20.11.0\n");
        QVERIFY(QDir().mkpath(project.path() + "/other"));
        quorrel::core::LocalFileSystem fileSystem;
        fileSystem.createSymbolicLink(elsewhere.path() + "/shared", project.path() + "/linked");
        fileSystem.createJunction(elsewhere.path() + "/shared", project.path() + "/junction");
        fileSystem.createSymbolicLink(elsewhere.path() + "/pins",
                                      project.path() + "/other/.tool-versions");
        // Confirms the link really exists, so the test cannot pass merely because creating it had
        // no effect.
        QCOMPARE(fileSystem.kind(project.path() + "/linked"), quorrel::core::FileKind::Link);

        ProjectAsdfVersions versions(fileSystem, noScript());
        const Versions read = runTask(versions.readProjectAsdfToolVersions(project.path()));
        QCOMPARE(versionsText(read), "nodejs 20.11.0");
    }

    void twoRepositoriesPinningOneVersionGiveOneStep()
    {
        QTemporaryDir project;
        QVERIFY(project.isValid());
        // Both repositories pin nodejs 20.11.0, which after removing repeats gives one step and
        // one script argument.
        writeTree(project.path(), "alpha/.tool-versions", "nodejs 20.11.0\npython 3.12.1\n");
        writeTree(project.path(), "Beta/.tool-versions", "nodejs 20.11.0\nruby 3.3.0\n");
        quorrel::core::LocalFileSystem fileSystem;
        ScriptedRunner script;
        script.exitCode = 0;
        ProjectAsdfVersions versions(fileSystem, script.runner());
        SessionRecorder session;

        const int code = runTask(
            versions.installClonedProjectAsdfVersions(session.callbacks(), project.path(),
                                                      english()));
        QCOMPARE(code, 0);
        // alpha's pins come before Beta's in this expected order. In raw character-code order "B"
        // would come first, so the expected walk order is not raw character-code order.
        QCOMPARE(session.stepStates(),
                 (QStringList{"asdf:nodejs:20.11.0 done", "asdf:python:3.12.1 done",
                              "asdf:ruby:3.3.0 done"}));
        QCOMPARE(script.scripts,
                 QStringList{asdfProjectVersionsScript(
                     {pin("nodejs", "20.11.0"), pin("python", "3.12.1"), pin("ruby", "3.3.0")})});
    }

    void missingProjectFolderGivesNothing()
    {
        QTemporaryDir parent;
        QVERIFY(parent.isValid());
        quorrel::core::LocalFileSystem fileSystem;
        ProjectAsdfVersions versions(fileSystem, noScript());
        // A project folder that does not exist gives an empty list, not an error.
        QCOMPARE(runTask(versions.readProjectAsdfToolVersions(parent.path() + "/gone")),
                 Versions{});
    }

    void unreadableFilesAndFoldersEndOnlyThemselves()
    {
        quorrel::test::MemoryFileSystem fileSystem;
        const QString project = "C:\\Users\\dev\\Projects\\shop";
        // The in-memory file system uses backslash paths and can fail chosen listings and reads,
        // which a real folder cannot do reliably.
        fileSystem.addFile(project + "\\api\\.tool-versions", "nodejs 20.11.0\n");
        fileSystem.addFile(project + "\\app\\.tool-versions", "ruby 3.3.0\n");
        fileSystem.addFile(project + "\\app\\locked\\.tool-versions", "php 8.3.0\n");
        fileSystem.addFile(project + "\\app\\tools\\.tool-versions", "golang 1.22.0\n");
        // The non-text bytes in this file leave it with no pin, while the other files still count.
        fileSystem.addFile(project + "\\binary\\.tool-versions", "python \xff\xfe 3.12.1\n");
        fileSystem.addFile(project + "\\denied\\.tool-versions", "java temurin-21\n");
        fileSystem.addFile(project + "\\web\\.tool-versions", "flutter 3.19.0\n");
        // Listing app\locked fails and listing its sibling app\tools does not. Reading denied's
        // file fails. Each failure drops only its own pins, so php and java are missing and the
        // rest keep walk order.
        fileSystem.failListing(project + "\\app\\locked");
        fileSystem.failReading(project + "\\denied\\.tool-versions");

        ProjectAsdfVersions versions(fileSystem, noScript());
        const Versions read = runTask(versions.readProjectAsdfToolVersions(project));
        QCOMPARE(versionsText(read),
                 "nodejs 20.11.0, ruby 3.3.0, golang 1.22.0, flutter 3.19.0");
    }

    void aFolderThatCannotBeListedAtTheTopGivesNothing()
    {
        quorrel::test::MemoryFileSystem fileSystem;
        const QString project = "C:\\Users\\dev\\Projects\\shop";
        fileSystem.addFile(project + "\\.tool-versions", "nodejs 20.11.0\n");
        // When the root cannot be listed, even its own .tool-versions is not read, since the walk
        // finds files through the folder listing.
        fileSystem.failListing(project);
        ProjectAsdfVersions versions(fileSystem, noScript());
        QCOMPARE(runTask(versions.readProjectAsdfToolVersions(project)), Versions{});
    }

    // --- the script itself, run by bash with a fake asdf ---

    void scriptOutcomes_data()
    {
        // Each row gives the pins, how the fake asdf is set up, the expected exit code, the marker
        // lines and the asdf calls in order.
        QTest::addColumn<Versions>("pins");
        // "plugin" (listed from the start), "installed plugin/version", "failAdd plugin",
        // "failInstall plugin/version", "failList", "noAsdf"
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("markers");
        QTest::addColumn<QStringList>("calls");

        // For each pin the script runs "plugin list", adds the plugin if it is absent, runs
        // "where", and installs only if "where" fails; one "reshim" ends the run.
        QTest::newRow("a new plugin is added from its repository and installed")
            << Versions{pin("nodejs", "20.11.0")} << QStringList{} << 0
            << QStringList{"ASDF_TOOL_START|nodejs|20.11.0", "ASDF_TOOL_DONE|nodejs|20.11.0"}
            << QStringList{"plugin list",
                           "plugin add nodejs https://github.com/asdf-vm/asdf-nodejs.git",
                           "where nodejs 20.11.0", "install nodejs 20.11.0", "reshim"};
        QTest::newRow("a plugin without a repository is added by name")
            << Versions{pin("deno", "1.40.0")} << QStringList{} << 0
            << QStringList{"ASDF_TOOL_START|deno|1.40.0", "ASDF_TOOL_DONE|deno|1.40.0"}
            << QStringList{"plugin list", "plugin add deno", "where deno 1.40.0",
                           "install deno 1.40.0", "reshim"};
        QTest::newRow("an installed version is left alone")
            << Versions{pin("ruby", "3.3.0")}
            << QStringList{"plugin ruby", "installed ruby/3.3.0"} << 0
            << QStringList{"ASDF_TOOL_START|ruby|3.3.0", "ASDF_TOOL_ALREADY|ruby|3.3.0"}
            << QStringList{"plugin list", "where ruby 3.3.0", "reshim"};
        // Only a whole-line match counts as listed, so an existing "nodejs" plugin does not make
        // "node" present.
        QTest::newRow("a plugin is matched by its whole name")
            << Versions{pin("node", "20.11.0")} << QStringList{"plugin nodejs"} << 0
            << QStringList{"ASDF_TOOL_START|node|20.11.0", "ASDF_TOOL_DONE|node|20.11.0"}
            << QStringList{"plugin list", "plugin add node", "where node 20.11.0",
                           "install node 20.11.0", "reshim"};
        // A plugin list line with a trailing CR still counts as "ruby", so no "plugin add" is
        // made.
        QTest::newRow("a plugin list with Windows line ends")
            << Versions{pin("ruby", "3.3.0")} << QStringList{"plugin ruby\r"} << 0
            << QStringList{"ASDF_TOOL_START|ruby|3.3.0", "ASDF_TOOL_DONE|ruby|3.3.0"}
            << QStringList{"plugin list", "where ruby 3.3.0", "install ruby 3.3.0", "reshim"};
        // The failed ruby install makes the exit code 1, yet nodejs is still listed, checked and
        // installed.
        QTest::newRow("a failed install fails the script, the next version still runs")
            << Versions{pin("ruby", "3.3.0"), pin("nodejs", "20.11.0")}
            << QStringList{"plugin ruby", "plugin nodejs", "failInstall ruby/3.3.0"} << 1
            << QStringList{"ASDF_TOOL_START|ruby|3.3.0", "ASDF_TOOL_FAIL|ruby|3.3.0",
                           "ASDF_TOOL_START|nodejs|20.11.0", "ASDF_TOOL_DONE|nodejs|20.11.0"}
            << QStringList{"plugin list", "where ruby 3.3.0", "install ruby 3.3.0",
                           "plugin list", "where nodejs 20.11.0", "install nodejs 20.11.0",
                           "reshim"};
        // When adding php fails, php gets its FAIL marker without "where" or "install", and python
        // is still handled.
        QTest::newRow("a plugin that cannot be added fails its version only")
            << Versions{pin("php", "8.3.0"), pin("python", "3.12.1")}
            << QStringList{"failAdd php", "installed python/3.12.1", "plugin python"} << 1
            << QStringList{"ASDF_TOOL_START|php|8.3.0", "ASDF_TOOL_FAIL|php|8.3.0",
                           "ASDF_TOOL_START|python|3.12.1", "ASDF_TOOL_ALREADY|python|3.12.1"}
            << QStringList{"plugin list",
                           "plugin add php https://github.com/asdf-community/asdf-php.git",
                           "plugin list", "where python 3.12.1", "reshim"};
        // golang is set up as listed, but the failing list hides it, so the plugin is added again;
        // that add succeeds, so the exit code is 0.
        QTest::newRow("a failing plugin list counts as no plugin")
            << Versions{pin("golang", "1.22.0")} << QStringList{"plugin golang", "failList"} << 0
            << QStringList{"ASDF_TOOL_START|golang|1.22.0", "ASDF_TOOL_DONE|golang|1.22.0"}
            << QStringList{"plugin list",
                           "plugin add golang https://github.com/asdf-community/asdf-golang.git",
                           "where golang 1.22.0", "install golang 1.22.0", "reshim"};
        QTest::newRow("without asdf the script ends 127 at once")
            << Versions{pin("nodejs", "20.11.0"), pin("ruby", "3.3.0")}
            << QStringList{"noAsdf"} << 127 << QStringList{"ASDF_TOOL_MISSING"}
            << QStringList{};
    }
    void scriptOutcomes()
    {
        QFETCH(Versions, pins);
        QFETCH(QStringList, setup);
        QFETCH(int, exitCode);
        QFETCH(QStringList, markers);
        QFETCH(QStringList, calls);
        ScriptSandbox sandbox;
        QVERIFY(sandbox.isValid());
        // The noAsdf row creates no FakeAsdf. Its setup has no other word, so none of the asdf->
        // calls below run for it.
        const bool withAsdf = !setup.contains("noAsdf");
        std::optional<FakeAsdf> asdf;
        if (withAsdf)
            asdf.emplace(sandbox, sandbox.path("asdf"));
        // ASDF_DATA_DIR is set even without asdf, so the script's default for it plays no part
        // here.
        sandbox.setEnvironment("ASDF_DATA_DIR", sandbox.path("asdf"));
        for (const QString &entry : std::as_const(setup)) {
            // For example, "installed ruby/3.3.0" gives what "installed", plugin "ruby" and
            // version "3.3.0", while "plugin ruby\r" gives plugin "ruby\r" and an empty version.
            const QString what = entry.section(' ', 0, 0);
            const QString plugin = entry.section(' ', 1).section('/', 0, 0);
            const QString version = entry.section(' ', 1).section('/', 1);
            if (what == "plugin")
                asdf->addPlugin(plugin);
            else if (what == "installed")
                asdf->addInstalled(plugin, version);
            else if (what == "failAdd")
                asdf->failPluginAdd(plugin);
            else if (what == "failInstall")
                asdf->failInstall(plugin, version);
            else if (what == "failList")
                asdf->failPluginList();
        }

        const ScriptRun run = sandbox.run(asdfProjectVersionsScript(pins));
        // When the run did not finish, the failure message shows its output.
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(markerLines(run), markers);
        // The fake asdf records each call's arguments in order; joinedCalls makes them comparable
        // with the calls column.
        QCOMPARE(joinedCalls(sandbox.calls("asdf")), calls);
        // Without asdf the MISSING marker must be the script's only output.
        if (!withAsdf)
            QCOMPARE(run.lines(), QStringList{"ASDF_TOOL_MISSING"});
    }

    void scriptTakesAsdfFromHomeByDefault()
    {
        ScriptSandbox sandbox;
        QVERIFY(sandbox.isValid());
        // The fake asdf is placed at home's .asdf and ASDF_DATA_DIR is unset, so only the script's
        // $HOME/.asdf default can find it.
        FakeAsdf asdf(sandbox, sandbox.home() + "/.asdf");
        sandbox.unsetEnvironment("ASDF_DATA_DIR");
        const ScriptRun run = sandbox.run(asdfProjectVersionsScript({pin("nodejs", "20.11.0")}));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(asdf.installEvents(), (QStringList{"start nodejs 20.11.0", "end nodejs 20.11.0"}));
        // XDG_CACHE_HOME is not set in this test, and the lock file is expected under the home's
        // .cache folder.
        QVERIFY(sandbox.exists(sandbox.home() + "/.cache/olmuth/asdf-install.lock"));
    }

    void scriptHandsQuotesAndDollarsOverLiterally()
    {
        ScriptSandbox sandbox;
        QVERIFY(sandbox.isValid());
        FakeAsdf asdf(sandbox, sandbox.path("asdf"));
        sandbox.setEnvironment("ASDF_DATA_DIR", asdf.dataFolder());
        const ScriptRun run =
            sandbox.run(asdfProjectVersionsScript({pin("it's", "1.0$HOME`id`")}));
        QCOMPARE(run.exitCode, 0);
        // Call 0 is "plugin list", so call 1 is the add; "it's" has no repository, so it is added
        // by name. Call 3 follows "where" at 2. Both arguments arrive with no quoting left and no
        // expansion.
        QCOMPARE(sandbox.calls("asdf").value(1), (QStringList{"plugin", "add", "it's"}));
        QCOMPARE(sandbox.calls("asdf").value(3),
                 (QStringList{"install", "it's", "1.0$HOME`id`"}));
    }

    void twoScriptsNeverInstallAtOnce()
    {
        ScriptSandbox sandbox;
        QVERIFY(sandbox.isValid());
        FakeAsdf asdf(sandbox, sandbox.path("asdf"));
        // Every install takes 0.3 seconds, so two scripts started together overlap unless the lock
        // keeps them apart.
        asdf.setInstallSeconds("0.3");
        sandbox.setEnvironment("ASDF_DATA_DIR", asdf.dataFolder());
        sandbox.setEnvironment("XDG_CACHE_HOME", sandbox.path("cache"));
        const QString first =
            asdfProjectVersionsScript({pin("nodejs", "20.11.0"), pin("ruby", "3.3.0")});
        const QString second =
            asdfProjectVersionsScript({pin("python", "3.12.1"), pin("golang", "1.22.0")});

        const QList<ScriptRun> runs = sandbox.runTogether({first, second});
        QCOMPARE(runs.size(), 2);
        for (const ScriptRun &run : runs) {
            QVERIFY2(run.finished, qPrintable(run.output));
            QCOMPARE(run.exitCode, 0);
        }
        const QStringList events = asdf.installEvents();
        // Four pins give one start and one end each, eight events in all.
        QCOMPARE(events.size(), 8);
        // Each even index must be a start directly followed by its own end, for example "start
        // nodejs 20.11.0" then "end nodejs 20.11.0"; mid(6) drops "start ". Interleaved installs
        // would break these pairs.
        for (qsizetype i = 0; i + 1 < events.size(); i += 2) {
            QVERIFY2(events.at(i).startsWith("start "), qPrintable(events.join('\n')));
            QCOMPARE(events.at(i + 1), "end " + events.at(i).mid(6));
        }
        QVERIFY(sandbox.exists("cache/olmuth/asdf-install.lock"));
    }

    void withoutFlockInstallsRunUnlocked()
    {
        ScriptSandbox sandbox;
        QVERIFY(sandbox.isValid());
        // With flock gone from the sandbox the script must still install, just without the lock.
        sandbox.removeTool("flock");
        FakeAsdf asdf(sandbox, sandbox.path("asdf"));
        sandbox.setEnvironment("ASDF_DATA_DIR", asdf.dataFolder());
        sandbox.setEnvironment("XDG_CACHE_HOME", sandbox.path("cache"));
        const ScriptRun run = sandbox.run(asdfProjectVersionsScript({pin("nodejs", "20.11.0")}));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(markerLines(run),
                 (QStringList{"ASDF_TOOL_START|nodejs|20.11.0", "ASDF_TOOL_DONE|nodejs|20.11.0"}));
        // The cache folder is still created, but no lock file is written into it.
        QVERIFY(QDir(sandbox.path("cache/olmuth")).exists());
        QVERIFY(!sandbox.exists("cache/olmuth/asdf-install.lock"));
    }

    // --- the step with a scripted runner ---

    void nothingPinnedSkipsTheStep()
    {
        QTemporaryDir project;
        QVERIFY(project.isValid());
        writeTree(project.path(), "repo/README.md", "no pins\n");
        // The only pin lies under node_modules, which the walk skips, so nothing is pinned and
        // noScript proves no script runs.
        writeTree(project.path(), "repo/node_modules/x/.tool-versions", "nodejs 20.11.0\n");
        quorrel::core::LocalFileSystem fileSystem;
        ProjectAsdfVersions versions(fileSystem, noScript());
        SessionRecorder session;

        const int code = runTask(versions.installClonedProjectAsdfVersions(
            session.callbacks(), project.path(), english()));
        QCOMPARE(code, 0);
        // The step goes from running to skipped under its own id, with no replace, and returns 0.
        QCOMPARE(session.events,
                 (QStringList{"step asdf-tools running",
                              "emit Looking for tool versions in .tool-versions...",
                              "step asdf-tools skipped",
                              "emit No .tool-versions file found in the project."}));
    }

    void stepFollowsTheScript_data()
    {
        // The events column lists what follows the replace event, and states lists the final step
        // list.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qint64>("exitCode");
        QTest::addColumn<QStringList>("events"); // after the replacement
        QTest::addColumn<QStringList>("states");

        // START sets running and says "Installing". Plain lines are trimmed and blank ones
        // dropped. DONE and FAIL set done or failed with a message. After exit 1, only python,
        // which got no final marker, is set to failed; nodejs and ruby keep their marked states.
        QTest::newRow("markers drive the steps, the rest take the outcome")
            << QStringList{"ASDF_TOOL_START|nodejs|20.11.0", "  Downloading node  ", "",
                           "   ", "ASDF_TOOL_DONE|nodejs|20.11.0",
                           "ASDF_TOOL_START|ruby|3.3.0", "ASDF_TOOL_FAIL|ruby|3.3.0",
                           "ASDF_TOOL_START|python|3.12.1"}
            << qint64(1)
            << QStringList{"step asdf:nodejs:20.11.0 running", "emit Installing nodejs 20.11.0",
                           "emit Downloading node", "step asdf:nodejs:20.11.0 done",
                           "emit Installed nodejs 20.11.0", "step asdf:ruby:3.3.0 running",
                           "emit Installing ruby 3.3.0", "step asdf:ruby:3.3.0 failed",
                           "emit Could not install ruby 3.3.0",
                           "step asdf:python:3.12.1 running", "emit Installing python 3.12.1",
                           "step asdf:python:3.12.1 failed"}
            << QStringList{"asdf:nodejs:20.11.0 done", "asdf:ruby:3.3.0 failed",
                           "asdf:python:3.12.1 failed"};
        // Exit 0 with no markers sets every pin to done in pin order, with no message for each.
        QTest::newRow("exit 0 without markers marks every version done")
            << QStringList{"plain output"} << qint64(0)
            << QStringList{"emit plain output", "step asdf:nodejs:20.11.0 done",
                           "step asdf:ruby:3.3.0 done", "step asdf:python:3.12.1 done"}
            << QStringList{"asdf:nodejs:20.11.0 done", "asdf:ruby:3.3.0 done",
                           "asdf:python:3.12.1 done"};
        // ALREADY sets done and says so. A later marker for the same version overrides an earlier
        // one, so nodejs ends done after failed. Only unmarked python gets done from the exit
        // code.
        QTest::newRow("already installed, a later marker overrides")
            << QStringList{"ASDF_TOOL_ALREADY|ruby|3.3.0", "ASDF_TOOL_FAIL|nodejs|20.11.0",
                           "ASDF_TOOL_DONE|nodejs|20.11.0"}
            << qint64(0)
            << QStringList{"step asdf:ruby:3.3.0 done", "emit ruby 3.3.0 is already installed",
                           "step asdf:nodejs:20.11.0 failed",
                           "emit Could not install nodejs 20.11.0",
                           "step asdf:nodejs:20.11.0 done", "emit Installed nodejs 20.11.0",
                           "step asdf:python:3.12.1 done"}
            << QStringList{"asdf:nodejs:20.11.0 done", "asdf:ruby:3.3.0 done",
                           "asdf:python:3.12.1 done"};
        // A START with no version is forwarded as a plain line.
        QTest::newRow("a start marker without a version is a plain line")
            << QStringList{"ASDF_TOOL_START|nodejs"} << qint64(0)
            << QStringList{"emit ASDF_TOOL_START|nodejs", "step asdf:nodejs:20.11.0 done",
                           "step asdf:ruby:3.3.0 done", "step asdf:python:3.12.1 done"}
            << QStringList{"asdf:nodejs:20.11.0 done", "asdf:ruby:3.3.0 done",
                           "asdf:python:3.12.1 done"};
        // Exit 127 after the MISSING marker gives the missing message once; the marker itself is
        // not forwarded as a line.
        QTest::newRow("127 after the missing marker says so once")
            << QStringList{"ASDF_TOOL_MISSING"} << qint64(127)
            << QStringList{"emit asdf is not installed. The tool versions could not be set up.",
                           "step asdf:nodejs:20.11.0 failed", "step asdf:ruby:3.3.0 failed",
                           "step asdf:python:3.12.1 failed"}
            << QStringList{"asdf:nodejs:20.11.0 failed", "asdf:ruby:3.3.0 failed",
                           "asdf:python:3.12.1 failed"};
        // Exit 127 without a marker forwards the line and still gives the missing message.
        QTest::newRow("127 without the marker says so too")
            << QStringList{"bash: asdf: command not found"} << qint64(127)
            << QStringList{"emit bash: asdf: command not found",
                           "emit asdf is not installed. The tool versions could not be set up.",
                           "step asdf:nodejs:20.11.0 failed", "step asdf:ruby:3.3.0 failed",
                           "step asdf:python:3.12.1 failed"}
            << QStringList{"asdf:nodejs:20.11.0 failed", "asdf:ruby:3.3.0 failed",
                           "asdf:python:3.12.1 failed"};
        // Markers for the unpinned deno still produce a step event and a message, but no pinned
        // step changes. Exit 2 fails every pin without the missing message.
        QTest::newRow("markers of versions not pinned change no pinned step")
            << QStringList{"ASDF_TOOL_DONE|deno|1.40.0"} << qint64(2)
            << QStringList{"step asdf:deno:1.40.0 done", "emit Installed deno 1.40.0",
                           "step asdf:nodejs:20.11.0 failed", "step asdf:ruby:3.3.0 failed",
                           "step asdf:python:3.12.1 failed"}
            << QStringList{"asdf:nodejs:20.11.0 failed", "asdf:ruby:3.3.0 failed",
                           "asdf:python:3.12.1 failed"};
    }
    void stepFollowsTheScript()
    {
        QFETCH(QStringList, lines);
        QFETCH(qint64, exitCode);
        QFETCH(QStringList, events);
        QFETCH(QStringList, states);
        quorrel::test::MemoryFileSystem fileSystem;
        const QString project = "C:\\Users\\dev\\Projects\\shop";
        // api pins nodejs and ruby, and web pins python behind a trailing comment, which gives
        // three pins in this order.
        fileSystem.addFile(project + "\\api\\.tool-versions", "nodejs 20.11.0\nruby 3.3.0\n");
        fileSystem.addFile(project + "\\web\\.tool-versions", "python 3.12.1 # pinned\n");
        ScriptedRunner script;
        script.lines = lines;
        script.exitCode = exitCode;
        ProjectAsdfVersions versions(fileSystem, script.runner());
        SessionRecorder session;

        const int code = runTask(
            versions.installClonedProjectAsdfVersions(session.callbacks(), project, english()));
        // The step's result is the script's exit code.
        QCOMPARE(code, int(exitCode));
        // Every run starts the same way. The scan message comes first, then asdf-tools is replaced
        // by one pending step per pin, with id "asdf:<tool>:<version>" and label "<tool>
        // <version>".
        const QStringList expected =
            QStringList{"step asdf-tools running",
                        "emit Looking for tool versions in .tool-versions...",
                        "replace asdf-tools by asdf:nodejs:20.11.0=nodejs 20.11.0=pending, "
                        "asdf:ruby:3.3.0=ruby 3.3.0=pending, "
                        "asdf:python:3.12.1=python 3.12.1=pending"} +
            events;
        QCOMPARE(session.events, expected);
        QCOMPARE(session.stepStates(), states);
        // Exactly one process is reported, and it is the runner's own.
        QCOMPARE(session.processesStarted, 1);
        QVERIFY(session.process == &script.process);
        QCOMPARE(script.scripts,
                 QStringList{asdfProjectVersionsScript(
                     {pin("nodejs", "20.11.0"), pin("ruby", "3.3.0"), pin("python", "3.12.1")})});
    }

    void cancelAfterTheScanReturns130()
    {
        quorrel::test::MemoryFileSystem fileSystem;
        const QString project = "C:\\Users\\dev\\Projects\\shop";
        fileSystem.addFile(project + "\\.tool-versions", "nodejs 20.11.0\n");
        ProjectAsdfVersions versions(fileSystem, noScript());
        SessionRecorder session;
        // The first message, the scan notice, sets the cancel flag. After the scan the step
        // returns 130 without replacing the step, and noScript proves the script never starts.
        session.onMessage = [&](const QString &) { session.cancelled = true; };

        const int code = runTask(
            versions.installClonedProjectAsdfVersions(session.callbacks(), project, english()));
        QCOMPARE(code, 130);
        QCOMPARE(session.events,
                 (QStringList{"step asdf-tools running",
                              "emit Looking for tool versions in .tool-versions..."}));
    }

    void cancelDuringTheScriptReturns130AndDropsLines()
    {
        quorrel::test::MemoryFileSystem fileSystem;
        const QString project = "C:\\Users\\dev\\Projects\\shop";
        fileSystem.addFile(project + "\\.tool-versions", "nodejs 20.11.0\nruby 3.3.0\n");
        ScriptedRunner script;
        script.lines = QStringList{"ASDF_TOOL_START|nodejs|20.11.0",
                                   "ASDF_TOOL_DONE|nodejs|20.11.0", "ASDF_TOOL_MISSING"};
        script.exitCode = 127;
        SessionRecorder session;
        script.beforeLine = [&](int index) {
            if (index == 1)
                session.cancelled = true;
        };
        ProjectAsdfVersions versions(fileSystem, script.runner());

        const int code = runTask(
            versions.installClonedProjectAsdfVersions(session.callbacks(), project, english()));
        // Cancel wins over the script's 127, and no final pass sets the remaining steps.
        QCOMPARE(code, 130);
        // mid(3) skips the running, scan and replace events that every run begins with.
        QCOMPARE(session.events.mid(3), (QStringList{"step asdf:nodejs:20.11.0 running",
                                                     "emit Installing nodejs 20.11.0"}));
        QCOMPARE(session.stepStates(),
                 (QStringList{"asdf:nodejs:20.11.0 running", "asdf:ruby:3.3.0 pending"}));
    }

    void scriptRunnerErrorsReachTheCaller()
    {
        quorrel::test::MemoryFileSystem fileSystem;
        const QString project = "C:\\Users\\dev\\Projects\\shop";
        fileSystem.addFile(project + "\\.tool-versions", "nodejs 20.11.0\n");
        const ProjectAsdfVersions::ScriptRunner failing =
            [](QString, LineCallback, ProcessCallback) -> QCoro::Task<qint64> {
            // The throw happens inside the coroutine; the co_return after it only keeps the lambda
            // a coroutine.
            throwGitBashMissing();
            co_return 0;
        };
        ProjectAsdfVersions versions(fileSystem, failing);
        SessionRecorder session;
        // The step does not catch the ProcessError, so it leaves runTask and reaches the test.
        try {
            runTask(versions.installClonedProjectAsdfVersions(session.callbacks(), project,
                                                              english()));
            QFAIL("no error");
        } catch (const quorrel::core::ProcessError &error) {
            QCOMPARE(error.message(), "Git Bash wurde nicht gefunden.");
        }
        // The per-version step was created before the runner threw and stays pending.
        QCOMPARE(session.stepStates(), QStringList{"asdf:nodejs:20.11.0 pending"});
    }

    // --- the step with this computer's bash ---

    void stepRunsTheScriptWithBash_data()
    {
        // Both rows use the same project. nodejs is pinned in both files and appears once, the
        // ruby install fails, and python is already installed with its plugin.
        QTest::addColumn<bool>("withAsdf");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("missingMessages");
        QTest::newRow("one version fails, the others are installed")
            << true << 1
            << QStringList{"asdf:nodejs:20.11.0 done", "asdf:ruby:3.3.0 failed",
                           "asdf:python:3.12.1 done"}
            << 0;
        QTest::newRow("without asdf every version fails")
            << false << 127
            << QStringList{"asdf:nodejs:20.11.0 failed", "asdf:ruby:3.3.0 failed",
                           "asdf:python:3.12.1 failed"}
            << 1;
    }
    void stepRunsTheScriptWithBash()
    {
        QFETCH(bool, withAsdf);
        QFETCH(int, exitCode);
        QFETCH(QStringList, states);
        QFETCH(int, missingMessages);
        SandboxedComputer computer;
        QVERIFY(computer.sandbox.isValid() && computer.project.isValid());
        // Removing the fake asdf's program leaves no asdf command, so the script takes its MISSING
        // path.
        if (!withAsdf)
            QVERIFY(QFile::remove(computer.asdf.dataFolder() + "/bin/asdf"));
        computer.asdf.failInstall("ruby", "3.3.0");
        computer.asdf.addPlugin("python");
        computer.asdf.addInstalled("python", "3.12.1");
        writeTree(computer.project.path(), "api/.tool-versions", "nodejs 20.11.0\nruby 3.3.0\n");
        writeTree(computer.project.path(), "web/.tool-versions", "nodejs 20.11.0\npython 3.12.1\n");
        SessionRecorder session;

        const int code = runTask(computer.versions.installClonedProjectAsdfVersions(
            session.callbacks(), computer.project.path(), english()));
        QCOMPARE(code, exitCode);
        QCOMPARE(session.stepStates(), states);
        // The missing message appears exactly once without asdf and never with it.
        QCOMPARE(session.events.count(
                     "emit asdf is not installed. The tool versions could not be set up."),
                 missingMessages);
        QCOMPARE(session.processesStarted, 1);
        // No "platform-app-shell-" folder remains after the run.
        QCOMPARE(computer.shellFolders(), QStringList());
        if (withAsdf) {
            // Output from the fake asdf and from the script's own messages reaches the session as
            // emitted lines.
            QVERIFY2(session.events.contains("emit fake asdf installed nodejs 20.11.0"),
                     qPrintable(session.events.join('\n')));
            QVERIFY(session.events.contains("emit asdf: building ruby 3.3.0 failed"));
            QVERIFY(session.events.contains("emit python 3.12.1 is already installed"));
            // python was added beforehand; then nodejs and ruby are added in pin order, api's pins
            // coming before web's.
            QCOMPARE(computer.asdf.plugins(), (QStringList{"python", "nodejs", "ruby"}));
        }
    }

    void cancelKillsTheRunningScript()
    {
        SandboxedComputer computer;
        QVERIFY(computer.sandbox.isValid() && computer.project.isValid());
        // Each install takes 30 seconds, so the script is still running when the test cancels.
        computer.asdf.setInstallSeconds("30");
        writeTree(computer.project.path(), ".tool-versions", "nodejs 20.11.0\nruby 3.3.0\n");
        SessionRecorder session;
        bool killed = false;
        // On the first "Installing nodejs 20.11.0" the lambda sets the cancel flag and kills the
        // reported process tree; killed keeps it from acting twice.
        session.onMessage = [&](const QString &message) {
            if (message != "Installing nodejs 20.11.0" || killed)
                return;
            killed = true;
            session.cancelled = true;
            QVERIFY(session.process);
            QVERIFY(runTask(computer.runners.killProcessTree(*session.process)));
        };

        const int code = runTask(computer.versions.installClonedProjectAsdfVersions(
            session.callbacks(), computer.project.path(), english()));
        // The step returns 130, nodejs stays running, ruby stays pending, and the shell folder is
        // gone even after the kill.
        QCOMPARE(code, 130);
        QVERIFY(killed);
        QCOMPARE(session.stepStates(),
                 (QStringList{"asdf:nodejs:20.11.0 running", "asdf:ruby:3.3.0 pending"}));
        QCOMPARE(computer.shellFolders(), QStringList());
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT test
// class lives in this .cpp file.
QTEST_GUILESS_MAIN(ProjectAsdfVersionsTest)
#include "tst_project_asdf_versions.moc"
