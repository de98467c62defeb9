#include "controller_test_fixture.h"

#include "main_window/install_plan.h"

#include "core/l10n/app_localizations.h"
#include "workspace/install_progress.h"

#include <QCoroTimer>
#include <QTest>

#include <map>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test::controller;
using namespace std::chrono_literals;
using quorrel::test::runTask;

namespace {

// Used in the deep link, in the snapshot's project and in the setup-tools path that reports()
// reads.
const QString kProjectId = u"org-1-p1"_s;

// The tools of a project with a Laravel back end (git, zv, pvm, docker) and the remote ones,
// under names that sort differently from their keys.
ToolList catalogue()
{
    // Each entry starts with false as its second argument; tests that need installed tools set
    // status.installed themselves. Chrome is in the list but appears in no expected order.
    return {tool(u"docker"_s, false, u"Docker"_s),
            tool(u"git"_s, false, u"Git"_s),
            tool(u"pvm"_s, false, u"PHP pvm"_s),
            tool(u"zv"_s, false, u"zv"_s),
            tool(u"code-server"_s, false, u"code-server"_s),
            tool(u"olmuth-extension"_s, false, u"Olmuth Extension"_s),
            tool(u"chrome"_s, false, u"Chrome"_s)};
}

workspace::WorkspaceProject laravelProject()
{
    // The single backend component "api" of kind "laravel" is what the expectations tie to the
    // git, zv, docker and pvm keys.
    workspace::WorkspaceProject shop = project(kProjectId);
    shop.name = u"Shop"_s;
    shop.components = {workspace::ProjectComponentDescriptor{u"api"_s, u"backend"_s, u"laravel"_s}};
    return shop;
}

// Every snapshot holds exactly this one project, so a deep link for any other id finds no project.
Snapshot snapshotWith(ToolList tools)
{
    Snapshot snapshot;
    snapshot.workspaceRoot = u"/work"_s;
    snapshot.tools = std::move(tools);
    snapshot.projects = {laravelProject()};
    return snapshot;
}

// Keeps the list's order, so comparing against a QStringList checks the order as well as the
// membership.
QStringList keysOf(const ToolList &tools)
{
    QStringList keys;
    for (const auto &status : tools)
        keys.append(status.executable);
    return keys;
}

// The install flow as the plan meets it: every request goes into the real queue (or is
// refused), and the wait ends each task the way the test scripted it.
class ScriptedInstall final : public ToolInstallRequests
{
public:
    // Only a reference to the queue is kept, so the fixture that owns it must outlive this object;
    // cleanup() resets m_install before m_f.
    explicit ScriptedInstall(workspace::ToolInstallQueueService &queue)
        : m_queue(queue)
    {}

    // key → "success" (default), "failure", "cancelled", "refused", "uninstall", "hold"
    QHash<QString, QString> outcomes;
    // One entry per call, in call order, with a suffix whenever the plan asked to skip the Git
    // Bash check.
    QStringList requests;
    // Counts calls made while the previously enqueued task had not finished; zero means the plan
    // installs one tool at a time.
    int requestsWhileAnotherRan = 0;
    // Stays -1 until the first request, and is also left at -1 when reportCount is unset. After
    // that it holds the number of reports already sent; later requests leave it alone.
    int reportsAtRequest = -1;
    std::function<int()> reportCount;

    // A "refused" outcome returns an empty task without touching the queue. Any other outcome gets
    // a fresh reporter and is enqueued as an uninstall only when the outcome is "uninstall".
    QCoro::Task<workspace::ToolInstallTaskPtr> installTool(workspace::DeveloperToolStatus tool,
                                                           bool skipGitBashCheck) override
    {
        requests.append(tool.executable +
                        (skipGitBashCheck ? u" skipping the Git Bash check"_s : QString()));
        if (m_last && !m_last->isFinished())
            ++requestsWhileAnotherRan;
        if (reportCount && reportsAtRequest < 0)
            reportsAtRequest = reportCount();
        const QString outcome = outcomes.value(tool.executable, u"success"_s);
        if (outcome == u"refused"_s)
            co_return workspace::ToolInstallTaskPtr();
        // A second request for the same key replaces, and so destroys, the earlier reporter.
        auto &reporter = m_reporters[tool.executable];
        reporter = std::make_unique<workspace::ToolInstallReporter>();
        // The session lambda captures a raw pointer because the map owns the reporter; it stays
        // valid until the key is requested again or this object is destroyed.
        workspace::ToolInstallReporter *started = reporter.get();
        m_last = m_queue.enqueue(
            tool.name, [started] { return started->session(); }, tool, outcome == u"uninstall"_s);
        co_return m_last;
    }
    // Always reports success, so no test depends on the Git Bash check itself.
    QCoro::Task<bool> ensureGitBashForWindows() override { co_return true; }

