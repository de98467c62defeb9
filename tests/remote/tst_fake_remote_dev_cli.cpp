// The platform CLI's stand-in as the remote-development tests meet it: a real child on a free
// loopback port, asked over HTTP, steered by its scenario file.
#include "support/fake_remote_dev_cli_path.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#endif

using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Bound in milliseconds for process start, finish and kill waits, and also the extra slack added
// to each HTTP wait.
constexpr int kWaitMs = 10000;

// One HTTP exchange as the test sees it. status stays 0 when no HTTP status arrived, for example
// after a timeout or a refused connection.
struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;

    // A body that is not a JSON object gives an empty object, so a value lookup yields Undefined
    // instead of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Ends a child the test left running, with bounded waits.
struct Child
{
    // The process is created with the struct, so start() can configure it before it runs and
    // finish() can be called on one that never started.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    // Runs even when a QVERIFY returns early, so a failed test leaves no child behind; the kill
    // waits at most kWaitMs.
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }

    // Returns true when the child ended on its own within kWaitMs or had already ended. It never
    // kills, so a child that is still running gives false and is killed later by the destructor.
    bool finish()
    {
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(kWaitMs);
        return process->state() == QProcess::NotRunning;
    }
};

#ifndef Q_OS_WIN
// Signal 0 sends nothing and only checks the pid. Success, or any error other than ESRCH (EPERM
// for another user's process, for example), means the process is there.
bool processExists(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}
#endif

} // namespace

class TestFakeRemoteDevCli : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and gives each one a fresh temporary folder for the scenario,
    // record and projects files; the previous folder goes away when the pointer is replaced.
    void init();

    void answersHealthForTheIdsItWasStartedWith_data();
    void answersHealthForTheIdsItWasStartedWith();
    void listensOnLoopbackWhenAskedForEveryAddress();
    void standardInputEndsItOnlyWithStdioLifetime_data();
    void standardInputEndsItOnlyWithStdioLifetime();
    void healthFollowsTheScenario_data();
    void healthFollowsTheScenario();
    void statusFollowsTheScenarioWhileRunning();
    void slowHealthOutlastsAShortTimeOut();
    void actionsKeepTheInstancesAndRecordWhatWasSent();
    void refusedActionAnswersWithTheRefusalBody();
    void endsWithTheScenarioExitCode_data();
    void endsWithTheScenarioExitCode();
    void endsItselfAfterItsLifetime();
    void terminationIsRecorded_data();
    void terminationIsRecorded();
    void chattyChildWritesMegabytesAndStillAnswers();
    void codeServerChildEndsWithTheProgramUnlessItIsKilled_data();
    void codeServerChildEndsWithTheProgramUnlessItIsKilled();
    void busyPortAndMissingListenEndIt_data();
    void busyPortAndMissingListenEndIt();
    void takesThePortOnceItIsFree();
    void toolsAnswerPerScenario_data();
    void toolsAnswerPerScenario();
    void hangingToolsSayNothing();

private:
    QString recordPath() const { return m_dir->filePath(QStringLiteral("record.jsonl")); }
    QString scenarioPath() const { return m_dir->filePath(QStringLiteral("scenario.json")); }

    QProcessEnvironment environment() const;
    QStringList upArguments(const QString &listen, bool stdioLifetime = true) const;
    void start(Child &child, const QJsonObject &scenario, const QStringList &arguments,
               QStringView program = u"tq");
    // Starts `remote-dev up` on a free port and waits until it listens; the port, 0 on failure.
    quint16 startListening(Child &child, const QJsonObject &scenario = {},
                           QStringView program = u"tq");
    Answer request(quint16 port, const QString &path, const QByteArray &method = "GET",
                   const QByteArray &body = {}, int timeoutMs = kWaitMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    QNetworkAccessManager m_network;
};

void TestFakeRemoteDevCli::init()
{
    QVERIFY2(!fakeRemoteDevCliFolder().isEmpty(), "the stand-in's folder is not built");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QProcessEnvironment TestFakeRemoteDevCli::environment() const
{
    // Starts from the host environment but drops every TQ_ variable, so settings on the machine
    // running the tests cannot reach the child. answersHealthForTheIdsItWasStartedWith expects
    // exactly the five TQ_ names inserted below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("TQ_")))
            environment.remove(name);
    }
    environment.insert(QString::fromLatin1(kFakeRemoteDevRecordVariable), recordPath());
    environment.insert(QString::fromLatin1(kFakeRemoteDevScenarioVariable), scenarioPath());
    environment.insert(QStringLiteral("TQ_BACKEND_URL"), QStringLiteral("https://backend.test"));
    environment.insert(QStringLiteral("TQ_WORKSPACE_ID"), QStringLiteral("ws-1"));
    environment.insert(QStringLiteral("TQ_COMPUTER_ID"), QStringLiteral("pc-1"));
    environment.insert(QStringLiteral("TQ_WORKSPACE_AGENT_TOKEN"), QStringLiteral("agent-secret"));
    environment.insert(QStringLiteral("TQ_COMPUTER_AGENT_TOKEN"), QStringLiteral("agent-secret"));
    return environment;
}

