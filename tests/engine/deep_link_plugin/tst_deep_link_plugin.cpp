/*
 * Tests the deep link plug-in on Unix from several sides. It checks how the app link is found
 * among launch arguments, and how LinkRelay answers channel requests and holds links until the
 * application listens. It also checks how HandOverServer, on a local socket for the user alone,
 * takes the links that later starts of the program pass to the running one. Later starts run as
 * the hand-over child process, and each test points XDG_RUNTIME_DIR at a temporary folder of its
 * own. Further tests run the scheme registration script under a private home, and the last test
 * carries links from the host's hand-over call through a fake engine into PlatformDeepLinkService.
 */
#include "deep_link_plugin.h"
#include "deep_link_plugin_internal.h"
#include "engine_test_support.h"

#include "app/deep_links/channel_deep_link_source.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using namespace quorrel;
using namespace quorrel::engine::deep_links;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// The three links use both schemes and three kinds of request, and their project ids tell the
// deliveries apart.
constexpr auto startLinkText = "trelvix://open-project?projectId=p-start";
constexpr auto laterLinkText = "olmuth://open-with?projectId=p-later&tool=cursor&remote=1";
constexpr auto lastLinkText = "trelvix://install-tools?projectId=p-last&organizationSlug=acme";

// Text that isn't a JSON object gives an empty object.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A compact channel request that names only a method.
QByteArray request(const char *method)
{
    return QJsonDocument(QJsonObject{{"method", QLatin1String(method)}})
        .toJson(QJsonDocument::Compact);
}

// A user runtime folder of the test's own, so nothing meets the user's real program.
class RuntimeFolder final
{
public:
    // Set in the constructor, before any server or child starts, so handOverSocketPath and the
    // child both resolve inside the temporary folder. The variable is not restored afterwards.
    RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_folder.path().toLocal8Bit()); }
    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString socketPath() const { return handOverSocketPath(); }

private:
    QTemporaryDir m_folder;
};

// A later start of the program (the hand-over child) with these launch arguments.
core::ProcessResult startLater(const QStringList &arguments)
{
    core::QProcessRunner runner;
    // The child gets the current XDG_RUNTIME_DIR, so it looks for the socket in the test's folder.
    core::ProcessCommand command{
        .program = QStringLiteral(HANDOVER_CHILD_PATH),
        .arguments = arguments,
        .environment = {{QStringLiteral("XDG_RUNTIME_DIR"),
                         qEnvironmentVariable("XDG_RUNTIME_DIR")}},
        .timeout = 60s,
    };
    // The 90-second wait leaves room beyond the process's own 60-second timeout.
    return runTask(runner.run(std::move(command)), 90s);
}

// A socket file that nobody listens on, as a program that crashed leaves it.
bool leaveStaleSocket(const QString &path)
{
    // Binding a Unix socket creates its file. Closing the socket without listening leaves a file
    // that refuses connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Copies the path without its terminator, because the zero-initialised address already ends in
    // zeros, provided the path is shorter than sun_path.
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    // True only if bind succeeded and the file is still there after close.
    return bound && QFile::exists(path);
}

struct RecordedLinks
{
    QList<core::PlatformAppDeepLink> links;
    // The handler captures this, so the RecordedLinks object must outlive the service that calls
    // it.
    core::PlatformDeepLinkService::LinkHandler handler()
    {
        return [this](core::PlatformAppDeepLink link) -> QCoro::Task<> {
            links.append(std::move(link));
            co_return;
        };
    }
};

