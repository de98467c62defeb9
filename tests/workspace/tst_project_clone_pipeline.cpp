/*
 * Tests drive ProjectClonePipeline::cloneProjectGroup through a Fixture that replaces every seam
 * (backend, Git check, GitLab config, clone loop, asdf, zv, agent, hooks, links, extension and
 * process killing) with scripted lambdas that count their calls and record their arguments.
 * Fixture::run starts a session and drains ToolInstallSession::next() in a coroutine until it
 * yields no record, and it can react to each record, for example by cancelling. Each test then
 * compares the records' messages, states and step lists, the seam counters, the killed processes,
 * the errors logged through KxLogger and the session's final outcome. Helpers flatten records and
 * steps into string lists so that a whole sequence compares in one QCOMPARE.
 */
#include "workspace/project_clone_pipeline.h"

#include "workspace/clone_target_paths.h"
#include "workspace/workspace_model.h"

#include "account/account_models.h"
#include "account/backend_client.h"
#include "account/project_clone_repositories.h"
#include "core/errors.h"
#include "core/l10n/app_locale.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "support/coro_test.h"
#include "support/fake_process_runner.h"

#include <QPointer>
#include <QCoroTimer>
#include <QTest>

#include <memory>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using quorrel::account::ProjectCloneRepositoriesPayload;
using quorrel::account::ProjectCloneRepository;
using quorrel::account::UserProject;
using quorrel::core::AppLocalizations;
using quorrel::core::KxLogger;
using quorrel::core::LogLevel;
using quorrel::core::LogRecord;
using quorrel::core::RunningProcess;
using quorrel::test::FakeRunningProcess;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using State = DeveloperToolInstallState;
using Status = InstallProgressStepStatus;

namespace {

// The "en" table serves two purposes: tests build their expected messages from it, and run()
// passes it to the pipeline. Both sides therefore read the same texts.
const AppLocalizations &texts()
{
    return quorrel::core::lookupAppLocalizations(u"en");
}

// Only the name is set and every other field keeps its default, so the repository lists here
// differ by name alone.
ProjectCloneRepository repository(const QString &name)
{
    ProjectCloneRepository made;
    made.name = name;
    return made;
}

// "id=status" per step, so that a whole list compares in one line.
QStringList stepsText(const QList<InstallProgressStep> &steps)
{
    QStringList lines;
    for (const InstallProgressStep &step : steps)
        lines.append(step.id + u'=' + statusText(step.status).section(u'.', 1));
    return lines;
}

QStringList messagesOf(const QList<ToolInstallProgress> &records)
{
    QStringList messages;
    for (const ToolInstallProgress &record : records)
        messages.append(record.message);
    return messages;
}

// Tests use this count to prove that a terminal state such as cancelled or failure appears exactly
// once.
qsizetype countState(const QList<ToolInstallProgress> &records, State state)
{
    return std::count_if(records.cbegin(), records.cend(),
                         [state](const ToolInstallProgress &record) {
                             return record.state == state;
                         });
}

// The record with the message; fails the test when there is none.
ToolInstallProgress recordWith(const QList<ToolInstallProgress> &records, const QString &message)
{
    for (const ToolInstallProgress &record : records) {
        if (record.message == message)
            return record;
    }
    // With no match, the caller gets a default record with an empty steps list, so its later step
    // checks cannot match.
    qWarning() << "no record" << message;
    return {};
}

// Serves fixed projects and a fixed payload, records every project id it is asked for, and throws
// a preset error in place of an answer.
class FakeBackend final : public ProjectCloneBackend
{
public:
    // refreshedProjects returns these. Clearing accessLevel on the entry makes the user a
    // non-member.
    QList<UserProject> projects;
    ProjectCloneRepositoriesPayload payload;
    // When set, the fetch throws this after recording the id, so fetchedIds still shows that the
    // call happened.
    std::exception_ptr fetchError;
    // An empty list proves that the pipeline stopped before it loaded repositories.
    QStringList fetchedIds;