QStringList TestFakeRemoteDevCli::upArguments(const QString &listen, bool stdioLifetime) const
{
    // --manage is always passed and --stdio-lifetime only on request. --listen and its address
    // stay last, which busyPortAndMissingListenEndIt relies on when it drops the final two
    // arguments.
    QStringList arguments{QStringLiteral("remote-dev"), QStringLiteral("up"),
                          QStringLiteral("--manage")};
    if (stdioLifetime)
        arguments << QStringLiteral("--stdio-lifetime");
    arguments << QStringLiteral("--projects-file")
              << m_dir->filePath(QStringLiteral("projects.json")) << QStringLiteral("--listen")
              << listen;
    return arguments;
}

void TestFakeRemoteDevCli::start(Child &child, const QJsonObject &scenario,
                                 const QStringList &arguments, QStringView program)
{
    // The scenario is written before the launch so the child finds it at start. A failing QVERIFY
    // here leaves only this helper, which is why startListening checks QTest::currentTestFailed
    // before going on.
    QVERIFY(writeFakeRemoteDevScenario(scenarioPath(), scenario));
    child.process->setProcessEnvironment(environment());
    child.process->start(fakeRemoteDevCliProgram(program), arguments);
    QVERIFY2(child.process->waitForStarted(kWaitMs), qPrintable(child.process->errorString()));
}

quint16 TestFakeRemoteDevCli::startListening(Child &child, const QJsonObject &scenario,
                                             QStringView program)
{
    // Port 0 lets the child pick a free port. Its first listening event is the only place the test
    // can learn which port it chose.
    start(child, scenario, upArguments(QStringLiteral("127.0.0.1:0")), program);
    if (QTest::currentTestFailed())
        return 0;
    const QList<QJsonObject> listening =
        waitForFakeRemoteDevEvents(recordPath(), u"listening", 1, 10s);
    if (listening.isEmpty())
        return 0;
    // A listening event without a port field makes toInt() return 0, the same value the callers
    // treat as failure.
    return static_cast<quint16>(listening.first().value(QLatin1String("port")).toInt());
}

Answer TestFakeRemoteDevCli::request(quint16 port, const QString &path, const QByteArray &method,
                                     const QByteArray &body, int timeoutMs)
{
    // The path argument keeps its query, so "/health?probe=1" reaches the child with the query
    // appended after the loopback host and port.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setTransferTimeout(timeoutMs);
    // The JSON content type goes only with a body, so bodiless GET requests reach the child
    // without a content-type header.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // sendCustomRequest accepts any verb; the unique_ptr deletes the reply on every return path.
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
    // The outer wait is kWaitMs longer than the transfer timeout, so Qt's own timeout normally
    // ends the reply first. Only when even this wait runs out is TimeoutError set here.
    const bool finished = QTest::qWaitFor([&] { return reply->isFinished(); }, timeoutMs + kWaitMs);
    Answer answer;
    // toInt() on an absent attribute gives 0, so a reply that received no HTTP response keeps
    // status 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = finished ? reply->error() : QNetworkReply::TimeoutError;
    answer.body = reply->readAll();
    return answer;
}

void TestFakeRemoteDevCli::answersHealthForTheIdsItWasStartedWith_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("tq") << QStringLiteral("tq");
    QTest::newRow("zv") << QStringLiteral("zv");
}

