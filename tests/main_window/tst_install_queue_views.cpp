/*
 * Widget tests for the install queue dialog, the task details dialog, the toolbar downloads button
 * and its badge, and the free functions that give a task's status label and colour. Each test gets
 * a fresh manual clock, queue service and shown window from init. Each enqueued task is backed by
 * its own ScriptedToolInstallSession, so a test drives progress by pushing records and finishing
 * that session. The views report reveal requests and snack bars through the services built here,
 * which record them in member lists. A dialog's returned task is awaited with runTask only after
 * the dialog has been closed with Escape or its close button.
 */
#include "main_window/dialog_test_helpers.h"
#include "main_window/install/install_dialog_ids.h"
#include "main_window/install/install_progress_widgets.h"
#include "main_window/install/install_queue_views.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "support/coro_test.h"
#include "support/manual_clock.h"
#include "support/scripted_tool_install_session.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <map>
#include <memory>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using core::Brightness;
using test::ScriptedToolInstallSession;
using workspace::DeveloperToolInstallState;
using workspace::DeveloperToolStatus;
using workspace::ToolInstallTaskPtr;
using workspace::ToolInstallTaskStatus;
namespace ids = quorrel::main_window::install_ids;

namespace {

using test::applyTheme;
using test::saveScreenshot;
using test::themeWindow;

// Only executable, name and install label are set. Most tests keep the default label; statusLabels
// swaps it to reach the starting case.
DeveloperToolStatus tool(const QString &executable, const QString &name,
                         const QString &installLabel = u"Installieren"_s)
{
    DeveloperToolStatus status;
    status.executable = executable;
    status.name = name;
    status.installLabel = installLabel;
    return status;
}

// Linear search over the queue's current tasks that returns the first whose executable matches. A
// nullptr result is how tests check that a task has left the queue.
ToolInstallTaskPtr findTask(const workspace::ToolInstallQueueService &queue,
                            const QString &executable)
{
    for (const ToolInstallTaskPtr &task : queue.tasks()) {
        if (task->tool().executable == executable)
            return task;
    }
    return nullptr;
}

} // namespace

class TestInstallQueueViews : public QObject
{
    Q_OBJECT

private:
    // Reset first in cleanup, so no view is still open when the sessions are finished and the
    // queue goes away.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<test::ManualClock> m_clock;
    // Holds a reference to m_clock, so it is reset before the clock in cleanup.
    std::unique_ptr<workspace::ToolInstallQueueService> m_queue;
    // One scripted session per executable. Enqueueing the same executable again replaces its
    // entry. The session factory handed to the queue holds a raw pointer into this map, which is
    // why cleanup clears the map only after the queue is reset.
    std::map<QString, std::unique_ptr<ScriptedToolInstallSession>> m_scripts;
    QStringList m_snackBars;
    QStringList m_revealed;
    // What the reveal service answers at the moment it is called. failedTaskDetails sets it to
    // false to reach the snack bar path.
    bool m_revealAnswer = true;

    // Precondition: enqueue has already been called for this executable, because the map entry is
    // dereferenced without a check.
    ScriptedToolInstallSession &script(const QString &executable) { return *m_scripts[executable]; }

    ToolInstallTaskPtr enqueue(const DeveloperToolStatus &status, bool uninstall = false)
    {
        // A fresh scripted session is created before enqueueing. The queue only receives a factory
        // and calls it when it starts the task, so records pushed before the task runs are still
        // seen.
        m_scripts[status.executable] = std::make_unique<ScriptedToolInstallSession>();
        ScriptedToolInstallSession *session = m_scripts[status.executable].get();
        return m_queue->enqueue(
            status.name, [session] { return session->session(); }, status, uninstall);
    }

    // A task that has run to its end with the record.
    ToolInstallTaskPtr finished(const DeveloperToolStatus &status, DeveloperToolInstallState state,
                                const QString &message)
    {
        ToolInstallTaskPtr task = enqueue(status);
        // One progress record first, so the finished task has a log entry before its final record.
        script(status.executable).push(ScriptedToolInstallSession::record(u"Downloading"_s));
        script(status.executable).finishWith(ScriptedToolInstallSession::record(message, state));
        // Events are processed while waiting, up to 5000 ms. On timeout the helper returns nullptr
        // so the caller's QVERIFY fails instead of working on an unfinished task.
        const bool ended = QTest::qWaitFor([&] { return task->isFinished(); }, 5000);
        return ended ? task : nullptr;
    }