    // Answers on a later turn of the event loop, as the network does, so that the caller holds
    // the session before anything else happens.
    QCoro::Task<QList<UserProject>> refreshedProjects() override
    {
        auto answering = QCoro::sleepFor(0ms);
        co_await std::move(answering);
        // std::as_const makes co_return copy the member instead of moving it out, so the list
        // stays intact for later calls.
        co_return std::as_const(projects);
    }
    QCoro::Task<ProjectCloneRepositoriesPayload>
    fetchProjectCloneRepositories(QString projectId) override
    {
        // This is recorded before the error check, so a failing fetch still counts as a call.
        fetchedIds.append(projectId);
        // The throw happens inside the coroutine body, so the exception reaches whoever awaits the
        // task, not the caller that created it.
        if (fetchError)
            std::rethrow_exception(fetchError);
        co_return std::as_const(payload);
    }
};

// What the loop seam got, and what a scripted loop does with its callbacks.
struct LoopCall
{
    // This holds the token as the pipeline passed it. A test checks that it arrives trimmed.
    QString token;
    QString webOrigin;
    QString groupPath;
    QString projectFolder;
    QList<ProjectCloneRepository> repositories;
};

std::unique_ptr<FakeRunningProcess> longProcess()
{
    return std::make_unique<FakeRunningProcess>(ScriptedProcess{.runsUntilKilled = true}, 4242);
}

// A process that runs until its tree is killed, waited for with a bound.
QCoro::Task<> runUntilKilled(ProcessCallback onProcess, std::unique_ptr<FakeRunningProcess> &slot)
{
    // The slot is filled before onProcess, so a test can compare the pointer handed to
    // killProcessTree with slot.get().
    slot = longProcess();
    onProcess(*slot);
    // The ten-second bound keeps a test that never kills the process from hanging. A kill through
    // killProcessTree ends this wait early.
    auto waiting = slot->waitForFinished(10s);
    co_await std::move(waiting);
}

// Two versions found: the step becomes two, the second failing when the step fails.
void scriptAsdfStep(const AsdfStepCallbacks &callbacks, int result)
{
    // By position: the record sender's member name collides with Qt's keyword macro.
    const auto &[shouldCancel, send, onProcess, replaceStep, setStep] = callbacks;
    // replaceStep swaps the single asdf-tools placeholder for these two entries. That is why the
    // final step lists hold two asdf entries and no asdf-tools.
    const QList<InstallProgressStep> versions = {
        {u"asdf:nodejs:20.1.0"_s, u"nodejs 20.1.0"_s, Status::pending},
        {u"asdf:python:3.12.1"_s, u"python 3.12.1"_s, Status::pending}};
    replaceStep(u"asdf-tools"_s, versions);
    setStep(u"asdf:nodejs:20.1.0"_s, Status::done);
    // Only the second version follows the result, so any nonzero result fails python only while
    // nodejs ends done.
    setStep(u"asdf:python:3.12.1"_s, result == 0 ? Status::done : Status::failed);
    // This is the only message the script sends, and the full expected message list contains it
    // once.
    send(u"Installed nodejs 20.1.0"_s, State::running);
}

// The pipeline over scripted seams. Each seam records its call; the scripts default to a run in
// which everything succeeds.
struct Fixture
{
    FakeBackend backend;
    // false makes the Git precondition fail before anything is fetched.
    bool gitExists = true;
    // The first value reaches the clone loop as its webOrigin.
    GitlabPublicConfig gitlab{u"https://gitlab.example.test"_s, u"https://gitlab.example.test/api/v4"_s};
    // This is set only when the loop seam is reached, so an empty value proves the run ended
    // earlier.
    std::optional<LoopCall> loopCall;
    // The body of the clone loop. Tests may replace it after construction because the seam reads
    // it at call time.
    std::function<QCoro::Task<int>(ProjectCloneLoopCallbacks)> loop;
    int asdfCalls = 0;
    // The asdf seam returns this, and it decides the second version's step status.
    int asdfResult = 0;
    // false makes the zv seam report failure, and in that case the agent seam is not called.
    bool zvInstalled = true;
    int zvCalls = 0;
    int agentCalls = 0;
    // When empty, the agent seam sends one fixed line and returns.
    std::function<QCoro::Task<>(ProjectClonePipelineSeams::MessageCallback, ProcessCallback)> agent;
    int hookCalls = 0;
    int linkCalls = 0;
    int linksResult = 0;
    // This runs between the two link lines, so a test can cancel in the middle of that step.
    std::function<void()> duringLinks;
    int extensionCalls = 0;
    // Processes handed to killProcessTree, in call order. The pointers refer to processes owned by
    // the tests' unique_ptr slots.
    QList<RunningProcess *> killed;
    // This is a unique_ptr so that a test can destroy the pipeline while a run is still in flight.
    std::unique_ptr<ProjectClonePipeline> pipeline;
    // Kept as a member so that onRecord callbacks can cancel the run and tests can read its result
    // afterwards.
    ToolInstallSession session;
    WorkspaceProject project;

    Fixture()
    {
        // The slug appears in the logged messages, and workspaceRoot reaches the loop as
        // projectFolder. The organization and project slugs build the default group
        // "orgs-local/acme/shop" when the payload has no group path.
        project.id = u"p-1"_s;
        project.name = u"Web Shop"_s;
        project.slug = u"shop"_s;
        project.organizationSlug = u"acme"_s;
        project.workspaceRoot = u"/work/acme/shop"_s;
        project.accessLevel = u"developer"_s;
        // The listed entry shares the project's id and has an access level. A test clears that
        // level to turn the user into a non-member.
        UserProject listed;
        listed.id = project.id;
        listed.accessLevel = u"developer"_s;
        backend.projects = {listed};
        backend.payload.gitlabGroupPath = u"acme/shop"_s;
        backend.payload.repositories = {repository(u"api"_s), repository(u"portal"_s),
                                        repository(u"docs"_s)};
        // The default loop reports each path as started, sends a clone line and a completion line,
        // sets the path to done, and returns 0, which makes an all-success run.
        loop = [paths = QStringList{u"api"_s, u"portal"_s, u"docs"_s}](
                   ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            for (const QString &path : paths) {
                callbacks.onRepositoryStarted(path);
                callbacks.onLine(u"Klonen: acme/shop/"_s + path + u" -> "_s + path);
                callbacks.onLine(u"Abgeschlossen: "_s + path);
                callbacks.onRepositoryStatus(path, Status::done);
            }
            co_return 0;
        };
        // Every seam lambda captures this, so the Fixture must stay where it was built and must
        // not be moved.
        pipeline = std::make_unique<ProjectClonePipeline>(seams());
    }