void TestFakeRemoteDevCli::answersHealthForTheIdsItWasStartedWith()
{
    QFETCH(QString, program);
    Child child;
    const quint16 port = startListening(child, {}, program);
    QVERIFY(port != 0);

    // The query must reach the child. It answers on the /health path and records the raw target,
    // query included, separately.
    const Answer health = request(port, QStringLiteral("/health?probe=1"));
    QCOMPARE(health.status, 200);
    const QJsonObject reply = health.json();
    QCOMPARE(reply.value(QLatin1String("service")).toString(),
             QStringLiteral("trelvix-cli-remote-dev"));
    QCOMPARE(reply.value(QLatin1String("workspaceId")).toString(), QStringLiteral("ws-1"));
    QCOMPARE(reply.value(QLatin1String("computerId")).toString(), QStringLiteral("pc-1"));
    QCOMPARE(reply.value(QLatin1String("tunnelConnected")), QJsonValue(true));

    // The child records exactly one start event, with its pid, its arguments exactly as passed,
    // and its environment.
    const QList<QJsonObject> starts = fakeRemoteDevEvents(recordPath(), u"start");
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().value(QLatin1String("program")).toString(), program);
    QCOMPARE(starts.first().value(QLatin1String("pid")).toInteger(), child.process->processId());
    QCOMPARE(starts.first().value(QLatin1String("arguments")).toArray(),
             QJsonArray::fromStringList(upArguments(QStringLiteral("127.0.0.1:0"))));
    const QJsonObject variables = starts.first().value(QLatin1String("environment")).toObject();
    // QJsonObject keeps its keys sorted, so this list is alphabetical. Only the five TQ_ variables
    // that environment() inserts may appear.
    QCOMPARE(
        variables.keys(),
        QStringList({QStringLiteral("TQ_BACKEND_URL"), QStringLiteral("TQ_COMPUTER_AGENT_TOKEN"),
                     QStringLiteral("TQ_COMPUTER_ID"), QStringLiteral("TQ_WORKSPACE_AGENT_TOKEN"),
                     QStringLiteral("TQ_WORKSPACE_ID")}));
    QCOMPARE(variables.value(QLatin1String("TQ_COMPUTER_ID")).toString(), QStringLiteral("pc-1"));

    const QList<QJsonObject> requests = fakeRemoteDevEvents(recordPath(), u"request");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QLatin1String("path")).toString(), QStringLiteral("/health"));
    QCOMPARE(requests.first().value(QLatin1String("target")).toString(),
             QStringLiteral("/health?probe=1"));
    // Qt sends a Host header that includes the port, so the recorded host ties the request to this
    // listener.
    QCOMPARE(
        requests.first().value(QLatin1String("headers")).toObject().value(QLatin1String("host")),
        QJsonValue(QStringLiteral("127.0.0.1:%1").arg(port)));
}

void TestFakeRemoteDevCli::listensOnLoopbackWhenAskedForEveryAddress()
{
    // Asks for every address on a port found free beforehand, because the child must report that
    // same port back.
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);
    Child child;
    start(child, {}, upArguments(QStringLiteral("0.0.0.0:%1").arg(port)));
    const QList<QJsonObject> listening = waitForFakeRemoteDevEvents(recordPath(), u"listening");
    QCOMPARE(listening.size(), 1);
    QCOMPARE(listening.first().value(QLatin1String("port")).toInt(), int(port));
    QCOMPARE(listening.first().value(QLatin1String("host")).toString(),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(listening.first().value(QLatin1String("requestedHost")).toString(),
             QStringLiteral("0.0.0.0"));
    QCOMPARE(request(port, QStringLiteral("/health")).status, 200);
}

void TestFakeRemoteDevCli::standardInputEndsItOnlyWithStdioLifetime_data()
{
    QTest::addColumn<bool>("stdioLifetime");
    QTest::addColumn<bool>("ignoreStdinClose");
    QTest::addColumn<bool>("ends");
    // Closing standard input ends the child only with --stdio-lifetime and without
    // ignoreStdinClose. In the other two rows the child records the closed input as ignored and
    // keeps serving.
    QTest::newRow("with --stdio-lifetime") << true << false << true;
    QTest::newRow("without it") << false << false << false;
    QTest::newRow("ignoring the end") << true << true << false;
}

void TestFakeRemoteDevCli::standardInputEndsItOnlyWithStdioLifetime()
{
    QFETCH(bool, stdioLifetime);
    QFETCH(bool, ignoreStdinClose);
    QFETCH(bool, ends);
    Child child;
    const QJsonObject scenario{{QStringLiteral("ignoreStdinClose"), ignoreStdinClose}};
    start(child, scenario, upArguments(QStringLiteral("127.0.0.1:0"), stdioLifetime));
    const QList<QJsonObject> listening = waitForFakeRemoteDevEvents(recordPath(), u"listening");
    QCOMPARE(listening.size(), 1);

    // Closes the child's standard input; the stdinClosed event shows that the child noticed before
    // the outcome is checked.
    child.process->closeWriteChannel();
    const QList<QJsonObject> closed = waitForFakeRemoteDevEvents(recordPath(), u"stdinClosed");
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.first().value(QLatin1String("ignored")).toBool(), !ends);
    if (ends) {
        // An orderly end is expected: normal exit, code 0, and one exit event naming stdinClosed.
        QVERIFY(child.finish());
        QCOMPARE(child.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process->exitCode(), 0);
        const QList<QJsonObject> exits = fakeRemoteDevEvents(recordPath(), u"exit");
        QCOMPARE(exits.size(), 1);
        QCOMPARE(exits.first().value(QLatin1String("reason")).toString(),
                 QStringLiteral("stdinClosed"));
    } else {
        // Still serving after its input is gone.
        const quint16 port =
            static_cast<quint16>(listening.first().value(QLatin1String("port")).toInt());
        QCOMPARE(request(port, QStringLiteral("/health")).status, 200);
        QCOMPARE(child.process->state(), QProcess::Running);
    }
}

