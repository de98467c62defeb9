/*
 * Tests how platform notifications are routed between the in-app toast list and a native toast
 * backend, using a manual clock, an in-memory environment and a foreground flag the test can flip.
 * Each test gets fresh objects from init. FakeToastBackend records every call into a BackendScript
 * owned by the test, can be scripted to throw or to take clock time, and keeps the activation and
 * dismissal handlers so tests can fire native events by hand. CallbackLog builds requests whose
 * callbacks append "tap name@ms" or "closed name@ms", so the expected lists pin both order and
 * timing. Native setup runs through setUpNative, and the test then calls show and dismiss directly
 * and checks the result at once.
 */
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/notifications/native_toast_backend.h"
#include "core/notifications/notification_foreground.h"
#include "core/notifications/platform_notifications.h"
#include "core/notifications/platform_toast.h"
#include "core/notifications/toast_xml.h"
#include "core/platform/environment.h"
#include "core/service_registry.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorrel::core;
using quorrel::test::ManualClock;
using namespace std::chrono_literals;

namespace {

// What the fake backend was asked and what it answers; owned by the test, so it outlives the
// backend that the notifications own.
struct BackendScript
{
    // One recorded call of show, with the arguments exactly as the backend received them.
    struct Shown
    {
        QString xml;
        QString tag;
        QString group;
    };

    // Knobs the test sets before setup or show: the value initialize returns, whether initialize,
    // show or clear throws, and how long show waits on the manual clock.
    bool initializeAnswer = true;
    bool initializeThrows = false;
    bool showThrows = false;
    // A non-zero value keeps show suspended until the test advances the clock by at least this
    // much.
    std::chrono::milliseconds showTakes{0};
    bool clearThrows = false;

    // Records of what the backend was asked; initialized and clears also count attempts that then
    // threw.
    QList<NativeToastIdentity> initialized;
    QList<Shown> shown;
    int clears = 0;
    // Empty until setEventHandlers runs, so a test can check whether setup installed handlers and
    // can call them to simulate system events.
    NativeToastBackend::ActivationHandler onActivated;
    NativeToastBackend::DismissalHandler onDismissed;
};

class FakeToastBackend final : public NativeToastBackend
{
public:
    // Holds references only, so the script and the clock must outlive every backend created from
    // them.
    FakeToastBackend(BackendScript &script, ManualClock &clock)
        : m_script(script)
        , m_clock(clock)
    {}

    QCoro::Task<bool> initialize(NativeToastIdentity identity) override
    {
        // Recorded before the throw, so a failed initialize still counts as one call.
        m_script.initialized << identity;
        if (m_script.initializeThrows)
            throw NetworkError(QStringLiteral("toast channel closed"));
        co_return m_script.initializeAnswer;
    }

    QCoro::Task<> show(QString xml, QString tag, QString group) override
    {
        m_script.shown << BackendScript::Shown{xml, tag, group};
        // The throw below comes only after this sleep, so a failure can arrive after the toast was
        // already dismissed.
        if (m_script.showTakes > 0ms)
            co_await m_clock.sleep(m_script.showTakes);
        if (m_script.showThrows)
            throw Error(QStringLiteral("toast refused"));
    }

    QCoro::Task<> clear() override
    {
        // Counted before the throw, so a failing clear still shows up in clears.
        ++m_script.clears;
        if (m_script.clearThrows)
            throw Error(QStringLiteral("clear refused"));
        co_return;
    }

    void setEventHandlers(ActivationHandler onActivated, DismissalHandler onDismissed) override
    {
        m_script.onActivated = std::move(onActivated);
        m_script.onDismissed = std::move(onDismissed);
    }

private:
    BackendScript &m_script;
    ManualClock &m_clock;
};

// Reads the test's bool by reference, so flipping m_inForeground after setup changes where the
// next show goes.
class SwitchableForeground final : public NotificationForeground
{
public:
    explicit SwitchableForeground(bool &inForeground)
        : m_inForeground(inForeground)
    {}
    bool platformNotificationInForeground() const override { return m_inForeground; }

private:
    bool &m_inForeground;
};

// Every callback of the toasts of one test, in the order they ran, with the clock's time.
class CallbackLog
{
public:
    // The start time is taken once here; init creates the log before any clock advance, so "@0"
    // means no time had passed.
    explicit CallbackLog(ManualClock &clock)
        : m_clock(clock)
        , m_start(clock.now())
    {}