    ProjectClonePipelineSeams seams()
    {
        ProjectClonePipelineSeams seams;
        seams.backend = &backend;
        // The seam reads gitExists when it is called, so a test may change it after the pipeline
        // exists.
        seams.gitCommandExists = [this]() -> QCoro::Task<bool> { co_return gitExists; };
        seams.loadGitlabConfig = [this]() -> QCoro::Task<GitlabPublicConfig> {
            co_return std::as_const(gitlab);
        };
        seams.runCloneLoop = [this](QString token, QString webOrigin, QString groupPath,
                                    QString projectFolder, QList<ProjectCloneRepository> repositories,
                                    ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            // The arguments are recorded before the loop runs, so a loop that throws still leaves
            // loopCall set.
            loopCall = LoopCall{token, webOrigin, groupPath, projectFolder, repositories};
            // The call goes through the loop member at call time, which is why replacing
            // fixture.loop inside a test takes effect.
            auto running = loop(std::move(callbacks));
            co_return co_await std::move(running);
        };
        seams.installAsdfVersions = [this](AsdfStepCallbacks callbacks, QString,
                                           const AppLocalizations &) -> QCoro::Task<int> {
            ++asdfCalls;
            scriptAsdfStep(callbacks, asdfResult);
            co_return std::as_const(asdfResult);
        };
        seams.ensureZvCliInstalled =
            [this](ProjectClonePipelineSeams::MessageCallback onMessage,
                   ProjectClonePipelineSeams::CancelQuery) -> QCoro::Task<bool> {
            ++zvCalls;
            // The padded version line and the whitespace-only line are both sent. The expected
            // messages hold only "zv 2.4.0", so the pipeline trims this output and drops blank
            // lines.
            onMessage(u"  zv 2.4.0  \n"_s);
            onMessage(u"   "_s);
            co_return std::as_const(zvInstalled);
        };
        seams.ensureAgentPluginInstalled =
            [this](ProjectClonePipelineSeams::MessageCallback onLine,
                   ProcessCallback onProcess) -> QCoro::Task<> {
            ++agentCalls;
            if (agent) {
                auto running = agent(std::move(onLine), std::move(onProcess));
                co_await std::move(running);
                co_return;
            }
            // The line ends in a newline, yet the expected messages list "Agent plug-in installed"
            // without it.
            onLine(u"Agent plug-in installed\n"_s);
        };
        seams.ensureWorkspaceGitHooksConfigured = [this]() -> QCoro::Task<> {
            ++hookCalls;
            co_return;
        };
        seams.linkLocalConfigurationEntries =
            [this](ProjectClonePipelineSeams::MessageCallback onLine, QString) -> QCoro::Task<int> {
            ++linkCalls;
            // The two link lines bracket duringLinks. A cancel there lets this line through and
            // stops the second one.
            onLine(u"OK .env -> local-configuration\\.env"_s);
            if (duringLinks)
                duringLinks();
            onLine(u"OK config -> local-configuration\\config"_s);
            co_return std::as_const(linksResult);
        };
        seams.installExtension =
            [this](ProjectClonePipelineSeams::MessageCallback onProgress) -> QCoro::Task<> {
            ++extensionCalls;
            // The expected messages keep these leading spaces, unlike the trimmed zv output.
            onProgress(u"  VS Code: extension installed"_s);
            co_return;
        };
        seams.killProcessTree = [this](RunningProcess &process) -> QCoro::Task<> {
            // The process is recorded first, then its tree is killed. The kill ends the wait in
            // runUntilKilled and makes stoppedBy report KillTree.
            killed.append(&process);
            process.killTree();
            co_return;
        };
        return seams;
    }

    // Every record until the end; onRecord may cancel on the way.
    QList<ToolInstallProgress> run(const QString &token = u"glpat-secret"_s,
                                   std::function<void(const ToolInstallProgress &)> onRecord = {})
    {
        // cloneProjectGroup hands back the session at once. The records are read afterwards
        // through next().
        session = pipeline->cloneProjectGroup(project, token, texts());
        const ToolInstallSession reading = session;
        auto reader = [](ToolInstallSession handle,
                         std::function<void(const ToolInstallProgress &)> seen)
            -> QCoro::Task<QList<ToolInstallProgress>> {
            QList<ToolInstallProgress> records;
            // At most 1000 records are read, so a stream that never ends cannot loop forever.
            for (int guard = 0; guard < 1000; ++guard) {
                auto next = handle.next();
                const std::optional<ToolInstallProgress> record = co_await std::move(next);
                // An empty optional marks the end of the stream.
                if (!record)
                    break;
                records.append(*record);
                if (seen)
                    seen(*record);
            }
            co_return records;
        };
        return runTask(reader(reading, std::move(onRecord)));
    }
};

// Errors logged while it lives.
struct LogCapture
{
    QList<LogRecord> errors;
    // The listener keeps only Error-level records. It captures this, so a LogCapture must not be
    // moved while it is subscribed.
    quorrel::core::LogSubscription subscription = KxLogger::addListener([this](const LogRecord &r) {
        if (r.level == LogLevel::Error)
            errors.append(r);
    });