void TestFakeRemoteDevCli::healthFollowsTheScenario_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // Undefined: the key is absent

    // Each row changes one scenario field and names the reply key to check. wrongIds reports ids
    // other than the started ones, a null computerId removes that key, and healthCode changes the
    // status while the body stays the normal one.
    QTest::newRow("wrong ids") << QJsonObject{{QStringLiteral("wrongIds"), true}} << 200
                               << QStringLiteral("computerId")
                               << QJsonValue(QStringLiteral("pc-1-elsewhere"));
    QTest::newRow("one other id") << QJsonObject{{QStringLiteral("workspaceId"),
                                                  QStringLiteral("ws-2")}}
                                  << 200 << QStringLiteral("workspaceId")
                                  << QJsonValue(QStringLiteral("ws-2"));
    QTest::newRow("absent id") << QJsonObject{{QStringLiteral("computerId"), QJsonValue::Null}}
                               << 200 << QStringLiteral("computerId")
                               << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("no tunnel") << QJsonObject{{QStringLiteral("tunnelConnected"), false}} << 200
                               << QStringLiteral("tunnelConnected") << QJsonValue(false);
    QTest::newRow("another service")
        << QJsonObject{{QStringLiteral("service"), QStringLiteral("someone-else")}} << 200
        << QStringLiteral("service") << QJsonValue(QStringLiteral("someone-else"));
    QTest::newRow("non-200") << QJsonObject{{QStringLiteral("healthCode"), 503}} << 503
                             << QStringLiteral("service")
                             << QJsonValue(QStringLiteral("trelvix-cli-remote-dev"));
}

void TestFakeRemoteDevCli::healthFollowsTheScenario()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    Child child;
    const quint16 port = startListening(child, scenario);
    QVERIFY(port != 0);

    const Answer health = request(port, QStringLiteral("/health"));
    QCOMPARE(health.status, status);
    QCOMPARE(health.json().value(key), value);
    QCOMPARE(health.json().contains(key), !value.isUndefined());
}

void TestFakeRemoteDevCli::statusFollowsTheScenarioWhileRunning()
{
    Child child;
    const quint16 port = startListening(child);
    QVERIFY(port != 0);
    // A fresh child starts with an empty instances list.
    Answer status = request(port, QStringLiteral("/status"));
    QCOMPARE(status.status, 200);
    QCOMPARE(status.json().value(QLatin1String("instances")), QJsonValue(QJsonArray()));

    // Taken from the rewritten file by the running child: a fixed list with an odd entry,
    const QJsonArray instances{QJsonObject{{QStringLiteral("projectSlug"), 42}},
                               QStringLiteral("not an object")};
    QVERIFY(writeFakeRemoteDevScenario(scenarioPath(),
                                       QJsonObject{{QStringLiteral("instances"), instances}}));
    // The reply's array equals the scenario's exactly; entries are not filtered or checked.
    status = request(port, QStringLiteral("/status"));
    QCOMPARE(status.status, 200);
    QCOMPARE(status.json().value(QLatin1String("instances")), QJsonValue(instances));

    // no list at all,
    QVERIFY(writeFakeRemoteDevScenario(
        scenarioPath(), QJsonObject{{QStringLiteral("instances"), QJsonValue::Null}}));
    // A null instances value removes the key from the reply instead of sending null.
    status = request(port, QStringLiteral("/status"));
    QCOMPARE(status.status, 200);
    QVERIFY(!status.json().contains(QLatin1String("instances")));

    // another status, and a body that is no JSON.
    QVERIFY(writeFakeRemoteDevScenario(
        scenarioPath(), QJsonObject{{QStringLiteral("statusCode"), 500},
                                    {QStringLiteral("statusBody"), QStringLiteral("kaputt")}}));
    // statusCode and statusBody replace both the HTTP status and the whole body. The raw bytes are
    // compared because json() would turn this body into an empty object.
    status = request(port, QStringLiteral("/status"));
    QCOMPARE(status.status, 500);
    QCOMPARE(status.body, QByteArray("kaputt"));
}