    InstallQueueViewServices services()
    {
        InstallQueueViewServices services;
        // The path is recorded before answering, so a test can count reveal attempts whatever the
        // answer is.
        services.revealInFileManager = [this](QString path) -> QCoro::Task<bool> {
            m_revealed.append(path);
            co_return m_revealAnswer;
        };
        services.showSnackBar = [this](QString message) { m_snackBars.append(message); };
        return services;
    }

    // Searches every descendant of the window, including dialogs parented to it, by object name.
    QWidget *find(const QString &name) { return m_window->findChild<QWidget *>(name); }
    template <typename T> T *findIn(const QString &parent, const QString &name)
    {
        QWidget *owner = find(parent);
        return owner ? owner->findChild<T *>(name) : nullptr;
    }
    QWidget *row(const QString &executable)
    {
        // A row's object name is the queueRow id, a colon and the executable, so each tool's row
        // can be found on its own.
        return find(QString(ids::queueRow) + u':' + executable);
    }
    // Runs the event loop for 40 ms so pending layout, signal and coroutine work reaches the
    // widgets.
    void settle() { test::processEventsFor(std::chrono::milliseconds(40)); }

    void shoot(const QString &name, Brightness brightness)
    {
        // The theme is applied and settled before the screenshot so the new palette is painted.
        // Callers restore the light theme afterwards for the steps that follow.
        themeWindow(m_window.get(), brightness);
        settle();
        QVERIFY(saveScreenshot(m_window.get(), u"install_"_s + name, brightness));
    }

private slots:
    void initTestCase()
    {
        // Fixes the English strings that the label and message comparisons expect.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    void init()
    {
        m_clock = std::make_unique<test::ManualClock>();
        m_queue = std::make_unique<workspace::ToolInstallQueueService>(*m_clock);
        // A 900×700 window that must be exposed before any test clicks into it.
        m_window = test::shownLightWindow(QSize(900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_snackBars.clear();
        m_revealed.clear();
        // The recorders and the reveal answer start over for each test, since they are shared
        // members.
        m_revealAnswer = true;
    }

    void cleanup()
    {
        m_window.reset();
        // Any session still running is ended as cancelled, so no queue task is left running when
        // the queue is destroyed.
        for (auto &[key, session] : m_scripts) {
            if (!session->isFinished())
                session->finishWith(ScriptedToolInstallSession::record(
                    u"Stopped"_s, DeveloperToolInstallState::cancelled));
        }
        // Lets the cancellations propagate before the queue, then the scripts and finally the
        // clock are destroyed.
        settle();
        m_queue.reset();
        m_scripts.clear();
        m_clock.reset();
    }

    void badge_data()
    {
        // Rows cover the badge rules: the active count is shown with no upper limit and takes
        // precedence over a failure, so three active tasks plus a failure show "3" in the primary
        // colour. A failure with nothing active shows "!" in the warning colour, and zero active
        // with no failure shows no badge.
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        QTest::newRow("3 active and a failure") << 3 << true << u"3"_s << false;
        QTest::newRow("1 active") << 1 << false << u"1"_s << false;
        QTest::newRow("no upper limit") << 142 << false << u"142"_s << false;
        QTest::newRow("only a failure") << 0 << true << u"!"_s << true;
        QTest::newRow("nothing") << 0 << false << QString() << false;
    }

    void badge()
    {
        QFETCH(int, active);
        QFETCH(bool, failed);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        DownloadsToolbarButton button(u"Show downloads and installations"_s, m_window.get());
        // The constructor fixes both the object name and the accessible name, whatever the queue
        // state.
        QCOMPARE(button.objectName(), u"nav-tool-download"_s);
        QCOMPARE(button.accessibleName(), u"Show downloads and installations"_s);
        button.setQueueState(active, failed);
        // An empty expected text stands for "no badge at all", so the null badge is checked and
        // colours are skipped.
        if (text.isEmpty()) {
            QVERIFY(!button.badge());
            return;
        }
        QVERIFY(button.badge());
        QCOMPARE(button.badge()->text, text);
        const core::AppColorPalette &colors = core::AppColors::of(&button);
        // The badge colour comes from the palette of the button itself.
        QCOMPARE(button.badgeColor(), warning ? colors.warning : colors.primary);
    }

    void statusLabels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("strip");
        // The strip column shows that the card's strip reads the same for an uninstall as for an
        // install.
        QTest::newRow("queued") << u"queued"_s << u"Queued"_s << u"Queued"_s;
        QTest::newRow("running install") << u"install"_s << u"Installing…"_s << u"Installing…"_s;
        QTest::newRow("running uninstall")
            << u"uninstall"_s << u"Uninstalling…"_s << u"Installing…"_s;
        QTest::newRow("running start") << u"start"_s << u"Starting…"_s << u"Starting…"_s;
    }

    // The row and the card's strip for running and queued tasks; the strip does not tell an
    // uninstall from an install.
    void statusLabels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, row);
        QFETCH(QString, strip);
        const DeveloperToolStatus blocker = tool(u"node"_s, u"Node.js"_s);
        DeveloperToolStatus status = tool(u"docker"_s, u"Docker"_s);
        if (kind == u"start")
            status.installLabel = u"Docker Desktop starten"_s;
        ToolInstallTaskPtr task;
        // For the queued case a blocking task is enqueued first. The test relies on the second
        // task staying queued while the first one runs.
        if (kind == u"queued") {
            enqueue(blocker);
            task = enqueue(status);
            // Waits on the blocker rather than on the task under test, which must still be queued
            // at the comparison.
            QTRY_COMPARE(findTask(*m_queue, u"node"_s)->status(), ToolInstallTaskStatus::running);
        } else {
            task = enqueue(status, kind == u"uninstall");
            QTRY_COMPARE(task->status(), ToolInstallTaskStatus::running);
        }
        // The row label depends on the task's run kind: uninstall and the changed install label
        // each give their own text.
        QCOMPARE(installTaskStatusLabel(core::AppLocalizations::current(), *task), row);
        // The strip badge is built from the tool and the status alone, not from the task, which is
        // why it cannot tell an uninstall from an install.
        SetupQueueStatusBadge badge(task->tool(), task->status(), m_window.get());
        QCOMPARE(badge.text(), strip);
        // The strip badge has a fixed height of 34, whatever its text.
        QCOMPARE(badge.height(), 34);
    }

