/*
 * Exercises CodeServerControllerService on a RemoteRig, which pairs a scripted CLI child process
 * with a fixture HTTP server on a manual clock. The controller reads its instance list from the
 * supervisor's health status and posts start and stop requests to /projects/<slug>/<action>. It
 * builds each instance's URL with the config callback. driveOnClock runs a task to completion on
 * the rig's clock. Each test builds its own rig, so no state carries across tests.
 */
#include "remote/code_server_controller.h"

#include "tst_remote_dev_cli_rig.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "remote/remote_dev_cli.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorrel;
using namespace quorrel::remote;
using namespace std::chrono_literals;
using quorrel::test::driveOnClock;
using quorrel::test::FixtureReply;
using quorrel::test::RemoteRig;

namespace {

// Stands in for the configuration's address of an instance.
CodeServerControllerConfig config()
{
    return {.codeServerUrl = [](qint64 port, const QString &slug) {
        return slug.isEmpty() ? QStringLiteral("http://client-host:%1/").arg(port)
                              : QStringLiteral("http://client-host:%1/?folder=%2").arg(port).arg(slug);
    }};
}

// Compares whole serialized objects as text, so key order and null fields are checked along with
// values.
QString jsonText(const core::Json &json)
{
    return QString::fromUtf8(core::dumpJson(json));
}

struct ControllerRig : RemoteRig
{
    // RemoteRig's base is built first, so the cli and environment the controller takes already
    // exist.
    ControllerRig() : controller(cli, environment, config()) {}

    // Lets the child run, answers health with status, then drives the supervisor's start to
    // completion. Afterwards the controller's list reflects status.
    void startWith(const QByteArray &status)
    {
        childRuns();
        answersHealthy(status);
        driveOnClock(clock, cli.start(remoteDevUpInvocation(test::cloudInputs())));
    }
    // Collects POST requests as "target body" in arrival order; GET requests such as health polls
    // are left out.
    QStringList posts() const
    {
        QStringList targets;
        for (const test::RecordedRequest &request : server.requests()) {
            if (request.method == "POST")
                targets << QString::fromUtf8(request.target + ' ' + request.body);
        }
        return targets;
    }

    CodeServerControllerService controller;
};

// a and c are running, b is stopped, so only a and c are stop targets.
const QByteArray threeInstances = R"({"instances":[
    {"projectId":"p-a","projectSlug":"a","status":"running"},
    {"projectId":"p-b","projectSlug":"b","status":"stopped"},
    {"projectId":"p-c","projectSlug":"c","status":"running"}]})";

} // namespace

class TestCodeServerController : public QObject
{
    Q_OBJECT

private slots:
    void instanceFromObject_data();
    void instanceFromObject();
    void toJsonKeepsItsOrder();
    void listSkipsAnEntryOfTheWrongType();
    void listIsEmptyWithoutAChild();
    void stopAllLocal_data();
    void stopAllLocal();
    void stopAllLocalEndsAtTheFirstFailure();
    void startAndStopOneProject();
    void sharedExtensionsFolder_data();
    void sharedExtensionsFolder();
    void restoreAsksNothingWithoutAChild();
    void notifiesWithTheSupervisor();
};

// "defaults": projectId falls back to the slug, port 0 and status stopped, with lastError,
// processId and containerName serialized as null. "no slug": the URL has no folder query.
// "everything": the input's key order does not affect the output. The processId given in the
// object still comes out null, which instanceFromObject also asserts.
void TestCodeServerController::instanceFromObject_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("json");
    QTest::newRow("defaults") << QByteArray(R"({"projectSlug":"web"})")
                              << R"({"projectId":"web","projectSlug":"web","upstreamPort":0,)"
                                 R"("status":"stopped","url":"http://client-host:0/?folder=web",)"
                                 R"("lastError":null,"processId":null,"containerName":null})";
    QTest::newRow("no slug") << QByteArray(R"({"projectId":"p1","upstreamPort":8443,"status":"running"})")
                             << R"({"projectId":"p1","projectSlug":"","upstreamPort":8443,)"
                                R"("status":"running","url":"http://client-host:8443/",)"
                                R"("lastError":null,"processId":null,"containerName":null})";
    QTest::newRow("everything")
        << QByteArray(R"({"containerName":"cs-1","lastError":"boom","workspacePath":"/w","processId":42,)"
                      R"("status":"starting","upstreamPort":9000,"projectSlug":"s","projectId":"i"})")
        << R"({"projectId":"i","projectSlug":"s","upstreamPort":9000,"status":"starting",)"
           R"("url":"http://client-host:9000/?folder=s","workspacePath":"/w","lastError":"boom",)"
           R"("processId":null,"containerName":"cs-1"})";
}