void TestFakeRemoteDevCli::slowHealthOutlastsAShortTimeOut()
{
    Child child;
    // The health reply is held back for 3000 ms.
    const quint16 port = startListening(child, {{QStringLiteral("healthDelayMs"), 3000}});
    QVERIFY(port != 0);
    // A 200 ms transfer timeout aborts the reply long before the 3000 ms delay ends. Either error
    // is accepted, since the abort may be reported as a cancellation or as a timeout.
    const Answer impatient = request(port, QStringLiteral("/health"), "GET", {}, 200);
    QVERIFY2(impatient.error == QNetworkReply::OperationCanceledError ||
                 impatient.error == QNetworkReply::TimeoutError,
             qPrintable(QString::number(impatient.error)));
    // The slow child still answers a second request given the full default timeout, with the usual
    // ids.
    const Answer patient = request(port, QStringLiteral("/health"));
    QCOMPARE(patient.status, 200);
    QCOMPARE(patient.json().value(QLatin1String("computerId")).toString(), QStringLiteral("pc-1"));
}

void TestFakeRemoteDevCli::actionsKeepTheInstancesAndRecordWhatWasSent()
{
    Child child;
    const quint16 port = startListening(child);
    QVERIFY(port != 0);
    // Raw JSON body; request() adds the JSON content type because it is not empty.
    const QByteArray sent = R"({"projectId":"p-1"})";

    // The slug is percent-encoded, %20 for a space and %2F for a slash, so a b/c travels as one
    // path segment and comes back decoded in the reply.
    Answer started = request(port, QStringLiteral("/projects/a%20b%2Fc/start"), "POST", sent);
    QCOMPARE(started.status, 200);
    QCOMPARE(started.json().value(QLatin1String("projectSlug")).toString(),
             QStringLiteral("a b/c"));
    QCOMPARE(started.json().value(QLatin1String("projectId")).toString(), QStringLiteral("p-1"));
    QCOMPARE(started.json().value(QLatin1String("status")).toString(), QStringLiteral("running"));
    // The child chooses the upstream port; the test requires only that it is positive.
    QVERIFY(started.json().value(QLatin1String("upstreamPort")).toInt() > 0);

    QJsonArray listed =
        request(port, QStringLiteral("/status")).json().value(QLatin1String("instances")).toArray();
    QCOMPARE(listed.size(), 1);
    // The status list holds exactly the object that start returned.
    QCOMPARE(listed.first().toObject(), started.json());

    const Answer stopped = request(port, QStringLiteral("/projects/a%20b%2Fc/stop"), "POST", sent);
    QCOMPARE(stopped.status, 200);
    QCOMPARE(stopped.json().value(QLatin1String("status")).toString(), QStringLiteral("stopped"));
    listed =
        request(port, QStringLiteral("/status")).json().value(QLatin1String("instances")).toArray();
    // Stopping keeps the instance and changes only its status.
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().toObject().value(QLatin1String("status")).toString(),
             QStringLiteral("stopped"));

    // An unknown action gets 404 but is still recorded as an action request, which makes three
    // actions in the check below.
    QCOMPARE(request(port, QStringLiteral("/projects/a/restart"), "POST", sent).status, 404);

    QList<QJsonObject> actions;
    const QList<QJsonObject> requests = fakeRemoteDevEvents(recordPath(), u"request");
    // Only project action requests carry an action field, so this filter leaves out the /status
    // and other requests.
    for (const QJsonObject &event : requests) {
        if (event.contains(QLatin1String("action")))
            actions.append(event);
    }
    QCOMPARE(actions.size(), 3);
    // The first action keeps the raw path while slug holds the decoded form. body is the parsed
    // JSON, rawBody the exact bytes sent, and header names are recorded in lower case.
    const QJsonObject first = actions.first();
    QCOMPARE(first.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(first.value(QLatin1String("path")).toString(),
             QStringLiteral("/projects/a%20b%2Fc/start"));
    QCOMPARE(first.value(QLatin1String("slug")).toString(), QStringLiteral("a b/c"));
    QCOMPARE(first.value(QLatin1String("action")).toString(), QStringLiteral("start"));
    QCOMPARE(first.value(QLatin1String("contentType")).toString(),
             QStringLiteral("application/json"));
    QCOMPARE(first.value(QLatin1String("body")).toObject(),
             QJsonObject({{QStringLiteral("projectId"), QStringLiteral("p-1")}}));
    QCOMPARE(first.value(QLatin1String("rawBody")).toString(), QString::fromUtf8(sent));
    QCOMPARE(first.value(QLatin1String("headers"))
                 .toObject()
                 .value(QLatin1String("content-type"))
                 .toString(),
             QStringLiteral("application/json"));
}