    void finishedLabelsAndColours()
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const core::AppColorPalette &colors = core::AppColors::of(m_window.get());
        // The three tasks are run to their ends one after another, each with its own final state.
        const ToolInstallTaskPtr done =
            finished(tool(u"git"_s, u"Git"_s), DeveloperToolInstallState::success, u"Done"_s);
        const ToolInstallTaskPtr failed =
            finished(tool(u"java"_s, u"Java"_s), DeveloperToolInstallState::failure, u"Broken"_s);
        const ToolInstallTaskPtr stopped = finished(
            tool(u"node"_s, u"Node"_s), DeveloperToolInstallState::cancelled, u"Stopped"_s);
        // finished returns nullptr when a task did not end within its wait, so this check guards
        // the dereferences below.
        QVERIFY(done && failed && stopped);
        QCOMPARE(installTaskStatusLabel(l10n, *done), u"Completed"_s);
        QCOMPARE(installTaskStatusLabel(l10n, *failed), u"Failed"_s);
        QCOMPARE(installTaskStatusLabel(l10n, *stopped), u"Cancelled"_s);
        // Queued and cancelled share the secondary text colour, a failure uses the warning colour,
        // and running uses primary.
        QCOMPARE(installTaskStatusColor(ToolInstallTaskStatus::running, colors), colors.primary);
        QCOMPARE(installTaskStatusColor(ToolInstallTaskStatus::success, colors), colors.success);
        QCOMPARE(installTaskStatusColor(ToolInstallTaskStatus::failure, colors), colors.warning);
        QCOMPARE(installTaskStatusColor(ToolInstallTaskStatus::queued, colors),
                 colors.textSecondary);
        QCOMPARE(installTaskStatusColor(ToolInstallTaskStatus::cancelled, colors),
                 colors.textSecondary);
    }

    void emptyQueue()
    {
        // The dialog's task is kept and awaited only after Escape closes the dialog.
        auto shown = openInstallQueueDialog(m_window.get(), *m_queue, services());
        QVERIFY(find(ids::queueDialog));
        // With no tasks the empty-state label is shown and the clear-finished button is hidden.
        auto *empty = findIn<QLabel>(ids::queueDialog, ids::queueEmpty);
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), u"Nothing is being downloaded or installed right now."_s);
        QVERIFY(!findIn<QPushButton>(ids::queueDialog, ids::queueClearFinished)->isVisible());
        QTest::keyClick(find(ids::queueDialog), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(shown)));
    }

    // Rows with their actions; "Clear finished" only with finished tasks, and only those go.
    void clearFinished()
    {
        // The failed task is finished first, so its row is placed above the running one.
        finished(tool(u"java"_s, u"Java"_s), DeveloperToolInstallState::failure, u"Broken"_s);
        ToolInstallTaskPtr running = enqueue(tool(u"node"_s, u"Node.js"_s));
        script(u"node"_s).push(ScriptedToolInstallSession::record(u"Downloading Node.js 22"_s));
        // Enqueued behind the running task, so it stays queued while the dialog is open.
        ToolInstallTaskPtr queued = enqueue(tool(u"python"_s, u"Python"_s));
        QTRY_COMPARE(running->status(), ToolInstallTaskStatus::running);

        auto shown = openInstallQueueDialog(m_window.get(), *m_queue, services());
        QVERIFY(row(u"java"_s) && row(u"node"_s) && row(u"python"_s));
        // Rows follow queue order, so the earlier failed task sits higher.
        QVERIFY(row(u"java"_s)->y() < row(u"node"_s)->y());
        // Finished rows offer only removal and running rows offer only cancel. Each button is
        // looked for by id within its own row.
        QVERIFY(row(u"java"_s)->findChild<QToolButton *>(ids::rowRemove));
        QVERIFY(!row(u"java"_s)->findChild<QToolButton *>(ids::rowCancel));
        QVERIFY(row(u"node"_s)->findChild<QToolButton *>(ids::rowCancel));
        QVERIFY(!row(u"node"_s)->findChild<QToolButton *>(ids::rowRemove));
        // The running row's message arrives through the event loop, hence the polling comparison.
        QTRY_COMPARE(row(u"node"_s)->findChild<core::ClampedText *>(u"message"_s)->text(),
                     u"Downloading Node.js 22"_s);
        auto *clear = findIn<QPushButton>(ids::queueDialog, ids::queueClearFinished);
        QVERIFY(clear->isVisible());
        // The header's button behind the dialog, with the badge of this queue.
        auto *downloads =
            new DownloadsToolbarButton(u"Show downloads and installations"_s, m_window.get());
        // Placed near the window's top right, then lowered beneath the dialog so the screenshot
        // shows it behind the overlay.
        downloads->move(m_window->width() - 64, 16);
        downloads->setQueueState(m_queue->activeCount(), m_queue->hasFailedTasks());
        downloads->show();
        downloads->lower();
        // The badge counts the running and the queued task (2). The failed task does not add to
        // it.
        QCOMPARE(downloads->badge()->text, u"2"_s);
        shoot(u"queue_with_badge"_s, Brightness::Light);
        shoot(u"queue_with_badge"_s, Brightness::Dark);
        // The screenshot helper left the dark theme on, so the light one is restored for the rest
        // of the test.
        applyTheme(Brightness::Light);

        QTest::mouseClick(clear, Qt::LeftButton);
        // Clearing removes only the finished task and keeps the order of the remaining ones.
        QCOMPARE(m_queue->tasks(), (QList<ToolInstallTaskPtr>{running, queued}));
        settle();
        QVERIFY(!row(u"java"_s));
        QVERIFY(!findIn<QPushButton>(ids::queueDialog, ids::queueClearFinished)->isVisible());
        QTest::keyClick(find(ids::queueDialog), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(shown)));
    }

    // Declining leaves the task; confirming cancels a queued one at once.
    void cancelFromTheQueue()
    {
        // The first task keeps the queue busy, so the second is still queued when it is cancelled.
        enqueue(tool(u"node"_s, u"Node.js"_s));
        ToolInstallTaskPtr queued = enqueue(tool(u"python"_s, u"Python"_s));
        auto shown = openInstallQueueDialog(m_window.get(), *m_queue, services());
        // Looked up again on each call, because each click on cancel shows a new confirmation
        // dialog.
        const auto confirm = [this] { return find(ids::cancelConfirmDialog); };
        QTest::mouseClick(row(u"python"_s)->findChild<QToolButton *>(ids::rowCancel),
                          Qt::LeftButton);
        QTRY_VERIFY(confirm());
        // The back button declines, so the queued task is left as it was.
        QTest::mouseClick(confirm()->findChild<QPushButton *>(ids::cancelConfirmBack),
                          Qt::LeftButton);
        settle();
        QCOMPARE(queued->status(), ToolInstallTaskStatus::queued);
        QTest::mouseClick(row(u"python"_s)->findChild<QToolButton *>(ids::rowCancel),
                          Qt::LeftButton);
        QTRY_VERIFY(confirm());
        QTest::mouseClick(confirm()->findChild<QPushButton *>(ids::cancelConfirmAccept),
                          Qt::LeftButton);
        // Accepting cancels a queued task without it ever running. Polling allows for the signal
        // round-trip.
        QTRY_COMPARE(queued->status(), ToolInstallTaskStatus::cancelled);
        // Now finished, the row offers removal.
        QTRY_VERIFY(row(u"python"_s)->findChild<QToolButton *>(ids::rowRemove));
        QTest::mouseClick(row(u"python"_s)->findChild<QToolButton *>(ids::rowRemove),
                          Qt::LeftButton);
        // Removal through the row takes effect at once, so no polling is needed.
        QVERIFY(!findTask(*m_queue, u"python"_s));
        QTest::keyClick(find(ids::queueDialog), Qt::Key_Escape);
        QVERIFY(test::runTask(std::move(shown)));
    }

    // A row's tap closes the queue and opens that task's details.
    void rowOpensDetails()
    {
        ToolInstallTaskPtr task = enqueue(tool(u"node"_s, u"Node.js"_s));
        auto shown = openInstallQueueDialog(m_window.get(), *m_queue, services());
        // Clicks at a point in the row's body, not on one of its action buttons.
        QTest::mouseClick(row(u"node"_s), Qt::LeftButton, {}, QPoint(60, 12));
        QTRY_VERIFY(find(ids::detailsDialog));
        // The queue dialog closes as the details open, and the returned task completes once the
        // details dialog is closed.
        QTRY_VERIFY(!find(ids::queueDialog));
        QCOMPARE(findIn<core::ClampedText>(ids::detailsDialog, u"name"_s)->text(), u"Node.js"_s);
        QTest::mouseClick(findIn<QPushButton>(ids::detailsDialog, ids::detailsClose),
                          Qt::LeftButton);
        QVERIFY(test::runTask(std::move(shown)));
    }

    // The failed task's help, its always expanded log and the debug file button once the
    // report is attached; the task stays shown after it has left the queue.
    void failedTaskDetails()
    {
        ToolInstallTaskPtr task = enqueue(tool(u"java"_s, u"Java"_s));
        // Opened before the session has pushed anything, so the message still shows the preparing
        // text.
        auto shown = openInstallTaskDetails(m_window.get(), *m_queue, task, services());
        QCOMPARE(findIn<QLabel>(ids::detailsDialog, ids::installMessage)->text(),
                 u"Preparing installation…"_s);
        QVERIFY(findIn<QPushButton>(ids::detailsDialog, ids::detailsCancel)->isVisible());
        script(u"java"_s).push(ScriptedToolInstallSession::record(u"Downloading JDK 21"_s));
        script(u"java"_s).push(ScriptedToolInstallSession::record(u"Unpacking"_s));
        // Two progress records plus the final one give the three log lines checked below.
        script(u"java"_s).finishWith(
            ScriptedToolInstallSession::record(u"Installation fehlgeschlagen: checksum mismatch"_s,
                                               DeveloperToolInstallState::failure));
        QTRY_COMPARE(task->status(), ToolInstallTaskStatus::failure);
        QVERIFY(findIn<QWidget>(ids::detailsDialog, ids::detailsHelp)->isVisible());
        auto *reveal = findIn<QPushButton>(ids::detailsDialog, ids::detailsRevealFile);
        // The reveal button stays hidden until a debug report is attached, even after the failure.
        QVERIFY(!reveal->isVisible());
        QVERIFY(!findIn<QPushButton>(ids::detailsDialog, ids::detailsCancel)->isVisible());
        auto *log = findIn<InstallLogView>(ids::detailsDialog, u"install-log"_s);
        QVERIFY(log->isVisible());
        QCOMPARE(log->lines().count(), 3);
        auto *toggle = findIn<QPushButton>(ids::detailsDialog, ids::logToggle);
        QCOMPARE(toggle->text(), u"Hide installation log"_s);
        // For a failed task the toggle does not collapse the log: the log stays visible and the
        // toggle text stays the same.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(log->isVisible());
        QCOMPARE(toggle->text(), u"Hide installation log"_s);

        // Attaching the report shows the reveal button at once, without waiting on events.
        task->attachDebugReport(u"/home/dev/.config/olmuth/support/java-debug.txt"_s);
        QVERIFY(reveal->isVisible());
        // Removing the task from the queue leaves the open details dialog in place.
        m_queue->remove(task);
        QVERIFY(!findTask(*m_queue, u"java"_s));
        QVERIFY(find(ids::detailsDialog));
        shoot(u"failed_task_details"_s, Brightness::Light);
        shoot(u"failed_task_details"_s, Brightness::Dark);
        applyTheme(Brightness::Light);

        QTest::mouseClick(reveal, Qt::LeftButton);
        // With a true answer the path is recorded and no snack bar is shown.
        QTRY_COMPARE(m_revealed.size(), 1);
        QCOMPARE(m_snackBars, QStringList());
        m_revealAnswer = false;
        // The same button is clicked again with a false answer. Only then is the failure message
        // shown, and the dialog stays open.
        QTest::mouseClick(reveal, Qt::LeftButton);
        QTRY_COMPARE(m_snackBars,
                     QStringList{u"The debug file could not be shown in the file manager."_s});
        QVERIFY(find(ids::detailsDialog));
        QTest::mouseClick(findIn<QPushButton>(ids::detailsDialog, ids::detailsClose),
                          Qt::LeftButton);
        QVERIFY(test::runTask(std::move(shown)));
    }

    // A running task's log opens and closes; a new entry adds one row, the others stay.
    void runningTaskLog()
    {
        // Started as an uninstall, so the status pill shows the uninstall wording.
        ToolInstallTaskPtr task = enqueue(tool(u"node"_s, u"Node.js"_s), true);
        script(u"node"_s).push(ScriptedToolInstallSession::record(u"Removing Node.js"_s));
        // Waits for the first record to reach the task's log, so the toggle count reads 1 when the
        // dialog opens.
        QTRY_COMPARE(task->log().size(), 1);
        auto shown = openInstallTaskDetails(m_window.get(), *m_queue, task, services());
        QCOMPARE(findIn<StatusPill>(ids::detailsDialog, ids::detailsStatus)->text(),
                 u"Uninstalling…"_s);
        auto *toggle = findIn<QPushButton>(ids::detailsDialog, ids::logToggle);
        QCOMPARE(toggle->text(), u"Show installation log (1)"_s);
        auto *log = findIn<InstallLogView>(ids::detailsDialog, u"install-log"_s);
        // A running task's log starts collapsed, unlike a failed task's.
        QVERIFY(!log->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(log->isVisible());
        script(u"node"_s).push(ScriptedToolInstallSession::record(u"Cleaning the shims"_s));
        // The new record is appended as a second line and the first line stays.
        QTRY_COMPARE(log->lines().count(), 2);
        QCOMPARE(log->lines().line(1).message, u"Cleaning the shims"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!log->isVisible());
        // The count in the toggle text follows the log's size while the log is collapsed.
        QCOMPARE(toggle->text(), u"Show installation log (2)"_s);
        QTest::mouseClick(findIn<QPushButton>(ids::detailsDialog, ids::detailsClose),
                          Qt::LeftButton);
        QVERIFY(test::runTask(std::move(shown)));
    }
};

// QTEST_MAIN creates a QApplication, which these widget tests need.
QTEST_MAIN(TestInstallQueueViews)
#include "tst_install_queue_views.moc"