    // The second field is the name, which titlesOf later reads back as the toast title; both
    // callbacks capture this, so the log must outlive the request.
    PlatformNotificationRequest request(const QString &name)
    {
        return {QStringLiteral("Added to queue:"), name,
                [this, name] { record(QStringLiteral("tap ") + name); },
                [this, name] { record(QStringLiteral("closed ") + name); }};
    }

    const QStringList &entries() const { return m_entries; }
    int count(const QString &entry) const { return int(m_entries.count(entry)); }

private:
    void record(const QString &what)
    {
        // An entry looks like "closed Git@400": the callback kind, the name and the milliseconds
        // since the log was created.
        m_entries << what + QLatin1Char('@') + QString::number(m_start.msecsTo(m_clock.now()));
    }

    ManualClock &m_clock;
    QDateTime m_start;
    QStringList m_entries;
};

// Ids of the in-app toasts in the controller's order, which the tests show to be newest first.
QStringList idsOf(const PlatformToastController &controller)
{
    QStringList ids;
    for (const PlatformToastPtr &toast : controller.toasts())
        ids << toast->id();
    return ids;
}

QStringList titlesOf(const PlatformToastController &controller)
{
    QStringList titles;
    for (const PlatformToastPtr &toast : controller.toasts())
        titles << toast->title();
    return titles;
}

// Parses the number after the "toast-" prefix, so "toast-7" gives 7; a non-numeric rest gives 0.
int idNumber(const QString &id)
{
    return id.mid(QStringLiteral("toast-").size()).toInt();
}

} // namespace

class PlatformNotificationsTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        m_environment = std::make_unique<MemoryEnvironment>();
        m_script = std::make_unique<BackendScript>();
        m_log = std::make_unique<CallbackLog>(*m_clock);
        m_warnings.clear();
        // Collects messages at Warning level or above, so tests can compare the exact warnings a
        // scenario produced.
        m_logSubscription = KxLogger::addListener([this](const LogRecord &record) {
            if (record.level >= LogLevel::Warning)
                m_warnings << record.message;
        });
        m_inForeground = true;
        // The foreground is set right after construction, so every test starts with the program in
        // the foreground.
        m_notifications = std::make_unique<PlatformNotifications>(*m_clock, *m_environment);
        m_notifications->setForeground(std::make_unique<SwitchableForeground>(m_inForeground));
    }

    void cleanup()
    {
        // The notifications are destroyed while the log listener is still attached; the remaining
        // members are replaced by the next init.
        m_notifications.reset();
        m_logSubscription.cancel();
    }

    // Ids come from one shared counter that both the free function and show use: if first is
    // toast-5 and second toast-6, the shown toast must be toast-7.
    void idsCountUpByOnePerToast()
    {
        const QString first = nextPlatformToastId();
        const QString second = nextPlatformToastId();
        QVERIFY(first.startsWith(QLatin1String("toast-")));
        QCOMPARE(idNumber(second), idNumber(first) + 1);

        m_notifications->show(m_log->request(QStringLiteral("Git")));
        QCOMPARE(m_notifications->controller().toasts().first()->id(),
                 QStringLiteral("toast-%1").arg(idNumber(second) + 1));
    }

    // Opening twice runs the tap callback once, followed by one closed callback, and a later
    // complete adds nothing.
    void completeRunsOnClosedOnceAndOpenTapsFirst()
    {
        QStringList calls;
        PlatformToast opened(
            QStringLiteral("toast-a"), QStringLiteral("m"), QStringLiteral("t"),
            [&] { calls << QStringLiteral("tap"); }, [&] { calls << QStringLiteral("closed"); });
        opened.open();
        opened.open();
        opened.complete();
        QCOMPARE(calls, (QStringList{QStringLiteral("tap"), QStringLiteral("closed")}));
        QVERIFY(opened.isCompleted());

        // Built with a null tap callback and no closed callback; complete must still mark it
        // completed.
        PlatformToast withoutOnClosed(QStringLiteral("toast-b"), QString(), QString(), nullptr);
        withoutOnClosed.complete();
        QVERIFY(withoutOnClosed.isCompleted());
    }

    // The tap callback throws, yet open must still run onClosed once and let no exception out of
    // the test.
    void aThrowingCallbackDoesNotEscape()
    {
        int closed = 0;
        PlatformToast toast(
            QStringLiteral("toast-c"), QString(), QString(),
            [] { throw std::runtime_error("tap handler bug"); }, [&] { ++closed; });
        toast.open();
        QCOMPARE(closed, 1);
    }

    // The in-app list holds four toasts: the fifth show evicts the oldest, "one", and runs its
    // closed callback; changed fires once for each of the five shows.
    void fiveInAppToastsKeepTheNewestFour()
    {
        PlatformToastController &controller = m_notifications->controller();
        QSignalSpy changes(&controller, &PlatformToastController::changed);
        for (const char *name : {"one", "two", "three", "four"})
            m_notifications->show(m_log->request(QString::fromLatin1(name)));
        QVERIFY(m_log->entries().isEmpty());

        m_notifications->show(m_log->request(QStringLiteral("five")));

        QCOMPARE(titlesOf(controller),
                 (QStringList{QStringLiteral("five"), QStringLiteral("four"),
                              QStringLiteral("three"), QStringLiteral("two")}));
        QCOMPARE(m_log->entries(), QStringList{QStringLiteral("closed one@0")});
        QCOMPARE(changes.count(), 5);
        // No native setup happened, so the backend never sees a show.
        QCOMPARE(m_script->shown.size(), 0);
    }

    void dismissEndsOneToast_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("expected");
        // Dismissing without opening runs only onClosed; dismissing as opened runs the tap first.
        QTest::newRow("closed") << false << QStringList{QStringLiteral("closed b@0")};
        QTest::newRow("opened") << true
                                << QStringList{QStringLiteral("tap b@0"),
                                               QStringLiteral("closed b@0")};
    }

    void dismissEndsOneToast()
    {
        QFETCH(bool, open);
        QFETCH(QStringList, expected);
        PlatformToastController &controller = m_notifications->controller();
        m_notifications->show(m_log->request(QStringLiteral("a")));
        m_notifications->show(m_log->request(QStringLiteral("b")));
        // The first toast is the newest, "b".
        const QString id = controller.toasts().first()->id();
        QSignalSpy changes(&controller, &PlatformToastController::changed);

        // The repeated dismiss and the unknown id must change nothing, so changed fires exactly
        // once.
        controller.dismiss(id, open);
        controller.dismiss(id, open);
        controller.dismiss(QStringLiteral("toast-unknown"));

        QCOMPARE(m_log->entries(), expected);
        QCOMPARE(titlesOf(controller), QStringList{QStringLiteral("a")});
        QCOMPARE(changes.count(), 1);
    }

    void dismissAllCompletesEachOnce()
    {
        PlatformToastController &controller = m_notifications->controller();
        QSignalSpy changes(&controller, &PlatformToastController::changed);
        // dismissAll on an empty list emits no changed signal.
        controller.dismissAll();
        QCOMPARE(changes.count(), 0);

        m_notifications->show(m_log->request(QStringLiteral("a")));
        m_notifications->show(m_log->request(QStringLiteral("b")));
        changes.clear();
        controller.dismissAll();
        controller.dismissAll();

        QVERIFY(controller.toasts().isEmpty());
        QCOMPARE(changes.count(), 1);
        // Toasts are closed in list order, newest first, and the second dismissAll finds nothing
        // left.
        QCOMPARE(m_log->entries(),
                 (QStringList{QStringLiteral("closed b@0"), QStringLiteral("closed a@0")}));
    }

    void onClosedMayShowTheNextToast()
    {
        // The install queue shows a follow-up notification from a closing one.
        PlatformToastController &controller = m_notifications->controller();
        int followUps = 0;
        for (int i = 0; i < 4; ++i) {
            PlatformNotificationRequest request = m_log->request(QString::number(i));
            if (i == 0) {
                // Replaces request 0's closed callback, so closing 0 leaves no log entry and shows
                // a follow-up instead.
                request.onClosed = [&] {
                    ++followUps;
                    m_notifications->show(m_log->request(QStringLiteral("follow-up")));
                };
            }
            m_notifications->show(request);
        }
        // Trace: showing "4" evicts "0", whose callback shows "follow-up", which in turn evicts
        // "1"; the list stays at four and only "closed 1" is logged.
        m_notifications->show(m_log->request(QStringLiteral("4")));

        QCOMPARE(followUps, 1);
        QCOMPARE(titlesOf(controller),
                 (QStringList{QStringLiteral("follow-up"), QStringLiteral("4"), QStringLiteral("3"),
                              QStringLiteral("2")}));
        QCOMPARE(m_log->entries(), QStringList{QStringLiteral("closed 1@0")});
        QCOMPARE(idsOf(controller).size(), 4);
    }

    void setupHandsTheIdentityToThePlugin()
    {
        // The override lasts for the scope of this test; the surrounding spaces in the value must
        // be trimmed before it reaches the backend.
        const BuildSettingsOverride settings(
            BuildSettings().with(kAppUserModelIdKey, QStringLiteral(" Trelvix.Quorrel.Test ")));
        QVERIFY(setUpNative());

        QVERIFY(m_notifications->nativeToastsAvailable());
        QCOMPARE(m_script->initialized.size(), 1);
        const NativeToastIdentity &identity = m_script->initialized.first();
        QCOMPARE(identity.appUserModelId, QStringLiteral("Trelvix.Quorrel.Test"));
        QCOMPARE(identity.displayName, QStringLiteral("Trelvix Quorrel"));
        QCOMPARE(identity.iconPath, QString());
        QCOMPARE(identity.activatorClassId, QStringLiteral("da1246b5-f406-4833-8112-91f8d7005ab1"));
        QVERIFY(m_script->onActivated);
        QVERIFY(m_script->onDismissed);
        QVERIFY(m_warnings.isEmpty());
    }

    void setupThatDoesNotSucceedLeavesNativeToastsOff_data()
    {
        QTest::addColumn<QString>("testMode");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<int>("initializeCalls");
        QTest::addColumn<QStringList>("warnings");
        // Rows: QE_TEST_MODE "true" skips initialize entirely; a backend that answers false is
        // asked once without a warning; a throwing backend is asked once and its message ends up
        // in the warning.
        QTest::newRow("engine test mode") << "true" << true << false << 0 << QStringList();
        QTest::newRow("plug-in says no") << "" << false << false << 1 << QStringList();
        QTest::newRow("channel fails")
            << "" << true << true << 1
            << QStringList{QStringLiteral("[notifications] Native Benachrichtigungen sind nicht "
                                          "verfügbar: toast channel closed")};
    }

    void setupThatDoesNotSucceedLeavesNativeToastsOff()
    {
        QFETCH(QString, testMode);
        QFETCH(bool, answer);
        QFETCH(bool, throws);
        QFETCH(int, initializeCalls);
        QFETCH(QStringList, warnings);
        // An empty value means the variable is left unset.
        if (!testMode.isEmpty())
            m_environment->set(QStringLiteral("QE_TEST_MODE"), testMode);
        m_script->initializeAnswer = answer;
        m_script->initializeThrows = throws;

        QVERIFY(setUpNative());

        QVERIFY(!m_notifications->nativeToastsAvailable());
        QCOMPARE(m_script->initialized.size(), initializeCalls);
        // A failed setup must not install the event handlers.
        QVERIFY(!m_script->onActivated);
        QCOMPARE(m_warnings, warnings);

        // Even in the background the toast stays in the program's window.
        m_inForeground = false;
        // Without native toasts the request falls back to the in-app list even in the background.
        m_notifications->show(m_log->request(QStringLiteral("Git")));
        QCOMPARE(m_notifications->controller().toasts().size(), 1);
        QVERIFY(m_script->shown.isEmpty());
    }

    // Only the exact value "true" skips setup; "1" still sets up native toasts.
    void testModeOtherThanTrueStillSetsUp()
    {
        m_environment->set(QStringLiteral("QE_TEST_MODE"), QStringLiteral("1"));
        QVERIFY(setUpNative());
        QVERIFY(m_notifications->nativeToastsAvailable());
    }

    // With native toasts available, a program in the foreground still shows the toast in its
    // window.
    void foregroundKeepsToastsInTheWindow()
    {
        QVERIFY(setUpNative());
        m_notifications->show(m_log->request(QStringLiteral("Git")));
        QCOMPARE(m_notifications->controller().toasts().size(), 1);
        QVERIFY(m_script->shown.isEmpty());
    }

    void backgroundShowsANativeToastOnly()
    {
        QVERIFY(setUpNative());
        m_inForeground = false;
        // Null tap and closed callbacks are accepted for a native toast.
        m_notifications->show({QStringLiteral("Queued to start:"),
                               QStringLiteral("Docker <Desktop> & \"friends\""), nullptr, nullptr});

        QVERIFY(m_notifications->controller().toasts().isEmpty());
        QCOMPARE(m_script->shown.size(), 1);
        const BackendScript::Shown &shown = m_script->shown.first();
        QVERIFY(shown.tag.startsWith(QLatin1String("toast-")));
        QCOMPARE(shown.group, QStringLiteral("trelvix"));
        // Text is XML-escaped (<, >, & and "), and the launch attribute carries the same id as the
        // tag.
        QCOMPARE(shown.xml,
                 QStringLiteral("<toast duration=\"short\" launch=\"%1\"><visual><binding "
                                "template=\"ToastGeneric\"><text>Queued to start:</text><text>"
                                "Docker &lt;Desktop&gt; &amp; &quot;friends&quot;</text></binding>"
                                "</visual></toast>")
                     .arg(shown.tag));
        // The toast stays pending until a native event ends it, so no callback has run yet.
        QCOMPARE(m_notifications->pendingNativeToastCount(), 1);
        QVERIFY(m_log->entries().isEmpty());
    }

    void failedNativeToastFallsBackToTheWindow()
    {
        QVERIFY(setUpNative());
        m_inForeground = false;
        m_script->showThrows = true;
        // Each failed native show falls back to the in-app list, newest first, and is no longer
        // counted as pending.
        m_notifications->show(m_log->request(QStringLiteral("first")));
        m_notifications->show(m_log->request(QStringLiteral("second")));

        QCOMPARE(m_script->shown.size(), 2);
        QCOMPARE(titlesOf(m_notifications->controller()),
                 (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        QCOMPARE(m_notifications->pendingNativeToastCount(), 0);
        // Only the first warning of the process is logged.
        QCOMPARE(m_warnings, QStringList{QStringLiteral(
                                 "[notifications] Native Benachrichtigung fehlgeschlagen: "
                                 "toast refused")});
        QVERIFY(m_log->entries().isEmpty());
    }

    void failureAfterTheToastEndedShowsNothing()
    {
        QVERIFY(setUpNative());
        m_inForeground = false;
        m_script->showThrows = true;
        // show stays suspended for one second before it throws, and dismissAll runs during that
        // second.
        m_script->showTakes = 1s;
        m_notifications->show(m_log->request(QStringLiteral("Git")));
        m_notifications->dismissAll();
        QCOMPARE(m_log->entries(), QStringList{QStringLiteral("closed Git@0")});

        // Once the delayed failure arrives, it must neither add an in-app fallback nor run
        // onClosed a second time.
        m_clock->advance(1s);
        QVERIFY(m_notifications->controller().toasts().isEmpty());
        QCOMPARE(m_log->count(QStringLiteral("closed Git@0")), 1);
    }

    void nativeEventsEndTheToast_data()
    {
        // Events: "activate", "cancel" (user), "timeout", "hidden", "other" (an unknown tag),
        // "+<ms>" lets time pass.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        const auto list = [](std::initializer_list<const char *> items) {
            QStringList out;
            for (const char *item : items)
                out << QString::fromLatin1(item);
            return out;
        };
        QTest::newRow("clicked") << list({"activate"}) << list({"tap Git@0", "closed Git@0"});
        // A cancel opens a 400 ms wait: an activation within that window turns into tap and closed
        // at the activation time, e.g. tap at 100.
        QTest::newRow("click reported as cancel first")
            << list({"cancel", "+100", "activate", "+1000"})
            << list({"tap Git@100", "closed Git@100"});
        QTest::newRow("click reported as cancel after")
            << list({"activate", "cancel", "+1000"}) << list({"tap Git@0", "closed Git@0"});
        // At 399 ms the wait has not ended, so nothing has run and the toast is still pending.
        QTest::newRow("cancelled by the user") << list({"cancel", "+399"}) << list({});
        // At 400 ms the cancel closes the toast, and the later activation is ignored.
        QTest::newRow("cancelled by the user, grace over")
            << list({"cancel", "+400", "activate", "+400"}) << list({"closed Git@400"});
        // A second cancel at 200 does not restart the wait: closed still comes at 400.
        QTest::newRow("cancel reported twice")
            << list({"cancel", "+200", "cancel", "+1000"}) << list({"closed Git@400"});
        // A timeout or a hide by the program closes the toast at once, and a later activation is
        // ignored.
        QTest::newRow("timed out") << list({"timeout", "activate"}) << list({"closed Git@0"});
        QTest::newRow("hidden by the program") << list({"hidden"}) << list({"closed Git@0"});
        // An event for another tag changes nothing, so this toast stays pending.
        QTest::newRow("someone else's toast") << list({"other", "+1000"}) << list({});
    }

    void nativeEventsEndTheToast()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        QVERIFY(setUpNative());
        m_inForeground = false;
        m_notifications->show(m_log->request(QStringLiteral("Git")));
        QCOMPARE(m_script->shown.size(), 1);
        const QString tag = m_script->shown.first().tag;

        for (const QString &event : events) {
            // Every simulated dismissal carries the fixed group and the given tag and reason.
            const auto dismiss = [&](NativeToastDismissalReason reason, const QString &which) {
                m_script->onDismissed({which, QStringLiteral("trelvix"), reason});
            };
            // A "+ms" event advances the clock, e.g. "+400" moves it by 400 ms.
            if (event.startsWith(QLatin1Char('+')))
                m_clock->advance(std::chrono::milliseconds(event.mid(1).toInt()));
            else if (event == QLatin1String("activate"))
                m_script->onActivated(tag);
            else if (event == QLatin1String("cancel"))
                dismiss(NativeToastDismissalReason::UserCanceled, tag);
            else if (event == QLatin1String("timeout"))
                dismiss(NativeToastDismissalReason::TimedOut, tag);
            else if (event == QLatin1String("hidden"))
                dismiss(NativeToastDismissalReason::ApplicationHidden, tag);
            else if (event == QLatin1String("other"))
                dismiss(NativeToastDismissalReason::TimedOut, QStringLiteral("toast-elsewhere"));
        }

        QCOMPARE(m_log->entries(), expected);
        // The toast stays pending only in rows where no callback ran.
        QCOMPARE(m_notifications->pendingNativeToastCount(), expected.isEmpty() ? 1 : 0);
        // Native toasts never enter the in-app list, whatever their events.
        QVERIFY(m_notifications->controller().toasts().isEmpty());
    }

    void dismissAllEndsInAppAndNativeToasts_data()
    {
        QTest::addColumn<bool>("clearThrows");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("cleared") << false << QStringList();
        QTest::newRow("clear fails")
            << true
            << QStringList{QStringLiteral("[notifications] Native Benachrichtigungen konnten nicht "
                                          "geschlossen werden: clear refused")};
    }

    void dismissAllEndsInAppAndNativeToasts()
    {
        QFETCH(bool, clearThrows);
        QFETCH(QStringList, warnings);
        QVERIFY(setUpNative());
        m_script->clearThrows = clearThrows;
        // Two in-app toasts are shown in the foreground, then one native toast after switching to
        // the background.
        m_notifications->show(m_log->request(QStringLiteral("a")));
        m_notifications->show(m_log->request(QStringLiteral("b")));
        m_inForeground = false;
        m_notifications->show(m_log->request(QStringLiteral("native")));
        QCOMPARE(m_notifications->controller().toasts().size(), 2);
        QCOMPARE(m_notifications->pendingNativeToastCount(), 1);

        // In-app toasts close first, newest first, followed by the native one, and the backend is
        // cleared once.
        m_notifications->dismissAll();

        QCOMPARE(m_log->entries(),
                 (QStringList{QStringLiteral("closed b@0"), QStringLiteral("closed a@0"),
                              QStringLiteral("closed native@0")}));
        QCOMPARE(m_script->clears, 1);
        QCOMPARE(m_notifications->pendingNativeToastCount(), 0);
        // A failing clear only logs a warning; the pending count still drops to zero.
        QCOMPARE(m_warnings, warnings);

        // A late event of the system about the cleared toast changes nothing.
        m_script->onActivated(m_script->shown.first().tag);
        QCOMPARE(m_log->entries().size(), 3);
    }

    void dismissAllWithoutNativeToastsLeavesThePluginAlone()
    {
        m_notifications->show(m_log->request(QStringLiteral("a")));
        // Without native setup, dismissAll must not call clear on the backend.
        m_notifications->dismissAll();
        QCOMPARE(m_log->entries(), QStringList{QStringLiteral("closed a@0")});
        QCOMPARE(m_script->clears, 0);
    }

    void entryPointsUseTheRegisteredInstance()
    {
        ServiceRegistry &registry = ServiceRegistry::instance();
        // Before anything is registered, showPlatformNotification runs onClosed at once, so the
        // caller is told the toast has ended.
        registry.resetForTesting();
        int closedEarly = 0;
        showPlatformNotification(
            {QStringLiteral("m"), QStringLiteral("t"), nullptr, [&] { ++closedEarly; }});
        QCOMPARE(closedEarly, 1);

        // The factory captures this test's clock and environment, so the registry is reset again
        // at the end of the test.
        QVERIFY(registry.registerFactory<PlatformNotifications>(
            [this] { return std::make_unique<PlatformNotifications>(*m_clock, *m_environment); }));
        PlatformNotifications &registered = registry.get<PlatformNotifications>();
        QVERIFY(quorrel::test::runTask(setupNativePlatformNotifications(
            std::make_unique<FakeToastBackend>(*m_script, *m_clock))));
        QVERIFY(registered.nativeToastsAvailable());

        // The registered instance has no foreground set, and the toast still lands in the in-app
        // list.
        showPlatformNotification(m_log->request(QStringLiteral("Git")));
        QCOMPARE(titlesOf(registered.controller()), QStringList{QStringLiteral("Git")});
        // The free dismiss function ends in-app toasts and clears the native backend through the
        // same instance.
        dismissPlatformNotifications();
        QCOMPARE(m_log->entries(), QStringList{QStringLiteral("closed Git@0")});
        QCOMPARE(m_script->clears, 1);
        registry.resetForTesting();
    }

private:
    bool setUpNative()
    {
        // Runs setupNative with a fresh fake backend through runTask and returns the result it
        // yields.
        return quorrel::test::runTask(
            m_notifications->setupNative(std::make_unique<FakeToastBackend>(*m_script, *m_clock)));
    }

    // Held by pointer so init can rebuild each one per test; the backend and the log refer to the
    // clock, which has to outlive them.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<MemoryEnvironment> m_environment;
    std::unique_ptr<BackendScript> m_script;
    std::unique_ptr<CallbackLog> m_log;
    std::unique_ptr<PlatformNotifications> m_notifications;
    QStringList m_warnings;
    LogSubscription m_logSubscription;
    // Read through a reference by SwitchableForeground, so assigning it takes effect immediately.
    bool m_inForeground = true;
};

QTEST_GUILESS_MAIN(PlatformNotificationsTest)
#include "tst_platform_notifications.moc"