void TestFakeRemoteDevCli::refusedActionAnswersWithTheRefusalBody()
{
    Child child;
    // actionCode and actionBody make the action answer with that status and a plain-text body.
    const quint16 port = startListening(
        child, {{QStringLiteral("actionCode"), 409},
                {QStringLiteral("actionBody"), QStringLiteral("Projekt ist gesperrt")}});
    QVERIFY(port != 0);
    const Answer refused =
        request(port, QStringLiteral("/projects/web/start"), "POST", R"({"projectId":"p-1"})");
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.body, QByteArray("Projekt ist gesperrt"));
    // A refused start leaves no instance behind.
    QCOMPARE(request(port, QStringLiteral("/status")).json().value(QLatin1String("instances")),
             QJsonValue(QJsonArray()));
}

void TestFakeRemoteDevCli::endsWithTheScenarioExitCode_data()
{
    QTest::addColumn<int>("exitAfterMs");
    QTest::addColumn<bool>("listened");
    // exitAfterMs 0 ends the child before it listens, while 200 ms lets it record listening first.
    // Both rows end with the scenario's code 7 and reason scenario.
    QTest::newRow("at once") << 0 << false;
    QTest::newRow("after listening") << 200 << true;
}

void TestFakeRemoteDevCli::endsWithTheScenarioExitCode()
{
    QFETCH(int, exitAfterMs);
    QFETCH(bool, listened);
    Child child;
    start(child, {{QStringLiteral("exitCode"), 7}, {QStringLiteral("exitAfterMs"), exitAfterMs}},
          upArguments(QStringLiteral("127.0.0.1:0")));
    // Nothing closes the input or sends a signal, so only the scenario can end the child within
    // kWaitMs.
    QVERIFY(child.finish());
    QCOMPARE(child.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process->exitCode(), 7);
    QCOMPARE(fakeRemoteDevEvents(recordPath(), u"start").size(), 1);
    QCOMPARE(fakeRemoteDevEvents(recordPath(), u"listening").size(), listened ? 1 : 0);
    const QList<QJsonObject> exits = fakeRemoteDevEvents(recordPath(), u"exit");
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().value(QLatin1String("reason")).toString(), QStringLiteral("scenario"));
    QCOMPARE(exits.first().value(QLatin1String("code")).toInt(), 7);
}

void TestFakeRemoteDevCli::endsItselfAfterItsLifetime()
{
    Child child;
    // With standard input and SIGTERM both ignored, only maxLifetimeMs can end the child. The
    // input is closed below to show that this alone does not end it.
    start(child,
          {{QStringLiteral("ignoreStdinClose"), true},
           {QStringLiteral("ignoreSigterm"), true},
           {QStringLiteral("maxLifetimeMs"), 300}},
          upArguments(QStringLiteral("127.0.0.1:0")));
    child.process->closeWriteChannel();
    QVERIFY(child.finish());
    // After 300 ms the child ends with code 124 and an exit event naming lifetime.
    QCOMPARE(child.process->exitCode(), 124);
    const QList<QJsonObject> exits = fakeRemoteDevEvents(recordPath(), u"exit");
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().value(QLatin1String("reason")).toString(), QStringLiteral("lifetime"));
}

void TestFakeRemoteDevCli::terminationIsRecorded_data()
{
    QTest::addColumn<bool>("ignoreSigterm");
    QTest::newRow("ends by the signal") << false;
    QTest::newRow("ignores it") << true;
}

void TestFakeRemoteDevCli::terminationIsRecorded()
{
#ifdef Q_OS_WIN
    QSKIP("termination by signal is a Posix matter");
#else
    QFETCH(bool, ignoreSigterm);
    Child child;
    const quint16 port = startListening(child, {{QStringLiteral("ignoreSigterm"), ignoreSigterm}});
    QVERIFY(port != 0);

    // On Unix QProcess::terminate sends SIGTERM, and the child records a sigterm event whether or
    // not it ignores the signal.
    child.process->terminate();
    const QList<QJsonObject> terms = waitForFakeRemoteDevEvents(recordPath(), u"sigterm");
    QCOMPARE(terms.size(), 1);
    QCOMPARE(terms.first().value(QLatin1String("ignored")).toBool(), ignoreSigterm);
    if (ignoreSigterm) {
        // A child that ignores the signal keeps answering. SIGKILL then ends it without any chance
        // to record an exit event.
        QCOMPARE(request(port, QStringLiteral("/health")).status, 200);
        QCOMPARE(child.process->state(), QProcess::Running);
        child.process->kill();
        QVERIFY(child.finish());
        QVERIFY(fakeRemoteDevEvents(recordPath(), u"exit").isEmpty());
    } else {
        QVERIFY(child.finish());
        // Ended by the signal, the child counts as a crash exit for QProcess, yet its record still
        // holds an exit event naming sigterm.
        QCOMPARE(child.process->exitStatus(), QProcess::CrashExit);
        const QList<QJsonObject> exits = fakeRemoteDevEvents(recordPath(), u"exit");
        QCOMPARE(exits.size(), 1);
        QCOMPARE(exits.first().value(QLatin1String("reason")).toString(),
                 QStringLiteral("sigterm"));
    }
#endif
}

