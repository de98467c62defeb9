/*
 * Tests the toast plug-in end to end over a private D-Bus session bus. main starts dbus-daemon
 * before QApplication exists. A FakeNotificationService, registered under the freedesktop
 * notifications name, records Notify and CloseNotification calls and emits the service's signals
 * on demand. Toasts travel from core::PlatformNotifications through PluginNativeToastBackend and
 * the engine messenger to the plug-in inside the fake application's engine. Before each test, init
 * registers a fresh service object, collects warnings, creates a ManualClock and re-registers the
 * plug-in; cleanup undoes this. m_log collects the tap and closed callbacks, and other slots test
 * the request and toast XML parsers directly.
 */
#include "engine_test_support.h"
#include "toast_plugin.h"
#include "toast_plugin_internal.h"

#include "app/engine/engine_channel.h"
#include "app/engine/plugin_native_toast_backend.h"
#include "core/logging/kx_logger.h"
#include "core/notifications/notification_foreground.h"
#include "core/notifications/platform_notifications.h"
#include "core/platform/environment.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// A session bus of the test's own, started before the application object so that everything in
// the process that reaches for the session bus finds this one. Its configuration has no service
// directories, so no real notification service can ever be started on it.
class PrivateSessionBus final
{
public:
    // Creates a temporary folder, writes a session bus configuration that listens there, forks
    // dbus-daemon with its stdout on a pipe, and takes the first printed line as the bus address.
    // Any failing step returns early with the address left empty, which initTestCase turns into a
    // skip.
    PrivateSessionBus()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
        char folder[] = "/tmp/quorrel-toast-bus-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string config = m_folder + "/bus.conf";
        const std::string text =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
            m_folder +
            "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
        if (FILE *file = std::fopen(config.c_str(), "w")) {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        } else {
            return;
        }
        int out[2];
        if (pipe(out) != 0)
            return;
        const std::string configArgument = "--config-file=" + config;
        // The child points stdout at the pipe's write end and closes both original descriptors
        // before exec. _exit(127) ends a failed exec without running the parent's destructors.
        m_pid = fork();
        if (m_pid == 0) {
            // The daemon ends with the test, even when the test dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork",
                   "--print-address", static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent closes its write end, so read() returns 0 once the daemon exits without
        // printing. The wait then ends early instead of running the full ten seconds.
        close(out[1]);
        if (m_pid < 0) {
            close(out[0]);
            return;
        }
        // The daemon prints its address once it listens; give it ten seconds at most.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls in 200 ms steps so the deadline is checked regularly. A poll timeout or an
        // interruption just loops again.
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{out[0], POLLIN, 0};
            if (poll(&ready, 1, 200) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            line.append(buffer, size_t(got));
        }
        close(out[0]);
        const auto end = line.find('\n');
        if (end == std::string::npos)
            return;
        m_address = line.substr(0, end);
        // Overwrites the variable before any Qt D-Bus code runs. This is why main builds the bus
        // before QApplication.
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }

    ~PrivateSessionBus()
    {
        // Reaps the daemon after SIGTERM so it does not linger as a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty())
            std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    QString address() const { return QString::fromStdString(m_address); }

private:
    pid_t m_pid = -1;
    std::string m_folder;
    std::string m_address;
};

// What the desktop's notification service would be: records the calls, answers with ids, and
// emits the service's signals when the test says so.
class FakeNotificationService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    // By default the service offers actions and a plain body. Tests replace the list before
    // setUpNotifications.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    bool refuseNotify = false;
    bool holdNotify = false;
    int capabilityQueries = 0;
    QList<Notification> notified;
    QList<uint> closeRequests;

    // Answers the Notify calls held back so far.
    void releaseHeldNotifications()
    {
        // Takes the held list, leaving it empty, and sends each stored reply on the connection its
        // call came from.
        for (const auto &[bus, reply] : std::exchange(m_held, {}))
            bus.send(reply);
    }