    // The plan's wait: ends the task as scripted once it runs, then until it has finished.
    QCoro::Task<> wait(workspace::ToolInstallTaskPtr task)
    {
        const QString key = task->tool().executable;
        // Polls at most 500 × 5 ms, about 2.5 s, and stops as soon as the queue starts the task.
        for (int round = 0;
             round < 500 && task->status() == workspace::ToolInstallTaskStatus::queued; ++round)
            co_await QCoro::sleepFor(5ms);
        const QString outcome = outcomes.value(key, u"success"_s);
        // "hold" leaves the task running, so a test can end it later through finish().
        if (outcome != u"hold"_s)
            finish(key, outcome == u"failure"_s ? workspace::DeveloperToolInstallState::failure
                        : outcome == u"cancelled"_s
                            ? workspace::DeveloperToolInstallState::cancelled
                            : workspace::DeveloperToolInstallState::success);
        // Waits for the queue to mark the task finished, again for about 2.5 s at most. A held
        // task therefore returns only when the test finishes it or the bound runs out.
        for (int round = 0; round < 500 && !task->isFinished(); ++round)
            co_await QCoro::sleepFor(5ms);
    }

    // Sends a last progress with the given state through the key's reporter.
    void finish(const QString &key, workspace::DeveloperToolInstallState state)
    {
        const auto found = m_reporters.find(key);
        // Refused keys never got a reporter, so there is nothing to finish for them.
        if (found == m_reporters.end() || !found->second)
            return;
        workspace::ToolInstallProgress last;
        last.message = u"done"_s;
        last.state = state;
        workspace::finishToolInstall(*found->second, last);
    }

private:
    workspace::ToolInstallQueueService &m_queue;
    std::map<QString, std::unique_ptr<workspace::ToolInstallReporter>> m_reporters;
    workspace::ToolInstallTaskPtr m_last;
};

} // namespace

class TestInstallPlan : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControllerFixture> m_f;
    std::unique_ptr<ScriptedInstall> m_install;
    std::unique_ptr<InstallPlan> m_plan;

    // restore() comes before openShowing(), so the controller starts from the fixture's saved
    // state and shows this snapshot.
    void open(const Snapshot &snapshot)
    {
        m_f->restore();
        MainScaffoldController &controller = m_f->openShowing(snapshot);
        m_install = std::make_unique<ScriptedInstall>(m_f->queue);
        // Lets ScriptedInstall record how many reports had been sent when the plan made its first
        // request.
        m_install->reportCount = [this] { return int(reports().size()); };
        // The wait lambda holds a raw pointer; this is sound because cleanup() destroys the plan
        // before m_install.
        ScriptedInstall *install = m_install.get();
        m_plan = std::make_unique<InstallPlan>(
            controller, *m_f->session, *m_install,
            [this](QString message) { m_f->port.showSnackBar(message); },
            [install](workspace::ToolInstallTaskPtr task) { return install->wait(task); });
    }

    // The bodies of every POST to this project's setup-tools path, in the order the server
    // received them.
    QByteArrayList reports() const
    {
        QByteArrayList bodies;
        for (const auto &request : m_f->bench.server().requests(
                 "POST", u"/my/projects/"_s + kProjectId + u"/setup-tools"_s))
            bodies.append(request.body);
        return bodies;
    }

    static core::PlatformAppDeepLink link(bool remote = false)
    {
        core::PlatformAppDeepLink link;
        link.kind = core::PlatformDeepLinkKind::installTools;
        link.projectId = kProjectId;
        link.remote = remote;
        return link;
    }

    // Runs the whole plan for a local or remote deep link and hands back runTask's result.
    bool runPlan(bool remote = false)
    {
        return runTask(m_plan->showInstallPlanFromDeepLink(link(remote)));
    }