// Runs the scheme registration script as a user would, in a home folder of the test's own.
core::ProcessResult registerSchemes(const QString &home, const QStringList &arguments)
{
    core::QProcessRunner runner;
    // bash is found on the test's own PATH. The script itself gets HOME, XDG_DATA_HOME and PATH
    // inside the given home, so it finds the tools in home/bin first.
    core::ProcessCommand command{
        .program = QStandardPaths::findExecutable(QStringLiteral("bash")),
        .arguments =
            QStringList{QStringLiteral(QUORREL_SOURCE_DIR "/scripts/register-url-schemes")} +
            arguments,
        .environment = {{QStringLiteral("HOME"), home},
                        {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data")},
                        {QStringLiteral("PATH"), home + QStringLiteral("/bin:/usr/bin:/bin")}},
        .timeout = 60s,
    };
    return runTask(runner.run(std::move(command)), 90s);
}

bool writeProgram(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    // Adds owner execute permission so the file can run as a program; returns false if the open or
    // the permission change fails.
    return file.setPermissions(file.permissions() | QFile::ExeOwner);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DeepLinkPluginTest : public QObject
{
    Q_OBJECT
private slots:
    void findsTheStartLinkInTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link"); // null: none

        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("only options") << QStringList{"--workspace-mode"} << QString();
        QTest::newRow("after an option")
            << QStringList{"--workspace-mode", "trelvix://open-project?projectId=1"}
            << "trelvix://open-project?projectId=1";
        // The first app link in argument order wins, and the scheme may be followed by a colon
        // alone, without slashes.
        QTest::newRow("first of two")
            << QStringList{"olmuth:install-tools?projectId=2", "trelvix://open-project?projectId=1"}
            << "olmuth:install-tools?projectId=2";
        QTest::newRow("scheme in capitals") << QStringList{"TRELVIX://x"} << "TRELVIX://x";
        // Only case is ignored in the scheme: a longer or shorter name, or a bare name without a
        // colon, doesn't count.
        QTest::newRow("other schemes")
            << QStringList{"https://example.test", "trelvixx://x", "xolmuth:y", "trelvix"}
            << QString();
    }

    void findsTheStartLinkInTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        const std::optional<QString> found = firstAppLink(arguments);
        QCOMPARE(found.has_value(), !link.isNull());
        if (found)
            QCOMPARE(*found, link);
    }

    void relayAnswersAndKeepsLinksUntilListened()
    {
        QList<QByteArray> events;
        LinkRelay relay(QString::fromLatin1(startLinkText),
                        [&events](const QByteArray &event) { events.append(event); });

        const QJsonObject initial = parsed(relay.answer(request("getInitialLink")));
        QCOMPARE(initial.value("link").toString(), QString::fromLatin1(startLinkText));
        // Asking again gives the same answer, because the start link isn't used up.
        QCOMPARE(parsed(relay.answer(request("getInitialLink"))), initial);

        relay.deliver(QString::fromLatin1(laterLinkText));
        relay.deliver(QString::fromLatin1(lastLinkText));
        // Links delivered before listen are held, not sent.
        QVERIFY(events.isEmpty());

        // Listening sends the held links in the order they arrived.
        QCOMPARE(parsed(relay.answer(request("listen"))).value("listening").toBool(), true);
        QCOMPARE(events.size(), 2);
        QCOMPARE(parsed(events.at(0)).value("event").toString(), QStringLiteral("link"));
        QCOMPARE(parsed(events.at(0)).value("link").toString(), QString::fromLatin1(laterLinkText));
        QCOMPARE(parsed(events.at(1)).value("link").toString(), QString::fromLatin1(lastLinkText));

        // Once the relay is listening, each new link is sent at once.
        relay.deliver(QString::fromLatin1(startLinkText));
        QCOMPARE(events.size(), 3);
        relay.answer(request("listen"));
        QCOMPARE(events.size(), 3); // nothing is sent twice
    }

    void relayWithoutStartLinkAndUnknownRequests()
    {
        int events = 0;
        // With no start link the answer still has the link key, with a null value.
        LinkRelay relay(std::nullopt, [&events](const QByteArray &) { ++events; });
        const QJsonObject initial = parsed(relay.answer(request("getInitialLink")));
        QVERIFY(initial.contains("link"));
        QVERIFY(initial.value("link").isNull());
        QCOMPARE(parsed(relay.answer(request("openEverything"))).value("error").toString(),
                 QStringLiteral("unknown method"));
        // Text that isn't JSON gets the same error as an unknown method.
        QCOMPARE(parsed(relay.answer("not json")).value("error").toString(),
                 QStringLiteral("unknown method"));
        QVERIFY(!relay.isListening());
        QCOMPARE(events, 0);
    }

    void laterStartHandsItsLinkToTheFirst()
    {
        RuntimeFolder runtime;
        QVERIFY(runtime.isValid());
        HandOverServer first;
        QVERIFY(first.listen(runtime.socketPath()));
        QSignalSpy received(&first, &HandOverServer::linkReceived);

        const core::ProcessResult later =
            startLater({QStringLiteral("--workspace-mode"), QString::fromLatin1(laterLinkText)});
        // Exit code 0 means the child received the server's confirmation.
        QCOMPARE(later.outcome, core::ProcessOutcome::Exited);
        QCOMPARE(later.exitCode, qint64(0));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QString::fromLatin1(laterLinkText));

        // The first program goes on taking links.
        QCOMPARE(startLater({QString::fromLatin1(lastLinkText)}).exitCode, qint64(0));
        QCOMPARE(received.count(), 2);
        QCOMPARE(received.at(1).at(0).toString(), QString::fromLatin1(lastLinkText));
    }

    void laterStartWithoutLinkStartsNormally()
    {
        RuntimeFolder runtime;
        HandOverServer first;
        QVERIFY(first.listen(runtime.socketPath()));
        QSignalSpy received(&first, &HandOverServer::linkReceived);

        // A start without an app link, or with a link of another scheme, reports no hand-over, and
        // the server receives nothing.
        QCOMPARE(startLater({}).exitCode, qint64(3));
        QCOMPARE(startLater({QStringLiteral("https://example.test/")}).exitCode, qint64(3));
        QCOMPARE(received.count(), 0);
    }

    void withoutFirstProgramNothingIsHandedOver()
    {
        RuntimeFolder runtime;
        QCOMPARE(startLater({QString::fromLatin1(laterLinkText)}).exitCode, qint64(3));
        // A socket file with nobody listening must count as no first program.
        QVERIFY(leaveStaleSocket(runtime.socketPath()));
        QCOMPARE(startLater({QString::fromLatin1(laterLinkText)}).exitCode, qint64(3));
    }

    void staleSocketIsTakenOver()
    {
        RuntimeFolder runtime;
        // The server must take over the path of a stale socket rather than fail because the file
        // already exists.
        QVERIFY(leaveStaleSocket(runtime.socketPath()));
        HandOverServer first;
        QVERIFY(first.listen(runtime.socketPath()));
        QSignalSpy received(&first, &HandOverServer::linkReceived);
        QCOMPARE(startLater({QString::fromLatin1(laterLinkText)}).exitCode, qint64(0));
        QCOMPARE(received.count(), 1);
    }

    void secondServerLeavesTheFirstAlone()
    {
        RuntimeFolder runtime;
        HandOverServer first;
        QVERIFY(first.listen(runtime.socketPath()));
        QSignalSpy receivedByFirst(&first, &HandOverServer::linkReceived);
        {
            HandOverServer second;
            // While the first server runs, a second one must fail to listen. Its destruction at
            // the end of this scope must leave the first server's socket working.
            QVERIFY(!second.listen(runtime.socketPath()));
            QVERIFY(!second.isListening());
        }
        QCOMPARE(startLater({QString::fromLatin1(laterLinkText)}).exitCode, qint64(0));
        QCOMPARE(receivedByFirst.count(), 1);
    }

    void socketIsOnlyForTheUser()
    {
        RuntimeFolder runtime;
        HandOverServer first;
        QVERIFY(first.listen(runtime.socketPath()));
        const QFile::Permissions permissions = QFile::permissions(runtime.socketPath());
        QVERIFY(permissions & QFile::WriteOwner);
        // Group and other users may not write to the socket, so they can't hand links to this
        // program.
        QVERIFY(!(permissions & (QFile::WriteGroup | QFile::WriteOther)));
    }

    void serverTakesOnlyLinksOfTheSchemes()
    {
        RuntimeFolder runtime;
        HandOverServer first;
        QVERIFY(first.listen(runtime.socketPath()));
        QSignalSpy received(&first, &HandOverServer::linkReceived);

        QLocalSocket client;
        client.connectToServer(runtime.socketPath());
        QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
        // A link travels as one line. For a link of another scheme the server answers the line
        // with no and then closes the connection.
        client.write("https://example.test/\n");
        QTRY_VERIFY(client.canReadLine());
        QCOMPARE(client.readLine(), QByteArray("no\n"));
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(received.count(), 0);
    }

    void firstProgramThatNeverConfirmsIsNotTrusted()
    {
        RuntimeFolder runtime;
        QLocalServer silent;
        QVERIFY(silent.listen(runtime.socketPath()));
        QList<QLocalSocket *> held;
        // The server accepts connections but never answers, so the child must give up by itself.
        connect(&silent, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket *socket = silent.nextPendingConnection())
                held << socket; // reads nothing, answers nothing
        });
        QCOMPARE(startLater({QString::fromLatin1(laterLinkText)}).exitCode, qint64(3));
        // A single connection shows that the child tried once and didn't retry.
        QCOMPARE(held.size(), 1);
    }

    void registrationScriptInstallsTheDesktopEntry()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
        // Stand-ins for the desktop's tools, which write down how they were called.
        QVERIFY(writeProgram(home.filePath(QStringLiteral("bin/xdg-mime")),
                             "#!/bin/sh\necho \"$@\" >> \"$HOME/xdg-mime.log\"\n"));
        QVERIFY(writeProgram(home.filePath(QStringLiteral("bin/update-desktop-database")),
                             "#!/bin/sh\necho \"$@\" >> \"$HOME/database.log\"\n"));
        // The folder name holds a space, a dollar sign and a percent sign, to test how the script
        // quotes the Exec line.
        const QString folder = home.filePath(QStringLiteral("Programme/Trelvix $Q 100%"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/trelvix_quorrel");
        QVERIFY(writeProgram(program, "#!/bin/sh\n"));

        const core::ProcessResult result = registerSchemes(home.path(), {program});
        QCOMPARE(result.exitCode, qint64(0));
        const QString applications = home.filePath(QStringLiteral("data/applications"));
        const QStringList entry =
            QString::fromUtf8(readAll(applications + QStringLiteral("/trelvix-quorrel.desktop")))
                .split(QLatin1Char('\n'));
        QCOMPARE(entry.value(0), QStringLiteral("[Desktop Entry]"));
        const QString canonicalFolder = QDir(folder).canonicalPath();
        // Expected Exec line: the canonical program path in double quotes, with two backslashes
        // before each dollar sign and each percent sign doubled, followed by %u.
        QVERIFY(entry.contains(QStringLiteral("Exec=\"") +
                               QString(canonicalFolder)
                                   .replace(QStringLiteral("$"), QStringLiteral("\\\\$"))
                                   .replace(QStringLiteral("%"), QStringLiteral("%%")) +
                               QStringLiteral("/trelvix_quorrel\" %u")));
        QVERIFY(entry.contains(
            QStringLiteral("MimeType=x-scheme-handler/trelvix;x-scheme-handler/olmuth;")));
        // The script makes the entry the default handler of both schemes, in this order.
        QCOMPARE(readAll(home.filePath(QStringLiteral("xdg-mime.log"))),
                 QByteArray("default trelvix-quorrel.desktop x-scheme-handler/trelvix\n"
                            "default trelvix-quorrel.desktop x-scheme-handler/olmuth\n"));
        // update-desktop-database is called once, with the applications folder.
        QCOMPARE(readAll(home.filePath(QStringLiteral("database.log"))),
                 applications.toUtf8() + '\n');
    }

    void registrationScriptNeedsAProgram()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const core::ProcessResult result = registerSchemes(
            home.path(), {home.filePath(QStringLiteral("missing/trelvix_quorrel"))});
        // A missing program makes the script exit with 1 before it creates the applications
        // folder.
        QCOMPARE(result.exitCode, qint64(1));
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("data/applications"))));
    }

    void sourceWithoutEngineHasNothing()
    {
        // Without a messenger the source has no start link, and listening emits nothing.
        app::ChannelDeepLinkSource source(nullptr);
        QSignalSpy links(&source, &core::DeepLinkSource::linkReceived);
        QCOMPARE(runTask(source.startLink()), std::optional<QString>());
        source.listen();
        // Runs the event loop for a short while so that a late emission would be caught.
        test::processEventsFor(20ms);
        QCOMPARE(links.count(), 0);
    }

    void sourceWithoutPluginHasNoStartLink()
    {
        test::ControllerPtr controller = test::startFakeApp();
        QVERIFY(controller);
        // No deep link plug-in is registered with the fake engine, so the source's request brings
        // back no start link.
        app::ChannelDeepLinkSource source(test::fakeAppState()->messenger);
        QCOMPARE(runTask(source.startLink()), std::optional<QString>());
    }

    // The whole way: the host's hand-over call, the plug-in in a real engine, the application's
    // source and the deep-link service, and later starts as real child processes.
    void linksReachTheApplicationThroughTheEngine()
    {
        RuntimeFolder runtime;
        QVERIFY(runtime.isValid());
        // The first start: nobody to hand over to, so its link becomes the start link.
        const QByteArray startArgument(startLinkText);
        const char *const arguments[] = {"--workspace-mode", startArgument.constData()};
        // False also means the host would go on to create the engine, as on a real first start.
        QVERIFY(!DeepLinkPluginHandOverToRunningInstance(2, arguments));

        test::ControllerPtr controller = test::startFakeApp();
        QVERIFY(controller);
        QeEngine *engine = qe_view_controller_get_engine(controller.get());
        QePluginRegistrar *registrar = qe_engine_get_plugin_registrar(engine, "deep_link_plugin");
        DeepLinkPluginRegisterWithRegistrar(registrar);
        // Registering again replaces the first registration, socket included.
        DeepLinkPluginRegisterWithRegistrar(registrar);

        // A later start before the application listens: the link waits in the plug-in.
        QCOMPARE(startLater({QString::fromLatin1(laterLinkText)}).exitCode, qint64(0));

        app::ChannelDeepLinkSource source(test::fakeAppState()->messenger);
        core::PlatformDeepLinkService service(source);
        RecordedLinks recorded;
        service.setLinkHandler(recorded.handler());
        QVERIFY(runTask(service.initialize()));
        QCOMPARE(recorded.links.size(), 1); // the start link, during initialize
        QCOMPARE(recorded.links.at(0).projectId, QStringLiteral("p-start"));
        QCOMPARE(recorded.links.at(0).kind, core::PlatformDeepLinkKind::openProject);

        // The later link held in the plug-in arrives only after listening starts, through the
        // event loop, hence the waiting comparison.
        QTRY_COMPARE(recorded.links.size(), 2);
        QCOMPARE(recorded.links.at(1).projectId, QStringLiteral("p-later"));
        QCOMPARE(recorded.links.at(1).tool, std::optional<QString>(QStringLiteral("cursor")));
        QVERIFY(recorded.links.at(1).remote);
        // The pending link is the latest one delivered.
        QCOMPARE(service.pendingLink()->projectId, QStringLiteral("p-later"));

        // A later start while the application listens.
        QCOMPARE(startLater({QString::fromLatin1(lastLinkText)}).exitCode, qint64(0));
        QTRY_COMPARE(recorded.links.size(), 3);
        QCOMPARE(recorded.links.at(2).kind, core::PlatformDeepLinkKind::installTools);
        // consumePendingLink returns the latest link, here the one with the organization slug.
        QCOMPARE(service.consumePendingLink()->organizationSlug,
                 std::optional<QString>(QStringLiteral("acme")));

        // A link of the schemes that asks for nothing known is handed over and then dropped.
        QCOMPARE(startLater({QStringLiteral("trelvix://settings")}).exitCode, qint64(0));
        QCOMPARE(startLater({QString::fromLatin1(startLinkText)}).exitCode, qint64(0));
        // Four links, not five: the settings link was dropped, so the fourth link is the repeated
        // start link.
        QTRY_COMPARE(recorded.links.size(), 4);
        QCOMPARE(recorded.links.at(3).projectId, QStringLiteral("p-start"));
        QCOMPARE(service.pendingLink()->projectId, QStringLiteral("p-start"));
    }
};

QTEST_MAIN(DeepLinkPluginTest)
#include "tst_deep_link_plugin.moc"