    void invokeAction(uint id, const QString &key) { emit ActionInvoked(id, key); }
    void close(uint id, uint reason) { emit NotificationClosed(id, reason); }

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return capabilities;
    }

    // The id is the replaced id when one is given. Otherwise it is the next counter value,
    // starting at 1: the first Notify gets 1, the next gets 2, and a call replacing 1 gets 1
    // again. Every call is recorded, held or not.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        if (refuseNotify) {
            // After an error reply, Qt does not send the slot's return value, so the 0 never
            // reaches the caller.
            sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too many notifications"));
            return 0;
        }
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        notified << Notification{appName, replacesId, appIcon,       summary, body,
                                 actions, hints,      expireTimeout, id};
        if (holdNotify) {
            // With a delayed reply, Qt sends nothing on return. The prepared reply carrying the id
            // waits in m_held until releaseHeldNotifications.
            setDelayedReply(true);
            m_held.emplace_back(connection(), message().createReply(id));
        }
        return id;
    }

    void CloseNotification(uint id)
    {
        closeRequests << id;
        // Reason 3 is what the "closed by a call" row uses.
        emit NotificationClosed(id, 3);
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    uint m_lastId = 0;
    std::vector<std::pair<QDBusConnection, QDBusMessage>> m_held;
};

// Reports the platform notification as never in the foreground. Every notification setup in these
// tests installs it.
class BackgroundOnly final : public core::NotificationForeground
{
public:
    bool platformNotificationInForeground() const override { return false; }
};

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

// Anything that is not a JSON object gives an empty object. Callers read "ok" with toBool(true),
// so a missing member counts as success and cannot make a refusal check pass.
QJsonObject replyOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