void TestFakeRemoteDevCli::chattyChildWritesMegabytesAndStillAnswers()
{
    // 3 MiB, that is 3145728 bytes, is written on stdout and on stderr at start, and again for
    // every request because of outputEveryRequest.
    constexpr qint64 kBytes = 3 * 1024 * 1024;
    // Declared before the child, whose end may still deliver output to them.
    qint64 out = 0;
    qint64 err = 0;
    Child child;
    // Draining both channels as data arrives keeps the pipes from filling up; a child blocked on a
    // full pipe could not answer requests.
    connect(child.process.get(), &QProcess::readyReadStandardOutput, this,
            [&] { out += child.process->readAllStandardOutput().size(); });
    connect(child.process.get(), &QProcess::readyReadStandardError, this,
            [&] { err += child.process->readAllStandardError().size(); });
    const quint16 port = startListening(child, {{QStringLiteral("stdoutBytes"), kBytes},
                                                {QStringLiteral("stderrBytes"), kBytes},
                                                {QStringLiteral("outputEveryRequest"), true}});
    QVERIFY(port != 0);
    // At start, each channel delivers exactly kBytes.
    QTRY_COMPARE_WITH_TIMEOUT(out, kBytes, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(err, kBytes, kWaitMs);

    QCOMPARE(request(port, QStringLiteral("/health")).status, 200);
    // One request adds another kBytes to each channel, for 6291456 bytes per channel in total.
    QTRY_COMPARE_WITH_TIMEOUT(out, 2 * kBytes, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(err, 2 * kBytes, kWaitMs);
}

void TestFakeRemoteDevCli::codeServerChildEndsWithTheProgramUnlessItIsKilled_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("input closed") << false;
    QTest::newRow("killed") << true;
}

void TestFakeRemoteDevCli::codeServerChildEndsWithTheProgramUnlessItIsKilled()
{
#ifdef Q_OS_WIN
    QSKIP("process ids are checked with Posix calls");
#else
    QFETCH(bool, killed);
    Child child;
    // spawnChild makes the child start a process of its own and report it in a codeServer event.
    // The 60 s lifetime keeps the child from ending by itself during the test.
    const quint16 port = startListening(
        child, {{QStringLiteral("spawnChild"), true}, {QStringLiteral("maxLifetimeMs"), 60000}});
    QVERIFY(port != 0);
    const QList<QJsonObject> spawned = waitForFakeRemoteDevEvents(recordPath(), u"codeServer");
    QCOMPARE(spawned.size(), 1);
    const qint64 pid = spawned.first().value(QLatin1String("codeServerPid")).toInteger();
    QVERIFY(pid > 0);
    QVERIFY(processExists(pid));

    // Closing standard input ends the child normally, while kill() ends it with SIGKILL.
    if (killed)
        child.process->kill();
    else
        child.process->closeWriteChannel();
    QVERIFY(child.finish());
    if (killed) {
        // Left behind, as by the real tool: only ending the whole tree reaches it.
        QVERIFY(processExists(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Within kWaitMs the spawned process must be gone: on its own after a normal end, or through
    // the SIGKILL above after a kill.
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), kWaitMs);
#endif
}

void TestFakeRemoteDevCli::busyPortAndMissingListenEndIt_data()
{
    QTest::addColumn<bool>("busyPort");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // A busy port with no retry ends the child with code 98 and a listenFailed event. Without
    // --listen it ends with code 2, reason usage, and never tries to listen.
    QTest::newRow("busy port") << true << 98 << QStringLiteral("listenFailed");
    QTest::newRow("no --listen") << false << 2 << QStringLiteral("usage");
}

void TestFakeRemoteDevCli::busyPortAndMissingListenEndIt()
{
    QFETCH(bool, busyPort);
    QFETCH(int, code);
    QFETCH(QString, reason);
    // Holds a loopback port for the whole test, so the child's bind on it fails.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    QStringList arguments = upArguments(QStringLiteral("127.0.0.1:%1").arg(holder.serverPort()));
    if (!busyPort)
        arguments = arguments.mid(0, arguments.size() - 2);
    Child child;
    // listenRetryMs 0 makes a failed bind final at once.
    start(child, {{QStringLiteral("listenRetryMs"), 0}}, arguments);
    QVERIFY(child.finish());
    QCOMPARE(child.process->exitCode(), code);
    const QList<QJsonObject> exits = fakeRemoteDevEvents(recordPath(), u"exit");
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().value(QLatin1String("reason")).toString(), reason);
    QCOMPARE(fakeRemoteDevEvents(recordPath(), u"listenFailed").size(), busyPort ? 1 : 0);
}

void TestFakeRemoteDevCli::takesThePortOnceItIsFree()
{
    // Kept on the heap so the port can be released mid-test with reset().
    auto holder = std::make_unique<QTcpServer>();
    QVERIFY(holder->listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder->serverPort();
    Child child;
    // Unlike the busy-port row's 0, a nonzero retry setting lets the child keep trying while the
    // port is held; the test waits for its listenRetrying event before freeing the port.
    start(child, {{QStringLiteral("listenRetryMs"), 60000}},
          upArguments(QStringLiteral("127.0.0.1:%1").arg(port)));
    QCOMPARE(waitForFakeRemoteDevEvents(recordPath(), u"listenRetrying").size(), 1);
    // Closes the holder's socket; the child then binds the same port and records that it is
    // listening on it.
    holder.reset();
    const QList<QJsonObject> listening = waitForFakeRemoteDevEvents(recordPath(), u"listening");
    QCOMPARE(listening.size(), 1);
    QCOMPARE(listening.first().value(QLatin1String("port")).toInt(), int(port));
    QCOMPARE(request(port, QStringLiteral("/health")).status, 200);
}

void TestFakeRemoteDevCli::toolsAnswerPerScenario_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<QJsonValue>("available"); // Undefined: not a JSON object
    // Without a tools entry the child gives the default answer, codeServerAvailable true with exit
    // code 0. garbage and notObject print something that is not a JSON object, and fail prints
    // available true but exits with code 1.
    QTest::newRow("default") << QString() << 0 << QJsonValue(true);
    QTest::newRow("true") << QStringLiteral("true") << 0 << QJsonValue(true);
    QTest::newRow("false") << QStringLiteral("false") << 0 << QJsonValue(false);
    QTest::newRow("garbage") << QStringLiteral("garbage") << 0 << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("not an object")
        << QStringLiteral("notObject") << 0 << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("fail") << QStringLiteral("fail") << 1 << QJsonValue(true);
}

void TestFakeRemoteDevCli::toolsAnswerPerScenario()
{
    QFETCH(QString, mode);
    QFETCH(int, code);
    QFETCH(QJsonValue, available);
    QJsonObject scenario;
    if (!mode.isEmpty())
        scenario.insert(QStringLiteral("tools"), mode);
    Child child;
    // tools runs once and exits instead of listening, so no port or HTTP is involved; it is
    // started under the program name zv.
    const QStringList arguments{QStringLiteral("remote-dev"), QStringLiteral("tools"),
                                QStringLiteral("--json")};
    start(child, scenario, arguments, u"zv");
    QVERIFY(child.finish());
    QCOMPARE(child.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process->exitCode(), code);
    // Standard output is read only after the child has ended. fromJson gives a null document for
    // output that is not JSON, and isObject() reports false for it.
    const QJsonDocument reply = QJsonDocument::fromJson(child.process->readAllStandardOutput());
    QCOMPARE(reply.isObject(), !available.isUndefined());
    if (reply.isObject())
        QCOMPARE(reply.object().value(QLatin1String("codeServerAvailable")), available);

    const QList<QJsonObject> tools = fakeRemoteDevEvents(recordPath(), u"tools");
    QCOMPARE(tools.size(), 1);
    // The tools event records the arguments exactly as passed.
    QCOMPARE(tools.first().value(QLatin1String("arguments")).toArray(),
             QJsonArray::fromStringList(arguments));
}

void TestFakeRemoteDevCli::hangingToolsSayNothing()
{
    Child child;
    // hang keeps the child from finishing or writing anything.
    start(child, {{QStringLiteral("tools"), QStringLiteral("hang")}},
          {QStringLiteral("remote-dev"), QStringLiteral("tools"), QStringLiteral("--json")});
    // The tools event shows the child got that far, so the 300 ms of silence that follows is the
    // hang itself and not a slow start.
    QVERIFY(!waitForFakeRemoteDevEvents(recordPath(), u"tools").isEmpty());
    QVERIFY(!child.process->waitForFinished(300));
    QCOMPARE(child.process->state(), QProcess::Running);
    // The Child destructor kills the hung process when the test ends.
    QVERIFY(child.process->readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestFakeRemoteDevCli)
#include "tst_fake_remote_dev_cli.moc"
