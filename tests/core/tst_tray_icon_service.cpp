/*
 * Checks TrayIconService against a MainWindowActivator that counts its calls. showMainWindow must
 * reach the activator on every call, and when there is no window it must change nothing else.
 * initialize must finish synchronously without touching the activator or the target.
 * setNavigationTarget must emit navigationTargetChanged only when the stored optional target
 * really changes, including a change back to none.
 */
#include "core/platform/main_window_activator.h"
#include "core/shell/tray_icon_service.h"
#include "support/coro_test.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorrel::core;
using quorrel::test::runTask;

namespace {

// Records each activation request and answers with hasWindow, so tests can count calls and act out
// a missing main window.
class FakeActivator final : public MainWindowActivator
{
public:
    bool hasWindow = true;
    int calls = 0;
    bool activateMainWindow() override
    {
        // Counts before returning, so a call is recorded even when it reports no window.
        ++calls;
        return hasWindow;
    }
};

} // namespace

class TrayIconServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void showMainWindowAsksTheActivator()
    {
        FakeActivator activator;
        TrayIconService service(activator);
        service.showMainWindow();
        // The second call shows that repeated requests are neither cached nor suppressed, since
        // each one reaches the activator.
        service.showMainWindow();
        QCOMPARE(activator.calls, 2);
    }

    void showMainWindowWithoutWindowDoesNothingElse()
    {
        FakeActivator activator;
        activator.hasWindow = false;
        TrayIconService service(activator);
        // The spy exists before the call, so any emission during showMainWindow would be counted.
        QSignalSpy changes(&service, &TrayIconService::navigationTargetChanged);
        service.showMainWindow();
        QCOMPARE(activator.calls, 1);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!service.navigationTarget());
    }

    void trayInitialisationCompletesAtOnceAndTouchesNothing()
    {
        FakeActivator activator;
        TrayIconService service(activator);
        QCoro::Task<> initialisation = service.initialize();
        // Checking isReady before runTask proves the task completed synchronously, not merely once
        // an event loop ran.
        QVERIFY(initialisation.isReady());
        QVERIFY(runTask(std::move(initialisation)));
        QCOMPARE(activator.calls, 0);
        QVERIFY(!service.navigationTarget());
    }

    void navigationTargetNotifiesOnlyOnChange()
    {
        FakeActivator activator;
        TrayIconService service(activator);
        QSignalSpy changes(&service, &TrayIconService::navigationTargetChanged);
        QVERIFY(!service.navigationTarget());

        service.setNavigationTarget(TrayNavigationTarget::settings);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(service.navigationTarget(),
                 std::optional<TrayNavigationTarget>(TrayNavigationTarget::settings));

        // Setting the value that is already stored must not emit, so the count stays at 1.
        service.setNavigationTarget(TrayNavigationTarget::settings);
        QCOMPARE(changes.count(), 1);

        service.setNavigationTarget(TrayNavigationTarget::projects);
        QCOMPARE(changes.count(), 2);

        // The main window resets a target it has acted on.
        service.setNavigationTarget(std::nullopt);
        QCOMPARE(changes.count(), 3);
        QVERIFY(!service.navigationTarget());
        // Clearing a target that is already empty is also silent.
        service.setNavigationTarget(std::nullopt);
        QCOMPARE(changes.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TrayIconServiceTest)
#include "tst_tray_icon_service.moc"