class ToastPluginTest : public QObject
{
    Q_OBJECT
public:
    // Receives the private bus's address from main; an empty address means the bus could not
    // start.
    explicit ToastPluginTest(QString busAddress)
        : m_busAddress(std::move(busAddress))
    {}

private slots:
    void initTestCase()
    {
        if (m_busAddress.isEmpty())
            QSKIP("dbus-daemon could not start a private session bus");
        // A separately named connection plays the service side, apart from the connections the
        // program makes itself.
        m_serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("fake-notifications")));
        QVERIFY(m_serviceBus->isConnected());
        // One controller running the fake application serves the whole run. Its messenger and the
        // plug-in's registrar are looked up once here.
        m_controller = test::startFakeApp();
        QVERIFY(m_controller);
        m_appMessenger = test::fakeAppState()->messenger;
        QVERIFY(m_appMessenger);
        m_registrar = qe_engine_get_plugin_registrar(
            qe_view_controller_get_engine(m_controller.get()), "toast_plugin");
        QVERIFY(m_registrar);
    }

    void cleanupTestCase()
    {
        // Notifications go first, before the service's bus connection is torn down.
        m_notifications.reset();
        if (m_serviceBus) {
            m_serviceBus->unregisterObject(servicePath);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        }
    }

    void init()
    {
        // A fresh service object per test starts with zeroed counters, empty recordings and
        // default capabilities.
        m_service = std::make_unique<FakeNotificationService>();
        QVERIFY(m_serviceBus->registerObject(servicePath, m_service.get(),
                                             QDBusConnection::ExportAllSlots |
                                                 QDBusConnection::ExportAllSignals));
        QVERIFY(m_serviceBus->registerService(serviceName));
        m_log.clear();
        m_warnings.clear();
        // Keeps only records at Warning level or above. The subscription is cancelled again in
        // cleanup.
        m_logSubscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
            if (record.level >= core::LogLevel::Warning)
                m_warnings << record.message;
        });
        m_clock = std::make_unique<test::ManualClock>();
        // Every test starts with a plug-in that has not been initialised yet.
        ToastPluginRegisterWithRegistrar(m_registrar);
    }

    void cleanup()
    {
        m_notifications.reset();
        m_logSubscription.cancel();
        m_serviceBus->unregisterObject(servicePath);
        m_serviceBus->unregisterService(serviceName);
        m_service.reset();
    }

    // The title contains <, > and &. Only with the body-markup capability is the body sent
    // escaped, with quotes left as they are; without it the text goes as written.
    void notifyCarriesTheToast_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString title = QStringLiteral("Docker <Desktop> & \"friends\"");
        QTest::newRow("plain body") << QStringList{QStringLiteral("actions")} << title;
        QTest::newRow("markup body")
            << QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")}
            << QStringLiteral("Docker &lt;Desktop&gt; &amp; \"friends\"");
    }

    void notifyCarriesTheToast()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        m_service->capabilities = capabilities;
        QVERIFY(setUpNotifications());
        // setUpNotifications queries the capabilities exactly once.
        QCOMPARE(m_service->capabilityQueries, 1);

        show(QStringLiteral("Queued to start:"), QStringLiteral("Docker <Desktop> & \"friends\""));

        // Notify arrives over D-Bus asynchronously, so QTRY_COMPARE spins the event loop until it
        // shows up or times out.
        QTRY_COMPARE(m_service->notified.size(), 1);
        const FakeNotificationService::Notification &shown = m_service->notified.first();
        // The message becomes the summary, and the title becomes the body. The one action pairs
        // the key "default" with the application name as its label. An expire timeout of -1 leaves
        // the duration to the server.
        QCOMPARE(shown.appName, QStringLiteral("Trelvix Quorrel"));
        QCOMPARE(shown.replacesId, 0u);
        QCOMPARE(shown.appIcon, QString());
        QCOMPARE(shown.summary, QStringLiteral("Queued to start:"));
        QCOMPARE(shown.body, body);
        QCOMPARE(shown.actions,
                 (QStringList{QStringLiteral("default"), QStringLiteral("Trelvix Quorrel")}));
        QCOMPARE(shown.expireTimeout, -1);
        // A natively shown toast creates no window toast but counts as one pending native toast.
        QVERIFY(m_notifications->controller().toasts().isEmpty());
        QTRY_COMPARE(m_notifications->pendingNativeToastCount(), 1);
        QVERIFY(m_log.isEmpty());
    }

    void actionInvokedActivatesTheToast()
    {
        QVERIFY(setUpNotifications());
        show(QStringLiteral("Added to queue:"), QStringLiteral("Git"));
        QTRY_COMPARE(m_service->notified.size(), 1);
        QTRY_COMPARE(m_notifications->pendingNativeToastCount(), 1);
        const uint id = m_service->notified.first().id;

        // ActionInvoked followed by a close with reason 2 gives first "tap", then "closed".
        m_service->invokeAction(id, QStringLiteral("default"));
        // The service closes a clicked notification as dismissed by the user.
        m_service->close(id, 2);

        QTRY_COMPARE(m_log, (QStringList{QStringLiteral("tap"), QStringLiteral("closed")}));
        // Running the clock past the 400 ms grace period and waiting briefly shows that no second
        // "closed" follows.
        m_clock->advance(1s);
        QTest::qWait(50);
        QCOMPARE(m_log, (QStringList{QStringLiteral("tap"), QStringLiteral("closed")}));
        QCOMPARE(m_notifications->pendingNativeToastCount(), 0);
    }

    void otherActionsAndOtherIdsAreIgnored()
    {
        QVERIFY(setUpNotifications());
        show(QStringLiteral("Added to queue:"), QStringLiteral("Git"));
        QTRY_COMPARE(m_service->notified.size(), 1);
        QTRY_COMPARE(m_notifications->pendingNativeToastCount(), 1);
        const uint id = m_service->notified.first().id;
        // An unknown action key and events for ids the plug-in never received change nothing. Only
        // the close of the test's own id logs.
        m_service->invokeAction(id, QStringLiteral("snooze"));
        m_service->invokeAction(id + 100, QStringLiteral("default"));
        m_service->close(id + 100, 1);
        // A closing of our own toast is the marker that everything before it arrived.
        m_service->close(id, 1);
        QTRY_COMPARE(m_log, QStringList{QStringLiteral("closed")});
    }

    void notificationClosedCarriesTheReason_data()
    {
        QTest::addColumn<uint>("reason");
        QTest::addColumn<bool>("afterGrace");
        // Only a dismissal by the user waits for the grace timer; every other reason reports the
        // close at once.
        QTest::newRow("expired") << 1u << false;
        QTest::newRow("dismissed by the user") << 2u << true;
        QTest::newRow("closed by a call") << 3u << false;
        QTest::newRow("undefined") << 4u << false;
    }

    void notificationClosedCarriesTheReason()
    {
        QFETCH(uint, reason);
        QFETCH(bool, afterGrace);
        QVERIFY(setUpNotifications());
        show(QStringLiteral("Installation failed:"), QStringLiteral("Node.js"));
        QTRY_COMPARE(m_service->notified.size(), 1);
        QTRY_COMPARE(m_notifications->pendingNativeToastCount(), 1);

        m_service->close(m_service->notified.first().id, reason);

        if (afterGrace) {
            // The user's dismissal waits for an activation that may still come.
            QTRY_COMPARE(m_clock->activeTimerCount(), 1);
            // At 399 ms nothing has happened; one more millisecond reaches exactly 400 ms and
            // fires the "closed" callback.
            m_clock->advance(399ms);
            QVERIFY(m_log.isEmpty());
            m_clock->advance(1ms);
        }
        QTRY_COMPARE(m_log, QStringList{QStringLiteral("closed")});
        QCOMPARE(m_notifications->pendingNativeToastCount(), 0);
    }

    void dismissAllClosesTheShownNotifications()
    {
        QVERIFY(setUpNotifications());
        show(QStringLiteral("Added to queue:"), QStringLiteral("Git"));
        show(QStringLiteral("Added to queue:"), QStringLiteral("Node.js"));
        QTRY_COMPARE(m_service->notified.size(), 2);
        QTRY_COMPARE(m_notifications->pendingNativeToastCount(), 2);

        // dismissAll runs both "closed" callbacks synchronously, which is why no QTRY is used. The
        // CloseNotification calls reach the service later, in no fixed order, so the ids are
        // sorted before comparing.
        m_notifications->dismissAll();

        QCOMPARE(m_log, (QStringList{QStringLiteral("closed"), QStringLiteral("closed")}));
        QTRY_COMPARE(m_service->closeRequests.size(), 2);
        QList<uint> requested = m_service->closeRequests;
        std::sort(requested.begin(), requested.end());
        QCOMPARE(requested, (QList<uint>{m_service->notified[0].id, m_service->notified[1].id}));
        QTest::qWait(50);
        // The service's own close signals, with reason 3, do not add further "closed" entries.
        QCOMPARE(m_log.size(), 2);
        QVERIFY(m_warnings.isEmpty());
    }

    void clearWhileTheServiceIsShowingClosesThatToastToo()
    {
        QVERIFY(setUpNotifications());
        // Notify is recorded, but its reply carrying the id is held back, so dismissAll runs while
        // the plug-in has no id yet.
        m_service->holdNotify = true;
        show(QStringLiteral("Added to queue:"), QStringLiteral("Git"));
        QTRY_COMPARE(m_service->notified.size(), 1);

        m_notifications->dismissAll();
        QCOMPARE(m_log, QStringList{QStringLiteral("closed")});
        // Once a later request is answered, the clear has been handled by the plug-in.
        const app::EngineChannel channel(m_appMessenger);
        QCOMPARE(replyOf(test::runTask(channel.send(QStringLiteral(TOAST_PLUGIN_CHANNEL),
                                                    R"({"method":"clear"})")))
                     .value(QLatin1String("ok"))
                     .toBool(),
                 true);
        // Even after the barrier, no close has been requested, since the id is still unknown.
        QVERIFY(m_service->closeRequests.isEmpty());

        m_service->releaseHeldNotifications();
        // Once the held reply arrives, the plug-in closes that id without calling the closed
        // callback a second time.
        QTRY_COMPARE(m_service->closeRequests, QList<uint>{m_service->notified.first().id});
        QCOMPARE(m_log, QStringList{QStringLiteral("closed")});
        QVERIFY(m_notifications->controller().toasts().isEmpty());
    }

    void refusedNotifyFallsBackToTheWindow()
    {
        QVERIFY(setUpNotifications());
        // A D-Bus error from Notify leads to a window toast carrying the title. The error text is
        // logged as a warning.
        m_service->refuseNotify = true;
        show(QStringLiteral("Added to queue:"), QStringLiteral("Git"));
        QTRY_COMPARE(m_notifications->controller().toasts().size(), 1);
        QCOMPARE(m_notifications->controller().toasts().first()->title(), QStringLiteral("Git"));
        QCOMPARE(m_notifications->pendingNativeToastCount(), 0);
        QCOMPARE(m_warnings, QStringList{QStringLiteral("[notifications] Native Benachrichtigung "
                                                        "fehlgeschlagen: too many notifications")});
    }

    void sameTagAndGroupReplaceTheShownToast()
    {
        // Drives the backend without PlatformNotifications. The same tag and group replace the
        // shown notification, while a different group starts a new one.
        app::PluginNativeToastBackend backend(m_appMessenger);
        QVERIFY(test::runTask(backend.initialize({})));
        const QString first = QStringLiteral(
            "<toast launch=\"toast-a\"><visual><binding><text>one</text><text>1</text></binding>"
            "</visual></toast>");
        const QString second = QStringLiteral(
            "<toast launch=\"toast-a\"><visual><binding><text>two</text><text>2</text></binding>"
            "</visual></toast>");
        QVERIFY(test::runTask(backend.show(first, QStringLiteral("toast-a"), QStringLiteral("g"))));
        QVERIFY(
            test::runTask(backend.show(second, QStringLiteral("toast-a"), QStringLiteral("g"))));
        QVERIFY(test::runTask(backend.show(first, QStringLiteral("toast-a"), QStringLiteral("h"))));

        QCOMPARE(m_service->notified.size(), 3);
        QCOMPARE(m_service->notified[0].replacesId, 0u);
        QCOMPARE(m_service->notified[1].replacesId, m_service->notified[0].id);
        // The summary is the first text element of the replacing document.
        QCOMPARE(m_service->notified[1].summary, QStringLiteral("two"));
        QCOMPARE(m_service->notified[2].replacesId, 0u);
    }

    void withoutAServiceThePluginSaysNo()
    {
        // With the service name gone, setup still ends successfully, but native toasts are
        // unavailable. Show then falls back to a window toast synchronously.
        m_serviceBus->unregisterService(serviceName);
        m_notifications = std::make_unique<core::PlatformNotifications>(*m_clock, m_environment);
        m_notifications->setForeground(std::make_unique<BackgroundOnly>());
        QVERIFY(test::runTask(m_notifications->setupNative(
            std::make_unique<app::PluginNativeToastBackend>(m_appMessenger))));
        QVERIFY(!m_notifications->nativeToastsAvailable());
        // The plug-in's own refusal is no warning of the program.
        QVERIFY(m_warnings.isEmpty());
        show(QStringLiteral("Added to queue:"), QStringLiteral("Git"));
        QCOMPARE(m_notifications->controller().toasts().size(), 1);
    }

    void withoutABusThePluginSaysNo()
    {
        // A connection to a socket that does not exist. The initialize callback is not called
        // synchronously; it comes later, through the event loop, with false.
        engine::toast::FreedesktopToasts toasts(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/quorrel-bus"), QStringLiteral("no-bus")));
        std::optional<bool> answer;
        toasts.initialize({}, [&](bool ok, const QString &) { answer = ok; });
        QVERIFY(!answer);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

    // Each row's request is refused over the channel with the given error, and no Notify reaches
    // the service. The first row relies on init having re-registered the plug-in uninitialised.
    void channelRequestsThatCannotWork_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("error");
        QTest::newRow("show before initialize")
            << QByteArray(R"({"method":"show","xml":"<toast/>","tag":"t","group":"g"})")
            << "not initialised";
        QTest::newRow("unknown method")
            << QByteArray(R"({"method":"explode"})") << "unknown method";
        QTest::newRow("no JSON") << QByteArray("show") << "request is no JSON object";
        QTest::newRow("JSON array") << QByteArray(R"(["show"])") << "request is no JSON object";
        QTest::newRow("tag too long")
            << showRequest(QString(65, QLatin1Char('t')), QStringLiteral("g"))
            << "tag longer than 64 characters";
        QTest::newRow("group too long")
            << showRequest(QStringLiteral("t"), QString(65, QLatin1Char('g')))
            << "group longer than 64 characters";
    }

    void parsesChannelRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("error");
        using Method = engine::toast::ToastRequest::Method;
        const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");
        // Lengths are counted in UTF-16 units. 64 single-unit characters pass and 65 fail.
        // Characters of two units each pass at 32 (64 units) and fail at 33 (66 units).
        const auto times = [](const QString &text, int count) { return text.repeated(count); };
        QTest::newRow("initialize") << QByteArray(R"({"method":"initialize","displayName":"Q"})")
                                    << int(Method::Initialize) << QString();
        QTest::newRow("clear") << QByteArray(R"({"method":"clear"})") << int(Method::Clear)
                               << QString();
        QTest::newRow("show, 64 letters") << showRequest(QString(64, QLatin1Char('t')),
                                                         QString(64, QLatin1Char('g')))
                                          << int(Method::Show) << QString();
        QTest::newRow("show, 64 umlauts") << showRequest(times(QStringLiteral("\u00e4"), 64),
                                                         QStringLiteral("g"))
                                          << int(Method::Show) << QString();
        QTest::newRow("show, 32 characters of two units")
            << showRequest(times(clef, 32), times(clef, 32)) << int(Method::Show) << QString();
        QTest::newRow("tag of 65 umlauts") << showRequest(times(QStringLiteral("\u00e4"), 65),
                                                          QStringLiteral("g"))
                                           << -1 << "tag longer than 64 characters";
        QTest::newRow("group of 33 characters of two units")
            << showRequest(QStringLiteral("t"), times(clef, 33)) << -1
            << "group longer than 64 characters";
        QTest::newRow("method not a string") << QByteArray(R"({"method":1})") << -1
                                             << "unknown method";
        QTest::newRow("no method") << QByteArray(R"({"tag":"t"})") << -1 << "unknown method";
        QTest::newRow("method in capitals") << QByteArray(R"({"method":"SHOW"})") << -1
                                            << "unknown method";
        QTest::newRow("empty") << QByteArray() << -1 << "request is no JSON object";
    }

    void parsesChannelRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, method);
        QFETCH(QString, error);
        // Builds the view with an explicit size, so the empty row yields an empty view.
        const engine::toast::ParsedToastRequest parsed = engine::toast::parseToastRequest(
            std::string_view(request.constData(), size_t(request.size())));
        QCOMPARE(QString::fromStdString(parsed.error), error);
        QCOMPARE(parsed.request.has_value(), method >= 0);
        if (parsed.request)
            QCOMPARE(int(parsed.request->method), method);
    }

    void showRequestCarriesItsFields()
    {
        const engine::toast::ParsedToastRequest parsed = engine::toast::parseToastRequest(
            R"({"method":"show","xml":"<toast/>","tag":"t\u00e4","group":7})");
        QVERIFY(parsed.request);
        QCOMPARE(parsed.request->xml, std::string("<toast/>"));
        QCOMPARE(parsed.request->tag, std::string("t\xc3\xa4"));
        // A field that is no string counts as empty, as before.
        QCOMPARE(parsed.request->group, std::string());
    }

    void channelRequestsThatCannotWork()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, error);
        const app::EngineChannel channel(m_appMessenger);
        const QJsonObject reply =
            replyOf(test::runTask(channel.send(QStringLiteral(TOAST_PLUGIN_CHANNEL), request)));
        QCOMPARE(reply.value(QLatin1String("ok")).toBool(true), false);
        QCOMPARE(reply.value(QLatin1String("error")).toString(), error);
        QVERIFY(m_service->notified.isEmpty());
    }

    void notAToastDocumentIsRefused()
    {
        const app::EngineChannel channel(m_appMessenger);
        const QString name = QStringLiteral(TOAST_PLUGIN_CHANNEL);
        // initialize succeeds without a displayName. Afterwards, XML whose tags do not match is
        // refused as not a toast document.
        QCOMPARE(replyOf(test::runTask(channel.send(name, R"({"method":"initialize"})")))
                     .value(QLatin1String("ok"))
                     .toBool(),
                 true);
        const QJsonObject reply = replyOf(test::runTask(
            channel.send(name, R"({"method":"show","xml":"<toast><text>x</visual>"})")));
        QCOMPARE(reply.value(QLatin1String("ok")).toBool(true), false);
        QCOMPARE(reply.value(QLatin1String("error")).toString(),
                 QStringLiteral("not a toast document"));
        QVERIFY(m_service->notified.isEmpty());
    }

    void parsesTheToastDocument()
    {
        engine::toast::ToastContent content;
        // Entities are decoded, launch comes from the toast attribute, and the first two text
        // elements become the two lines. A document without a toast root is refused.
        QVERIFY(engine::toast::parseToastXml(
            QStringLiteral("<toast duration=\"short\" launch=\"toast-3\"><visual><binding "
                           "template=\"ToastGeneric\"><text>a &amp; &lt;b&gt;</text><text>"
                           "&quot;c&quot;</text></binding></visual></toast>"),
            &content));
        QCOMPARE(content.launch, QStringLiteral("toast-3"));
        QCOMPARE(content.firstLine, QStringLiteral("a & <b>"));
        QCOMPARE(content.secondLine, QStringLiteral("\"c\""));
        QVERIFY(!engine::toast::parseToastXml(QStringLiteral("<visual/>"), &content));
    }