void TestCodeServerController::instanceFromObject()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, json);
    ControllerRig rig;
    const CodeServerInstance instance =
        rig.controller.instanceFromJson(core::parseJsonObject(object));
    QCOMPARE(jsonText(instance.toJson()), json);
    QVERIFY(!instance.processId);
}

// Fields are assigned in reverse, yet toJson writes its fixed order, with an unset processId as
// null.
void TestCodeServerController::toJsonKeepsItsOrder()
{
    CodeServerInstance instance;
    instance.containerName = "c";
    instance.workspacePath = "/w";
    instance.lastError = "e";
    instance.url = "u";
    instance.status = "running";
    instance.upstreamPort = 1;
    instance.projectSlug = "s";
    instance.projectId = "i";
    QCOMPARE(jsonText(instance.toJson()),
             R"({"projectId":"i","projectSlug":"s","upstreamPort":1,"status":"running","url":"u",)"
             R"("workspacePath":"/w","lastError":"e","processId":null,"containerName":"c"})");
}

// Entries with a mistyped field are skipped: slug 7 and port "80" drop two of four entries and log
// two records. The listener is added after startWith, so only listInstances' records are counted.
void TestCodeServerController::listSkipsAnEntryOfTheWrongType()
{
    ControllerRig rig;
    rig.startWith(R"({"instances":[{"projectSlug":"a"},{"projectSlug":7},)"
                  R"({"projectSlug":"b","upstreamPort":"80"},{"projectSlug":"c"}]})");
    QStringList log;
    const core::LogSubscription subscription =
        core::KxLogger::addListener([&log](const core::LogRecord &record) { log << record.message; });

    const QList<CodeServerInstance> instances = rig.controller.listInstances();
    QCOMPARE(instances.size(), 2);
    QCOMPARE(instances.at(0).projectSlug, "a");
    QCOMPARE(instances.at(1).projectSlug, "c");
    QCOMPARE(log.size(), 2);
}

// The list is empty before the child starts and again after it is stopped, even though status had
// three instances.
void TestCodeServerController::listIsEmptyWithoutAChild()
{
    ControllerRig rig;
    QVERIFY(rig.controller.listInstances().isEmpty());
    rig.startWith(threeInstances);
    QCOMPARE(rig.controller.listInstances().size(), 3);
    driveOnClock(rig.clock, rig.cli.stop(), 1s);
    QVERIFY(rig.controller.listInstances().isEmpty());
}

// Each row gives the health status, whether the supervisor should be stopped with a stale list,
// and the expected POSTs.
void TestCodeServerController::stopAllLocal_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("staleWhileStopped");
    QTest::addColumn<QStringList>("posts");
    // Only running instances are stopped, in list order, each body carrying the projectId.
    QTest::newRow("two running, in order")
        << threeInstances << false
        << QStringList{R"(/projects/a/stop {"projectId":"p-a"})",
                       R"(/projects/c/stop {"projectId":"p-c"})"};
    // "starting" and a missing status count as not running, so nothing is posted.
    QTest::newRow("none running")
        << QByteArray(R"({"instances":[{"projectSlug":"a","status":"starting"},{"projectSlug":"b"}]})")
        << false << QStringList();
    // A list kept from a failed health request while the service is not running leads to no POSTs.
    QTest::newRow("stale list while not running") << threeInstances << true << QStringList();
}

void TestCodeServerController::stopAllLocal()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, staleWhileStopped);
    QFETCH(QStringList, posts);
    ControllerRig rig;
    rig.startWith(status);
    // Answers every POST under /projects/ with success.
    rig.server.routePrefix("POST", "/projects/").reply(FixtureReply::json(R"({"projectSlug":"x"})"));
    if (staleWhileStopped) {
        // A failed health request keeps the list but the service is no longer running.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.cli.isPolling(), 5000);
        rig.server.route("GET", "/health").clear().reply(FixtureReply::droppedAtOnce());
        QVERIFY(!driveOnClock(rig.clock, rig.cli.poll()));
        QCOMPARE(rig.controller.listInstances().size(), 3);
    }
    driveOnClock(rig.clock, rig.controller.stopAllLocal());
    QCOMPARE(rig.posts(), posts);
}

void TestCodeServerController::stopAllLocalEndsAtTheFirstFailure()
{
    ControllerRig rig;
    rig.startWith(threeInstances);
    // The first stop gets a 500, so stopAllLocal throws an error built from the reply body and
    // never posts c's stop.
    rig.server.routePrefix("POST", "/projects/").reply(FixtureReply::text("no", "text/plain").withStatus(500));
    try {
        driveOnClock(rig.clock, rig.controller.stopAllLocal());
        QFAIL("stopAllLocal did not fail");
    } catch (const core::Error &error) {
        QCOMPARE(error.message(), "Projektaktion wurde vom Trelvix CLI abgelehnt: no");
    }
    QCOMPARE(rig.posts(), QStringList{R"(/projects/a/stop {"projectId":"p-a"})"});
}