private slots:
    void initTestCase()
    {
        // English strings are needed for the snackbar text compared in
        // aProjectTheSnapshotLacksIsToldAndNotReported.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    void init() { m_f = std::make_unique<ControllerFixture>(); }

    void cleanup()
    {
        m_plan.reset();
        if (m_f)
            m_f->controller.reset();
        settle();
        m_install.reset();
        m_f.reset();
    }

    // --- the order ------------------------------------------------------------------------------

    void theOrder_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("withCodeServer");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("local") << false << true
                               << QStringList{u"git"_s, u"zv"_s, u"docker"_s, u"pvm"_s};
        // By name in code units: "Olmuth Extension", "PHP pvm", then the lower-case name.
        QTest::newRow("remote") << true << true << QStringList{u"git"_s,    u"zv"_s,
                                                               u"docker"_s, u"olmuth-extension"_s,
                                                               u"pvm"_s,    u"code-server"_s};
        // Only tools present in the snapshot appear, so the ordering adds no key of its own.
        QTest::newRow("remote, without code-server in the snapshot")
            << true << false
            << QStringList{u"git"_s, u"zv"_s, u"docker"_s, u"olmuth-extension"_s, u"pvm"_s};
    }

    void theOrder()
    {
        QFETCH(bool, remote);
        QFETCH(bool, withCodeServer);
        QFETCH(QStringList, expected);
        ToolList tools = catalogue();
        if (!withCodeServer)
            tools.removeIf(
                [](const auto &status) { return status.executable == u"code-server"_s; });
        const Snapshot snapshot = snapshotWith(tools);
        QCOMPARE(keysOf(orderedProjectTools(snapshot, laravelProject(), remote)), expected);
    }

    // Sorted by name alone, docker ("AAA") and pvm ("aaa") would come before git ("www") and zv
    // ("zzz"). The expectation puts git, zv and docker first regardless.
    void thePriorityKeysComeFirstWhateverTheirNames()
    {
        ToolList tools = {tool(u"zv"_s, false, u"zzz"_s),     tool(u"asdf"_s, false, u"yyy"_s),
                          tool(u"brew"_s, false, u"xxx"_s),   tool(u"git"_s, false, u"www"_s),
                          tool(u"docker"_s, false, u"AAA"_s), tool(u"pvm"_s, false, u"aaa"_s)};
        workspace::WorkspaceProject project = laravelProject();
        const Snapshot snapshot = snapshotWith(tools);
        const ToolList ordered = orderedProjectTools(snapshot, project, false);
        // Only the project's own keys: brew and asdf are no requirement of a Laravel back end.
        QCOMPARE(keysOf(ordered), (QStringList{u"git"_s, u"zv"_s, u"docker"_s, u"pvm"_s}));
    }

    // --- the plan -------------------------------------------------------------------------------

    void allInstalledSendsTwoReadyReports()
    {
        ToolList tools = catalogue();
        for (auto &status : tools)
            status.installed = true;
        // An update available counts as installed; the plan does not update it.
        tools[3].installed = false;
        // tools[3] is zv in catalogue() order: docker, git, pvm, zv.
        tools[3].metadata.insert(workspace::tool_metadata::zvUpdate, u"true"_s);
        open(snapshotWith(tools));
        QVERIFY(runPlan());
        const QByteArray ready =
            R"({"ready":true,"tools":[{"id":"git","name":"Git","status":"installed"},)"
            R"({"id":"zv","name":"zv","status":"installed"},)"
            R"({"id":"docker","name":"Docker","status":"installed"},)"
            R"({"id":"pvm","name":"PHP pvm","status":"installed"}]})";
        // One report before the plan and one after it, both ready; only the four local tools
        // appear, because runPlan() is not remote.
        QCOMPARE(reports(), (QByteArrayList{ready, ready}));
        QVERIFY(m_install->requests.isEmpty());
    }

    void anEmptyPlanIsNotReady()
    {
        // Chrome is the only tool and no project requires it, so the list is empty and still not
        // ready, yet both framing reports are sent.
        open(snapshotWith({tool(u"chrome"_s, true)}));
        QVERIFY(runPlan());
        const QByteArray empty = R"({"ready":false,"tools":[]})";
        QCOMPARE(reports(), (QByteArrayList{empty, empty}));
    }

    void eachToolIsReportedAroundItsInstall()
    {
        ToolList tools = catalogue();
        // zv is already installed, so it is reported but never requested.
        tools[3].installed = true; // zv
        open(snapshotWith(tools));
        m_install->outcomes = {{u"docker"_s, u"failure"_s},
                               {u"code-server"_s, u"refused"_s},
                               {u"olmuth-extension"_s, u"uninstall"_s}};
        QVERIFY(runPlan(true));

        // git, docker, olmuth-extension, pvm, code-server: one after the other, Git Bash skipped.
        QCOMPARE(m_install->requests,
                 (QStringList{u"git skipping the Git Bash check"_s,
                              u"docker skipping the Git Bash check"_s,
                              u"olmuth-extension skipping the Git Bash check"_s,
                              u"pvm skipping the Git Bash check"_s,
                              u"code-server skipping the Git Bash check"_s}));
        // Each request came only after the previous task had finished.
        QCOMPARE(m_install->requestsWhileAnotherRan, 0);
        // Two reports are out before git is requested: the opening one and the one marking git as
        // installing.
        QCOMPARE(m_install->reportsAtRequest, 2);
        const QByteArrayList sent = reports();
        // 12 = the opening and closing reports + (installing + result) × 5 requested tools. Index
        // 7, pvm installing, and index 9, code-server installing, are left unchecked.
        QCOMPARE(sent.size(), 2 + 2 * 5);
        // Builds the expected body in the remote order; only the states and the ready flag vary.
        const auto body = [](const QStringList &states, bool ready = false) {
            const QStringList ids = {u"git"_s, u"zv"_s,         u"docker"_s, u"olmuth-extension"_s,
                                     u"pvm"_s, u"code-server"_s};
            const QStringList names = {u"Git"_s,     u"zv"_s,
                                       u"Docker"_s,  u"Olmuth Extension"_s,
                                       u"PHP pvm"_s, u"code-server"_s};
            QStringList entries;
            for (int index = 0; index < ids.size(); ++index)
                entries.append(uR"({"id":"%1","name":"%2","status":"%3"})"_s.arg(
                    ids.at(index), names.at(index), states.at(index)));
            return (uR"({"ready":%1,"tools":[%2]})"_s.arg(ready ? u"true"_s : u"false"_s,
                                                          entries.join(u',')))
                .toUtf8();
        };
        const QString p = u"pending"_s, i = u"installed"_s, m = u"missing"_s, n = u"installing"_s;
        QCOMPARE(sent.at(0), body({p, i, p, p, p, p}));
        QCOMPARE(sent.at(1), body({n, i, p, p, p, p}));
        QCOMPARE(sent.at(2), body({i, i, p, p, p, p}));
        QCOMPARE(sent.at(3), body({i, i, n, p, p, p}));
        // A failed tool is missing and the plan goes on.
        QCOMPARE(sent.at(4), body({i, i, m, p, p, p}));
        QCOMPARE(sent.at(5), body({i, i, m, n, p, p}));
        // The queue handed back an uninstall of the extension: its success leaves it missing.
        QCOMPARE(sent.at(6), body({i, i, m, m, p, p}));
        QCOMPARE(sent.at(8), body({i, i, m, m, i, p}));
        // Refused: no task, missing.
        QCOMPARE(sent.at(10), body({i, i, m, m, i, m}));
        // The closing report repeats the last states and is not ready, because three tools are
        // missing.
        QCOMPARE(sent.at(11), body({i, i, m, m, i, m}));
    }

    void aCancelledToolIsMissing()
    {
        open(snapshotWith(catalogue()));
        m_install->outcomes = {{u"git"_s, u"cancelled"_s}};
        QVERIFY(runPlan());
        // Index 2 is the result report for git, the first tool requested.
        QVERIFY(reports().at(2).contains(R"({"id":"git","name":"Git","status":"missing"})"));
        QVERIFY(reports().last().startsWith(R"({"ready":false,)"));
    }

    void closingMidPlanReportsTheCurrentToolThenStops()
    {
        open(snapshotWith(catalogue()));
        m_install->outcomes = {{u"git"_s, u"hold"_s}};
        QCoro::Task<> plan = m_plan->showInstallPlanFromDeepLink(link());
        QVERIFY(
            settleUntil([&] { return reports().size() == 2 && !m_install->requests.isEmpty(); }));
        // Waits until the queue really runs git, so the plan is caught in the middle of its wait.
        QTRY_VERIFY(m_f->queue.activeTaskFor(u"git"_s) &&
                    m_f->queue.activeTaskFor(u"git"_s)->status() ==
                        workspace::ToolInstallTaskStatus::running);

        // The controller is disposed and the plan destroyed while git is still held; only then
        // does git finish.
        m_f->controller->dispose();
        m_plan.reset();
        m_install->finish(u"git"_s, workspace::DeveloperToolInstallState::success);
        // The plan's task is still held here and is run to its end without the InstallPlan object.
        QVERIFY(runTask(std::move(plan)));
        const QByteArrayList sent = reports();
        // The opening report, git installing and git installed; after the close there is no
        // closing report and no further request.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(
            sent.last(),
            QByteArray(R"({"ready":false,"tools":[{"id":"git","name":"Git","status":"installed"},)"
                       R"({"id":"zv","name":"zv","status":"pending"},)"
                       R"({"id":"docker","name":"Docker","status":"pending"},)"
                       R"({"id":"pvm","name":"PHP pvm","status":"pending"}]})"));
        QCOMPARE(m_install->requests.size(), 1);
    }

    void aProjectTheSnapshotLacksIsToldAndNotReported()
    {
        open(snapshotWith(catalogue()));
        core::PlatformAppDeepLink other = link();
        other.projectId = u"elsewhere"_s;
        QVERIFY(runTask(m_plan->showInstallPlanFromDeepLink(other)));
        // The user is told with a snackbar, and no setup-tools POST goes out for either project
        // id.
        QCOMPARE(m_f->port.snackBars, QStringList{u"This project is not in the Quorrel yet."_s});
        QVERIFY(m_f->bench.server()
                    .requests("POST", u"/my/projects/elsewhere/setup-tools"_s)
                    .isEmpty());
        QVERIFY(reports().isEmpty());
    }

    void withoutSnapshotThePlanEndsSilently()
    {
        m_f->restore();
        MainScaffoldController &controller = m_f->open();
        m_install = std::make_unique<ScriptedInstall>(m_f->queue);
        // Built without a wait callback and without reportCount, so reportsAtRequest stays -1 in
        // this test.
        m_plan = std::make_unique<InstallPlan>(
            controller, *m_f->session, *m_install,
            [this](QString message) { m_f->port.showSnackBar(message); });
        QCoro::Task<> plan = m_plan->showInstallPlanFromDeepLink(link());
        settle();
        // With no snapshot the plan keeps waiting after settle(); advancing the bench clock by 25
        // s lets it end without a report or a message.
        QVERIFY(!plan.isReady());
        m_f->bench.clock.advance(25s);
        QVERIFY(runTask(std::move(plan)));
        QVERIFY(reports().isEmpty());
        QVERIFY(m_f->port.snackBars.isEmpty());
    }

    void aFailingReportDoesNotStopThePlan()
    {
        open(snapshotWith(catalogue()));
        // Every POST under /my/projects/ gets a 500 reply.
        m_f->bench.server()
            .routePrefix("POST", u"/my/projects/"_s)
            .reply(test::FixtureReply::json(R"({"message":"kaputt"})", 500));
        QVERIFY(runPlan());
        // All four local tools are still requested, and every report is still sent: 2 + 2 × 4.
        QCOMPARE(m_install->requests.size(), 4);
        QCOMPARE(reports().size(), 2 + 2 * 4);
    }
};

// Creates the application object and runs every private slot of TestInstallPlan.
QTEST_MAIN(TestInstallPlan)
#include "tst_install_plan.moc"