private:
    static QByteArray showRequest(const QString &tag, const QString &group)
    {
        // Compact JSON for a show request, used to test the tag and group length limits.
        return QJsonDocument(QJsonObject{{QStringLiteral("method"), QStringLiteral("show")},
                                         {QStringLiteral("xml"), QStringLiteral("<toast/>")},
                                         {QStringLiteral("tag"), tag},
                                         {QStringLiteral("group"), group}})
            .toJson(QJsonDocument::Compact);
    }

    bool setUpNotifications()
    {
        // Both the result of setupNative and the availability of native toasts must hold for a
        // test to go on.
        m_notifications = std::make_unique<core::PlatformNotifications>(*m_clock, m_environment);
        m_notifications->setForeground(std::make_unique<BackgroundOnly>());
        const bool ended = test::runTask(m_notifications->setupNative(
            std::make_unique<app::PluginNativeToastBackend>(m_appMessenger)));
        return ended && m_notifications->nativeToastsAvailable();
    }

    void show(const QString &message, const QString &title)
    {
        // The tap callback appends "tap" and the close callback appends "closed" to m_log, so
        // tests compare callback order through one list.
        m_notifications->show({message, title, [this] { m_log << QStringLiteral("tap"); },
                               [this] { m_log << QStringLiteral("closed"); }});
    }

    QString m_busAddress;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    std::unique_ptr<FakeNotificationService> m_service;
    test::ControllerPtr m_controller;
    QeMessenger *m_appMessenger = nullptr;
    QePluginRegistrar *m_registrar = nullptr;
    std::unique_ptr<test::ManualClock> m_clock;
    core::MemoryEnvironment m_environment;
    std::unique_ptr<core::PlatformNotifications> m_notifications;
    QStringList m_log;
    QStringList m_warnings;
    core::LogSubscription m_logSubscription;
};

int main(int argc, char **argv)
{
    // The bus is built before QApplication so that the session bus address is set before any Qt
    // D-Bus use. It is destroyed last, after the test object and the application.
    const PrivateSessionBus bus;
    QApplication application(argc, argv);
    ToastPluginTest test(bus.address());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toast_plugin.moc"