void TestCodeServerController::startAndStopOneProject()
{
    ControllerRig rig;
    // Starting before the supervisor runs throws a StateError instead of posting.
    try {
        driveOnClock(rig.clock, rig.controller.startLocal("p-a", "a"));
        QFAIL("start while stopped did not fail");
    } catch (const core::StateError &error) {
        QCOMPARE(error.message(), "Remote-Entwicklung zuerst starten.");
    }
    // An empty instance list still allows starting a project.
    rig.startWith(R"({"instances":[]})");
    rig.server.route("POST", "/projects/a/start")
        .reply(FixtureReply::json(R"({"projectSlug":"a","status":"starting","upstreamPort":8001})"));
    rig.server.route("POST", "/projects/a/stop").reply(FixtureReply::json(R"({"projectSlug":"a"})"));

    const CodeServerInstance started =
        driveOnClock(rig.clock, rig.controller.startLocal("p-a", "a"));
    QCOMPARE(started.status, "starting");
    // The reply has no projectId, so it falls back to the slug, as in the "defaults" row; the POST
    // still carries "p-a".
    QCOMPARE(started.projectId, "a");
    QCOMPARE(started.url, "http://client-host:8001/?folder=a");
    const CodeServerInstance stopped = driveOnClock(rig.clock, rig.controller.stopLocal("p-a", "a"));
    // The stop reply has no status, so it comes back as the default "stopped".
    QCOMPARE(stopped.status, "stopped");
    QCOMPARE(rig.posts(), QStringList({R"(/projects/a/start {"projectId":"p-a"})",
                                       R"(/projects/a/stop {"projectId":"p-a"})"}));
}

// The base folder is taken from APPDATA, then HOME, then USERPROFILE, with a fixed subfolder
// appended; with none set the path is empty.
void TestCodeServerController::sharedExtensionsFolder_data()
{
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("folder");
    QTest::newRow("APPDATA first") << "C:\\R" << "C:\\H" << "C:\\P" << "C:\\R/olmuth/code-server-extensions";
    QTest::newRow("then HOME") << "" << "/home/dev" << "C:\\P" << "/home/dev/olmuth/code-server-extensions";
    QTest::newRow("then the profile") << "" << "" << "C:\\P" << "C:\\P/olmuth/code-server-extensions";
    QTest::newRow("none: no folder at a drive's root") << "" << "" << "" << "";
}

void TestCodeServerController::sharedExtensionsFolder()
{
    QFETCH(QString, appData);
    QFETCH(QString, home);
    QFETCH(QString, profile);
    QFETCH(QString, folder);
    ControllerRig rig;
    // All three are unset first so the host's environment cannot leak into a row.
    rig.environment.unset("APPDATA");
    rig.environment.unset("USERPROFILE");
    rig.environment.unset("HOME");
    if (!appData.isEmpty())
        rig.environment.set("APPDATA", appData);
    if (!home.isEmpty())
        rig.environment.set("HOME", home);
    if (!profile.isEmpty())
        rig.environment.set("USERPROFILE", profile);
    // Called through the workspace::CodeServerControllerPort interface that the service
    // implements.
    const workspace::CodeServerControllerPort &port = rig.controller;
    QCOMPARE(port.sharedExtensionsDirectoryPath(), folder);
}

// Restoring persisted state without a running child sends no HTTP request and starts no process.
void TestCodeServerController::restoreAsksNothingWithoutAChild()
{
    ControllerRig rig;
    driveOnClock(rig.clock, rig.controller.restorePersistedState());
    QVERIFY(rig.server.requests().isEmpty());
    QVERIFY(rig.runner.calls().isEmpty());
}

// The controller emits changed exactly as often as the supervisor does during start.
void TestCodeServerController::notifiesWithTheSupervisor()
{
    ControllerRig rig;
    QSignalSpy supervisor(&rig.cli, &RemoteDevCliService::changed);
    QSignalSpy controller(&rig.controller, &CodeServerControllerService::changed);
    rig.startWith(threeInstances);
    QVERIFY(supervisor.count() > 0);
    QCOMPARE(controller.count(), supervisor.count());
}

// A GUI-less QCoreApplication provides the event loop the rig's tasks run on.
QTEST_GUILESS_MAIN(TestCodeServerController)
#include "tst_code_server_controller.moc"
