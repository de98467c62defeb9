/*
 * Drives one install from the set-up view and checks that it ends in a failure toast. init points
 * the logger at m_log and builds a fresh InProcessWindow on the home folder prepared once in
 * initTestCase. The test caches two tools, signs in, opens the set-up tab and taps the install
 * button on the claude card, then checks the toast, the queue's single task and its debug report.
 * While it waits, diagnosis gathers toasts, tasks, visible dialogs, errors, log lines, unexpected
 * calls and overlays into one message, so a wait that runs out shows what the window held instead.
 */
#include "in_process_fixture.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/notifications/platform_notifications.h"
#include "core/service_registry.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/main_scaffold.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_install_queue.h"

#include "main_window/dev_setup_statuses.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

namespace {

namespace ids = main_window::dev_setup_ids;

} // namespace

// Installing from the set-up view inside the whole application in this process: the real
// registry, queue, install engine, notifications and failure hook, over the fixture backend.
class TestInstallInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessWindow> m_app;
    QStringList m_log;
    // Each init assigns a new subscription here; its listener appends every log message to m_log,
    // which diagnosis reports.
    core::LogSubscription m_logging;

    main_window::MainScaffold *mainWindow() { return m_app->mainWindow(); }
    template <typename T = QWidget> T *part(const QString &name) { return m_app->part<T>(name); }
    QString shownTitle() { return m_app->shownTitle(); }

    // Static because the queue and notifications come from the process-wide registry rather than
    // from m_app.
    static workspace::ToolInstallQueueService &queue()
    {
        return core::ServiceRegistry::instance().get<workspace::ToolInstallQueueService>();
    }
    static core::PlatformNotifications &notifications()
    {
        return core::ServiceRegistry::instance().get<core::PlatformNotifications>();
    }

    QStringList toastLines()
    {
        QStringList lines;
        for (const core::PlatformToastPtr &toast : notifications().controller().toasts())
            lines.append(toast->message() + u' ' + toast->title());
        return lines;
    }

    void signIn()
    {
        m_app->startSignedOut();
        using workspace::DeveloperToolCategory;
        // The tool cache is written before signIn, so the set-up view has the claude card whose
        // install button the test taps.
        m_app->keepToolCache({
            dev_setup::tool("git", "Git", DeveloperToolCategory::system, true),
            dev_setup::tool("claude", "Claude Code CLI", DeveloperToolCategory::aiTerminal, false),
        });
        m_app->signIn();
    }

    // What stands instead of the expected notification.
    QString diagnosis()
    {
        QStringList parts{u"toasts: "_s + toastLines().join(u" | "_s)};
        for (const workspace::ToolInstallTaskPtr &task : queue().tasks())
            parts.append(u"task "_s + task->name() + u' ' + workspace::statusText(task->status()));
        // Visible widgets whose object names end in "-dialog" are listed as dialogs that may stand
        // in the toast's way.
        for (QWidget *widget : m_app->view().findChildren<QWidget *>()) {
            if (widget->isVisible() && widget->objectName().endsWith(u"-dialog"_s))
                parts.append(u"dialog "_s + widget->objectName());
        }
        parts.append(m_app->errorMessages());
        parts.append(m_log);
        parts.append(m_app->unexpectedCalls());
        for (QWidget *widget : m_app->view().findChildren<QWidget *>()) {
            // inherits matches the class by its full qualified name, so a visible overlay is
            // reported without including its header.
            if (widget->isVisible() && widget->inherits("quorrel::core::ModalOverlay"))
                parts.append(u"overlay"_s);
        }
        return parts.join(u"; "_s);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init()
    {
        m_log.clear();
        m_logging = core::KxLogger::addListener(
            [this](const core::LogRecord &record) { m_log.append(record.message); });
        // Every test uses the same m_home; only the window and its services are built anew.
        m_app = std::make_unique<InProcessWindow>(m_home);
    }

    void cleanup() { m_app.reset(); }

    // Here an install ends at once with its failure: the card shows the queue strip while the
    // task is in the queue, then "Install failed:", and the queue keeps the failed task with
    // the debug report the failure hook wrote.
    void aTapOnAnInstallEndsInTheFailureNotification()
    {
        // Git Bash is found, so the guard lets the tool through.
        putStubGitOnPath(m_app->app(), m_home.path());
        signIn();
        // The shell title appears only once sign-in has reached the shell, which can take up to
        // kRouteTimeout.
        QTRY_VERIFY_WITH_TIMEOUT(!shownTitle().isEmpty(), kRouteTimeout);
        QTest::mouseClick(part<QAbstractButton>(u"local-tab-dev-setup"_s), Qt::LeftButton);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_dev_setup());
        QTRY_VERIFY_WITH_TIMEOUT(part<QAbstractButton>(ids::toolInstall(u"claude"_s)),
                                 kRouteTimeout);

        // What the card shows at each change of the queue.
        QStringList stripsSeen;
        // Checked on each queue change, because an install that fails at once can drop the strip
        // before any later poll would see it.
        QObject::connect(&queue(), &workspace::ToolInstallQueueService::changed, this, [&] {
            // Built now, shown by its layout from the event loop.
            if (mainWindow() && mainWindow()->findChild<QWidget *>(ids::toolQueue(u"claude"_s)))
                stripsSeen.append(ids::toolQueue(u"claude"_s));
        });
        QTest::mouseClick(part<QAbstractButton>(ids::toolInstall(u"claude"_s)), Qt::LeftButton);

        // Localized failure text, a space and the tool's name: the form toastLines gives a toast.
        const QString failed =
            core::AppLocalizations::current().local_install_queue_finished_failure() +
            u" Claude Code CLI"_s;
        QTRY_VERIFY2_WITH_TIMEOUT(toastLines().contains(failed), qPrintable(diagnosis()),
                                  kRouteTimeout);
        QVERIFY2(stripsSeen.contains(ids::toolQueue(u"claude"_s)),
                 qPrintable(stripsSeen.join(u',')));
        // The failure must be the only toast.
        QCOMPARE(toastLines().size(), 1);
        const QList<workspace::ToolInstallTaskPtr> tasks = queue().tasks();
        // The queue keeps the failed task instead of dropping it.
        QCOMPARE(tasks.size(), 1);
        const workspace::ToolInstallTaskPtr task = tasks.first();
        QCOMPARE(task->status(), workspace::ToolInstallTaskStatus::failure);
        QCOMPARE(task->name(), u"Claude Code CLI"_s);
        QVERIFY(task->finishHandled());
        // The report path is set after the failure, so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(task->debugReportPath(), kRouteTimeout);
        QFile report(*task->debugReportPath());
        QVERIFY2(report.open(QIODevice::ReadOnly), qPrintable(report.fileName()));
        QVERIFY(QString::fromUtf8(report.readAll()).contains(u"Claude Code CLI"_s));
        // The card offers the install again.
        QTRY_VERIFY(part<QAbstractButton>(ids::toolInstall(u"claude"_s)));

        m_app->screenshot(u"install_in_process_failed_light.png"_s, false);
        m_app->screenshot(u"install_in_process_failed_dark.png"_s, true);
        // Every backend call the fixture did not expect is listed; the list must stay empty.
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
    }
};

QTEST_MAIN(TestInstallInProcess)
#include "tst_install_in_process.moc"