    QStringList messages() const
    {
        QStringList list;
        for (const LogRecord &record : errors)
            list.append(record.message);
        return list;
    }
};

QString errorText(const LogRecord &record)
{
    // This gives the message of the exception attached to a logged record, not the record's own
    // message.
    return quorrel::core::describeException(record.error).message;
}

} // namespace

class TestProjectClonePipeline : public QObject
{
    Q_OBJECT

private slots:
    // A non-member gets one failure record with no steps. The repository list is never fetched,
    // and the session ends as Failed.
    void nonMemberGetsOneFailureNamingTheProject()
    {
        Fixture fixture;
        // Clearing the access level of the listed entry turns the user into a non-member.
        fixture.backend.projects.first().accessLevel.reset();
        const QList<ToolInstallProgress> records = fixture.run();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().state, State::failure);
        QCOMPARE(records.first().message, texts().local_clone_membership_required_body(u"Web Shop"_s));
        // The project's display name appears in quotes inside the localized body.
        QVERIFY(records.first().message.contains(u"\"Web Shop\""_s));
        QVERIFY(records.first().steps.isEmpty());
        QVERIFY(fixture.backend.fetchedIds.isEmpty());
        QCOMPARE(fixture.session.result()->outcome, quorrel::core::OperationOutcome::Failed);
    }

    // There is one row per precondition. The blank token holds only whitespace and still counts as
    // missing, so the token is trimmed before the check.
    void preconditionsEndWithOneFailure_data()
    {
        QTest::addColumn<bool>("gitExists");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no Git") << false << u"glpat-secret"_s << texts().local_clone_git_required();
        QTest::newRow("empty token") << true << QString() << texts().local_clone_git_token_missing();
        QTest::newRow("blank token") << true << u" \t "_s << texts().local_clone_git_token_missing();
    }
    void preconditionsEndWithOneFailure()
    {
        QFETCH(bool, gitExists);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        Fixture fixture;
        fixture.gitExists = gitExists;
        const QList<ToolInstallProgress> records = fixture.run(token);
        QCOMPARE(messagesOf(records), QStringList{expected});
        QCOMPARE(records.first().state, State::failure);
        QVERIFY(records.first().steps.isEmpty());
        // Neither the repository fetch nor the clone loop is reached when a precondition fails.
        QVERIFY(fixture.backend.fetchedIds.isEmpty());
        QVERIFY(!fixture.loopCall);
    }

    void repositoryListFailures_data()
    {
        QTest::addColumn<int>("kind"); // 0 backend answer, 1 other error, 2 no repositories
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        // A backend exception's message is shown unchanged. Any other error is wrapped in
        // load_repos_failed. An empty repository list fails without logging anything.
        QTest::newRow("backend error") << 0 << u"Projekt nicht gefunden."_s << true;
        QTest::newRow("other error")
            << 1 << texts().local_clone_load_repos_failed(u"Zeitüberschreitung"_s) << true;
        QTest::newRow("no repositories") << 2 << texts().local_clone_no_repositories() << false;
    }
    void repositoryListFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        Fixture fixture;
        if (kind == 0)
            fixture.backend.fetchError = std::make_exception_ptr(
                quorrel::account::BackendRequestException(u"Projekt nicht gefunden."_s, 404));
        else if (kind == 1)
            fixture.backend.fetchError =
                std::make_exception_ptr(quorrel::core::NetworkError(u"Zeitüberschreitung"_s));
        else
            fixture.backend.payload.repositories.clear();
        LogCapture log;
        const QList<ToolInstallProgress> records = fixture.run();

        // There are exactly two records: the loading message, then the failure. The one step,
        // load-repos, goes from running to failed.
        QCOMPARE(messagesOf(records), (QStringList{texts().local_clone_loading_repos(), expected}));
        QCOMPARE(stepsText(records.at(0).steps), QStringList{u"load-repos=running"_s});
        QCOMPARE(records.at(1).state, State::failure);
        QCOMPARE(stepsText(records.at(1).steps), QStringList{u"load-repos=failed"_s});
        QCOMPARE(fixture.backend.fetchedIds, QStringList{u"p-1"_s});
        QVERIFY(!fixture.loopCall);
        const QString logLine = QString::fromUtf8("Repository-Liste für shop konnte nicht geladen werden");
        QCOMPARE(log.messages().contains(logLine), logged);
        // A logged failure carries the exception that caused it.
        if (logged)
            QVERIFY(log.errors.first().error);
    }

    // The portal clone fails and the loop returns nonzero. Every later seam still runs exactly
    // once, and the run ends as incomplete.
    void secondOfThreeFailingStillRunsEveryLaterStep()
    {
        Fixture fixture;
        fixture.loop = [](ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            const auto clone = [&](const QString &path, bool ok) {
                callbacks.onRepositoryStarted(path);
                callbacks.onLine(u"Klonen: acme/shop/"_s + path + u" -> "_s + path);
                callbacks.onLine(ok ? u"Abgeschlossen: "_s + path
                                    : u"Klonen fehlgeschlagen: "_s + path);
                callbacks.onRepositoryStatus(path, ok ? Status::done : Status::failed);
            };
            clone(u"api"_s, true);
            clone(u"portal"_s, false);
            clone(u"docs"_s, true);
            co_return 128;
        };
        LogCapture log;
        const QList<ToolInstallProgress> records = fixture.run();

        // The order runs: loading, the progress line with count 3 and the group, the loop's lines
        // verbatim, then asdf, zv, agent, links and extension, and finally the incomplete message.
        const QStringList expected = {
            texts().local_clone_loading_repos(),
            texts().local_clone_progress(3, u"acme/shop"_s),
            u"Klonen: acme/shop/api -> api"_s,
            u"Abgeschlossen: api"_s,
            u"Klonen: acme/shop/portal -> portal"_s,
            u"Klonen fehlgeschlagen: portal"_s,
            u"Klonen: acme/shop/docs -> docs"_s,
            u"Abgeschlossen: docs"_s,
            u"Installed nodejs 20.1.0"_s,
            texts().local_clone_install_zv_cli(),
            u"zv 2.4.0"_s,
            u"Installiere Trelvix KI-Skills..."_s,
            u"Agent plug-in installed"_s,
            texts().local_clone_config_links(),
            u"OK .env -> local-configuration\\.env"_s,
            u"OK config -> local-configuration\\config"_s,
            texts().local_clone_install_extension(),
            u"  VS Code: extension installed"_s,
            texts().local_clone_incomplete(),
        };
        QCOMPARE(messagesOf(records), expected);
        // Every record except the last is running, so a failed repository does not emit a failure
        // state of its own.
        QCOMPARE(countState(records, State::running), records.size() - 1);
        QCOMPARE(records.last().state, State::failure);
        // In the final steps, the two asdf versions replace asdf-tools and no agent step is
        // listed.
        QCOMPARE(stepsText(records.last().steps),
                 (QStringList{u"load-repos=done"_s, u"repo:api=done"_s, u"repo:portal=failed"_s,
                              u"repo:docs=done"_s, u"asdf:nodejs:20.1.0=done"_s,
                              u"asdf:python:3.12.1=done"_s, u"zv-cli=done"_s,
                              u"config-links=done"_s, u"extension=done"_s}));
        // A line record already carries the state it announces.
        QCOMPARE(stepsText(recordWith(records, u"Klonen fehlgeschlagen: portal"_s).steps).at(2),
                 u"repo:portal=failed"_s);
        QCOMPARE(stepsText(recordWith(records, u"Klonen: acme/shop/docs -> docs"_s).steps).mid(1, 3),
                 (QStringList{u"repo:api=done"_s, u"repo:portal=failed"_s, u"repo:docs=running"_s}));
        // The progress record already lists every step: load-repos is done and each repository and
        // later step is pending.
        QCOMPARE(stepsText(records.at(1).steps),
                 (QStringList{u"load-repos=done"_s, u"repo:api=pending"_s, u"repo:portal=pending"_s,
                              u"repo:docs=pending"_s, u"asdf-tools=pending"_s,
                              u"zv-cli=pending"_s, u"config-links=pending"_s,
                              u"extension=pending"_s}));
        QCOMPARE(fixture.asdfCalls, 1);
        QCOMPARE(fixture.zvCalls, 1);
        QCOMPARE(fixture.agentCalls, 1);
        QCOMPARE(fixture.hookCalls, 1);
        QCOMPARE(fixture.linkCalls, 1);
        QCOMPARE(fixture.extensionCalls, 1);

        // Only the failed repository is logged. The logged error text is the loop's failure line
        // for portal.
        QCOMPARE(log.errors.size(), 1);
        QCOMPARE(log.errors.first().message, u"Klonen von shop/portal fehlgeschlagen"_s);
        QCOMPARE(errorText(log.errors.first()), u"Klonen fehlgeschlagen: portal"_s);
    }

    // The backend's group path is used as it is. An empty one falls back to "orgs-local/" plus the
    // organization slug and the project slug.
    void loopGetsTheResolvedGroupPath_data()
    {
        QTest::addColumn<QString>("payloadGroup");
        QTest::addColumn<QString>("loopGroup");
        QTest::newRow("backend's group") << u"team/web"_s << u"team/web"_s;
        QTest::newRow("default group") << QString() << u"orgs-local/acme/shop"_s;
    }
    void loopGetsTheResolvedGroupPath()
    {
        QFETCH(QString, payloadGroup);
        QFETCH(QString, loopGroup);
        Fixture fixture;
        fixture.backend.payload.gitlabGroupPath = payloadGroup;
        // The token arrives padded with whitespace. The loop receives it trimmed, and no record's
        // message contains the token.
        const QList<ToolInstallProgress> records = fixture.run(u"  glpat-secret \n"_s);
        QVERIFY(fixture.loopCall);
        QCOMPARE(fixture.loopCall->groupPath, loopGroup);
        QCOMPARE(fixture.loopCall->token, u"glpat-secret"_s);
        QCOMPARE(fixture.loopCall->webOrigin, u"https://gitlab.example.test"_s);
        QCOMPARE(fixture.loopCall->projectFolder, u"/work/acme/shop"_s);
        QCOMPARE(fixture.loopCall->repositories, fixture.backend.payload.repositories);
        // The count of repositories and the group path as the backend sent it.
        QCOMPARE(records.at(1).message, texts().local_clone_progress(3, payloadGroup));
        QCOMPARE(records.last().message, texts().local_clone_success());
        QCOMPARE(records.last().state, State::success);
        for (const ToolInstallProgress &record : records)
            QVERIFY(!record.message.contains(u"glpat"_s));
    }

    // The loop marks only api as started and then returns. Its result decides api's status, failed
    // for nonzero and done for zero, and the run's end state.
    void stepsLeftByTheLoopAreReconciled_data()
    {
        QTest::addColumn<int>("loopResult");
        QTest::addColumn<QString>("started");
        QTest::addColumn<State>("end");
        QTest::newRow("loop failed") << 1 << u"repo:api=failed"_s << State::failure;
        QTest::newRow("loop passed") << 0 << u"repo:api=done"_s << State::success;
    }
    void stepsLeftByTheLoopAreReconciled()
    {
        QFETCH(int, loopResult);
        QFETCH(QString, started);
        QFETCH(State, end);
        Fixture fixture;
        fixture.loop = [loopResult](ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            callbacks.onRepositoryStarted(u"api"_s);
            co_return loopResult;
        };
        const QList<ToolInstallProgress> records = fixture.run();
        QCOMPARE(records.last().state, end);
        // portal and docs never started, so they end skipped instead of pending.
        QCOMPARE(stepsText(records.last().steps).mid(1, 3),
                 (QStringList{started, u"repo:portal=skipped"_s, u"repo:docs=skipped"_s}));
    }

    // The repositories app, App, app and api cover two paths when case is ignored. The progress
    // count is therefore 2, and each path has one step.
    void repositoriesOnOnePathShareTheFirstStep()
    {
        Fixture fixture;
        fixture.backend.payload.repositories = {repository(u"app"_s), repository(u"App"_s),
                                                repository(u"app"_s), repository(u"api"_s)};
        fixture.loop = [refused = QStringList{u"App"_s, u"app"_s}](
                           ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            callbacks.onRepositoryStarted(u"app"_s);
            callbacks.onLine(u"Abgeschlossen: app"_s);
            callbacks.onRepositoryStatus(u"app"_s, Status::done);
            // The later ones on the same path are refused by the loop.
            for (const QString &path : refused) {
                callbacks.onRepositoryStarted(path);
                callbacks.onLine(u"Klonen fehlgeschlagen: "_s + path);
                callbacks.onRepositoryStatus(path, Status::failed);
            }
            callbacks.onRepositoryStarted(u"api"_s);
            callbacks.onRepositoryStatus(u"api"_s, Status::done);
            co_return 1;
        };
        const QList<ToolInstallProgress> records = fixture.run();
        QCOMPARE(records.at(1).message, texts().local_clone_progress(2, u"acme/shop"_s));
        // repo:app stays done even though the loop later reports failed for App and app on the
        // same path.
        QCOMPARE(stepsText(records.last().steps).mid(0, 3),
                 (QStringList{u"load-repos=done"_s, u"repo:app=done"_s, u"repo:api=done"_s}));
        // The refused ones still make the run incomplete.
        QCOMPARE(records.last().message, texts().local_clone_incomplete());
    }

    // Cancelling on the first clone line kills the running git tree and ends the run at once.
    // Lines sent after the kill are dropped, and no later seam is called.
    void cancelDuringTheLoopKillsItsProcessAndEndsAtOnce()
    {
        Fixture fixture;
        std::unique_ptr<FakeRunningProcess> git;
        fixture.loop = [&git](ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            callbacks.onRepositoryStarted(u"api"_s);
            // The task starts running straight away, so git is registered through onProcessStarted
            // before the next line triggers the cancel.
            auto cloning = runUntilKilled(callbacks.onProcessStarted, git);
            callbacks.onLine(u"Klonen: acme/shop/api -> api"_s);
            co_await std::move(cloning);
            // What the loop says after the kill reaches nobody.
            callbacks.onLine(u"Klonen fehlgeschlagen: api"_s);
            callbacks.onRepositoryStatus(u"api"_s, Status::failed);
            // The result depends on shouldCancel, which is true here because the cancel came
            // before the kill.
            co_return callbacks.shouldCancel() ? 130 : 1;
        };
        const QList<ToolInstallProgress> records =
            fixture.run(u"glpat-secret"_s, [&fixture](const ToolInstallProgress &record) {
                if (record.message.startsWith(u"Klonen:"_s))
                    fixture.session.cancel();
            });

        // Messages stop at the clone line that triggered the cancel, followed by one cancelled
        // record.
        QCOMPARE(messagesOf(records),
                 (QStringList{texts().local_clone_loading_repos(),
                              texts().local_clone_progress(3, u"acme/shop"_s),
                              u"Klonen: acme/shop/api -> api"_s, texts().local_clone_cancelled()}));
        QCOMPARE(countState(records, State::cancelled), 1);
        QCOMPARE(records.last().state, State::cancelled);
        // The steps stay as they were when the cancel happened: api running and everything after
        // it pending.
        QCOMPARE(stepsText(records.last().steps),
                 (QStringList{u"load-repos=done"_s, u"repo:api=running"_s, u"repo:portal=pending"_s,
                              u"repo:docs=pending"_s, u"asdf-tools=pending"_s,
                              u"zv-cli=pending"_s, u"config-links=pending"_s,
                              u"extension=pending"_s}));
        QVERIFY(git);
        QCOMPARE(fixture.killed.size(), 1);
        QVERIFY(fixture.killed.first() == git.get());
        QCOMPARE(git->stoppedBy(), FakeRunningProcess::Stop::KillTree);
        QCOMPARE(fixture.asdfCalls, 0);
        QCOMPARE(fixture.zvCalls, 0);
        QCOMPARE(fixture.linkCalls, 0);
        QCOMPARE(fixture.extensionCalls, 0);
        QVERIFY(fixture.session.isFinished());
        QCOMPARE(fixture.session.result()->outcome, quorrel::core::OperationOutcome::Cancelled);
        // A second cancel and one after the end do nothing.
        fixture.session.cancel();
        QCOMPARE(fixture.killed.size(), 1);
    }

    // The link seam runs to its end, but the cancel during it drops its second line and stops the
    // extension. No process is killed because none was registered.
    void cancelDuringTheLinksLetsThemFinishAndSkipsTheExtension()
    {
        Fixture fixture;
        fixture.duringLinks = [&fixture] { fixture.session.cancel(); };
        const QList<ToolInstallProgress> records = fixture.run();

        QCOMPARE(fixture.linkCalls, 1);
        QCOMPARE(fixture.extensionCalls, 0);
        QVERIFY(fixture.killed.isEmpty());
        const QStringList messages = messagesOf(records);
        QCOMPARE(messages.mid(messages.size() - 3),
                 (QStringList{texts().local_clone_config_links(),
                              u"OK .env -> local-configuration\\.env"_s,
                              texts().local_clone_cancelled()}));
        QCOMPARE(countState(records, State::cancelled), 1);
        QCOMPARE(records.last().state, State::cancelled);
        // mid(6) skips load-repos, three repositories and two asdf versions. config-links stays
        // running because the cancel came before the step finished.
        QCOMPARE(stepsText(records.last().steps).mid(6),
                 (QStringList{u"zv-cli=done"_s, u"config-links=running"_s,
                              u"extension=pending"_s}));
        QCOMPARE(fixture.session.result()->outcome, quorrel::core::OperationOutcome::Cancelled);
    }

    // Cancelling on the agent's line kills the agent process tree. Hooks, links and the extension
    // are never called, so they run only after the agent.
    void cancelDuringTheAgentInstallKillsItsProcess()
    {
        Fixture fixture;
        std::unique_ptr<FakeRunningProcess> agent;
        fixture.agent = [&agent](ProjectClonePipelineSeams::MessageCallback onLine,
                                 ProcessCallback onProcess) -> QCoro::Task<> {
            auto installing = runUntilKilled(onProcess, agent);
            onLine(u"Installing skills"_s);
            co_await std::move(installing);
            onLine(u"agent install failed (exit 1)"_s);
        };
        const QList<ToolInstallProgress> records =
            fixture.run(u"glpat-secret"_s, [&fixture](const ToolInstallProgress &record) {
                if (record.message == u"Installing skills")
                    fixture.session.cancel();
            });

        QVERIFY(agent);
        QCOMPARE(fixture.killed.size(), 1);
        QVERIFY(fixture.killed.first() == agent.get());
        QCOMPARE(agent->stoppedBy(), FakeRunningProcess::Stop::KillTree);
        const QStringList messages = messagesOf(records);
        // The failure line the agent sends after the kill does not appear; the cancelled record
        // follows "Installing skills" directly.
        QCOMPARE(messages.mid(messages.size() - 2),
                 (QStringList{u"Installing skills"_s, texts().local_clone_cancelled()}));
        QCOMPARE(countState(records, State::cancelled), 1);
        QCOMPARE(fixture.hookCalls, 0);
        QCOMPARE(fixture.linkCalls, 0);
        QCOMPARE(fixture.extensionCalls, 0);
    }

    // A failed zv install skips the agent but still ends in success. A nonzero asdf or link result
    // makes the run incomplete.
    void laterStepOutcomes_data()
    {
        QTest::addColumn<bool>("zvInstalled");
        QTest::addColumn<int>("asdfResult");
        QTest::addColumn<int>("linksResult");
        QTest::addColumn<State>("end");
        QTest::newRow("all pass") << true << 0 << 0 << State::success;
        QTest::newRow("zv CLI fails") << false << 0 << 0 << State::success;
        QTest::newRow("asdf missing") << true << 127 << 0 << State::failure;
        QTest::newRow("asdf version failed") << true << 1 << 0 << State::failure;
        QTest::newRow("links failed") << true << 0 << 1 << State::failure;
    }
    void laterStepOutcomes()
    {
        QFETCH(bool, zvInstalled);
        QFETCH(int, asdfResult);
        QFETCH(int, linksResult);
        QFETCH(State, end);
        Fixture fixture;
        fixture.zvInstalled = zvInstalled;
        fixture.asdfResult = asdfResult;
        fixture.linksResult = linksResult;
        const QList<ToolInstallProgress> records = fixture.run();

        const QStringList messages = messagesOf(records);
        QCOMPARE(records.last().state, end);
        QCOMPARE(records.last().message, end == State::success ? texts().local_clone_success()
                                                               : texts().local_clone_incomplete());
        QCOMPARE(messages.contains(texts().local_clone_zv_cli_failed()), !zvInstalled);
        QCOMPARE(messages.contains(u"Installiere Trelvix KI-Skills..."_s), zvInstalled);
        // The agent runs only when zv reports installed, while hooks, links and the extension
        // always run once.
        QCOMPARE(fixture.agentCalls, zvInstalled ? 1 : 0);
        QCOMPARE(fixture.hookCalls, 1);
        QCOMPARE(fixture.linkCalls, 1);
        QCOMPARE(fixture.extensionCalls, 1);
        const QStringList steps = stepsText(records.last().steps);
        // zv-cli ends done even when zv reports failure.
        QVERIFY(steps.contains(u"zv-cli=done"_s));
        QVERIFY(steps.contains(linksResult == 0 ? u"config-links=done"_s
                                                : u"config-links=failed"_s));
        QVERIFY(steps.contains(u"extension=done"_s));
    }

    // An exception from the loop ends the run with exactly one failure record. No later seam runs,
    // and one log entry carries the exception.
    void unexpectedErrorEndsIncompleteAndIsLogged()
    {
        Fixture fixture;
        fixture.loop = [](ProjectCloneLoopCallbacks) -> QCoro::Task<int> {
            throw quorrel::core::Error(
                u"GIT_API_BASE_URL or GitLab web origin must be configured."_s);
            // This co_return makes the lambda a coroutine, so the throw is stored in the task and
            // surfaces when the pipeline awaits it.
            co_return 0;
        };
        LogCapture log;
        const QList<ToolInstallProgress> records = fixture.run();

        QCOMPARE(records.last().message, texts().local_clone_incomplete());
        QCOMPARE(records.last().state, State::failure);
        QCOMPARE(countState(records, State::failure), 1);
        QCOMPARE(fixture.asdfCalls, 0);
        QCOMPARE(fixture.extensionCalls, 0);
        QCOMPARE(log.messages(),
                 QStringList{QString::fromUtf8("Projekt-Klon für shop ist unerwartet fehlgeschlagen")});
        QCOMPARE(errorText(log.errors.first()),
                 u"GIT_API_BASE_URL or GitLab web origin must be configured."_s);
        QCOMPARE(fixture.session.result()->outcome, quorrel::core::OperationOutcome::Failed);
    }

    // Destroying the pipeline while git is running still lets the session finish, with a Failed
    // outcome and no later seams called.
    void pipelineGoneEndsTheRunAsFailed()
    {
        Fixture fixture;
        std::unique_ptr<FakeRunningProcess> git;
        fixture.loop = [&git](ProjectCloneLoopCallbacks callbacks) -> QCoro::Task<int> {
            auto cloning = runUntilKilled(callbacks.onProcessStarted, git);
            co_await std::move(cloning);
            co_return 0;
        };
        // No reader drains records here. QTRY_VERIFY keeps the event loop turning until the loop
        // has registered git.
        fixture.session = fixture.pipeline->cloneProjectGroup(fixture.project, u"t"_s, texts());
        QTRY_VERIFY_WITH_TIMEOUT(git != nullptr, 5000);
        fixture.pipeline.reset();
        // Killing the process ends the loop's wait, so the loop returns 0 after the pipeline has
        // already been destroyed.
        git->kill();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.session.isFinished(), 5000);
        QCOMPARE(fixture.session.result()->outcome, quorrel::core::OperationOutcome::Failed);
        QCOMPARE(fixture.asdfCalls, 0);
    }
};

// The test runs without a GUI, under an application object whose event loop the coroutine timers
// and QTRY waits need.
QTEST_GUILESS_MAIN(TestProjectClonePipeline)
#include "tst_project_clone_pipeline.moc"
