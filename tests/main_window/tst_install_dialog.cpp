/*
 * Exercises the install-tool dialog, both its pure helpers and the live widget. The percentage
 * helpers and the reducer are driven from data tables: records are folded one at a time through
 * reduceInstallToolDialog, the moved state is carried forward, and the effect flags that each
 * transition emits are summed. endInstallToolDialog then models a stream that stops without a
 * final record. The widget tests open the dialog on a scripted session, push or finish records,
 * let events settle, find children by object name, and finally run the returned task to read its
 * bool result. Each test gets a fresh window from init, which cleanup destroys.
 */
#include "main_window/dialog_test_helpers.h"
#include "main_window/install/install_dialog_ids.h"
#include "main_window/install/install_progress_widgets.h"
#include "main_window/install/install_tool_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "support/coro_test.h"
#include "support/scripted_tool_install_session.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using core::Brightness;
using test::ScriptedToolInstallSession;
using workspace::DeveloperToolInstallState;
using workspace::InstallProgressStep;
using workspace::InstallProgressStepStatus;
using workspace::ToolInstallProgress;
namespace ids = quorrel::main_window::install_ids;

using Records = QList<ToolInstallProgress>;
using Steps = QList<InstallProgressStep>;
// These declarations let QTest::addColumn and QFETCH carry the two list types through data rows.
Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(Steps)

namespace {

using test::applyTheme;
using test::openDialogs;
using test::saveScreenshot;
using test::themeWindow;

// Ids and titles are numbered from 1 in the order given, because i is incremented before each
// append; {done, running} becomes step-1 done and step-2 running.
Steps steps(std::initializer_list<InstallProgressStepStatus> statuses)
{
    Steps list;
    int i = 0;
    for (InstallProgressStepStatus status : statuses) {
        ++i;
        list.append({u"step-%1"_s.arg(i), u"Step %1"_s.arg(i), status});
    }
    return list;
}

// Defaults to a running record with no steps and no action id, so most calls only pass a message.
ToolInstallProgress record(const QString &message,
                           DeveloperToolInstallState state = DeveloperToolInstallState::running,
                           Steps list = {}, std::optional<QString> action = std::nullopt)
{
    return ScriptedToolInstallSession::record(message, state, list, action);
}

// A record that carries this action id asks for the Docker Desktop confirmation; a record without
// it withdraws the request.
const QString kDocker = QString(workspace::dockerDesktopConfirmActionId);

} // namespace

class TestInstallDialog : public QObject
{
    Q_OBJECT

private:
    // Owns the top-level window; resetting it destroys the dialog and every overlay shown inside
    // it.
    std::unique_ptr<QWidget> m_window;

    // Looked up by name on each call, so it returns null once the dialog has closed, and inDialog
    // then returns null instead of searching.
    QWidget *dialog() { return m_window->findChild<QWidget *>(ids::installDialog); }
    template <typename T = QWidget> T *inDialog(const QString &name)
    {
        return dialog() ? dialog()->findChild<T *>(name) : nullptr;
    }
    // These accessors assume the dialog and the named child exist when they are called.
    QPushButton *closeButton() { return inDialog<QPushButton>(ids::installClose); }
    QPushButton *cancelButton() { return inDialog<QPushButton>(ids::installCancel); }
    QString message() { return inDialog<QLabel>(ids::installMessage)->text(); }
    // Lets the stream's records and the frame callbacks after them run.
    void settle() { test::processEventsFor(std::chrono::milliseconds(60)); }

    // Applies the theme and settles before saving, so the screenshot shows the repainted colours.
    void shoot(const QString &name, Brightness brightness)
    {
        themeWindow(m_window.get(), brightness);
        settle();
        QVERIFY(saveScreenshot(m_window.get(), u"install_"_s + name, brightness));
    }

private slots:
    void initTestCase()
    {
        // English is set once for the whole run, so the literal texts compared below match.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    }

    void init()
    {
        // The test waits for exposure, so that clicks and overlay dialogs land on a window that is
        // really shown.
        m_window = test::shownLightWindow(QSize(900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Done, failed and skipped steps count as finished, while running and pending do not; the
    // percent is the fraction rounded to a whole number.
    void percentage_data()
    {
        QTest::addColumn<Steps>("list");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("fraction");
        using S = InstallProgressStepStatus;
        // An empty list gives 0 for both values rather than dividing by zero.
        QTest::newRow("no steps") << Steps() << 0 << 0.0;
        // Four of six steps are finished, 4/6 ≈ 0.667, which rounds to 67.
        QTest::newRow("2 done, 1 failed, 1 skipped, 2 pending")
            << steps({S::done, S::done, S::failed, S::skipped, S::pending, S::pending}) << 67
            << 4.0 / 6.0;
        // A running step counts as unfinished: 1/3 gives 33.
        QTest::newRow("1 of 3") << steps({S::done, S::running, S::pending}) << 33 << 1.0 / 3.0;
        // 1/8 is 12.5%, and the half rounds up to 13.
        QTest::newRow("1 of 8, a half rounded up")
            << steps({S::done, S::pending, S::pending, S::pending, S::pending, S::pending,
                      S::pending, S::pending})
            << 13 << 0.125;
        // Done, skipped and failed make 3/8 = 37.5%, which rounds up to 38.
        QTest::newRow("3 of 8") << steps({S::done, S::skipped, S::failed, S::pending, S::pending,
                                          S::pending, S::pending, S::pending})
                                << 38 << 0.375;
        QTest::newRow("all done") << steps({S::done, S::done}) << 100 << 1.0;
    }

    void percentage()
    {
        QFETCH(Steps, list);
        QFETCH(int, percent);
        QFETCH(double, fraction);
        QCOMPARE(installProgressPercent(list), percent);
        QCOMPARE(installProgressFraction(list), fraction);
    }

    // The records in order, then what the state and the effects of all of them together are.
    void reducer_data()
    {
        QTest::addColumn<Records>("records");
        QTest::addColumn<int>("shownSteps");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("awaitingDocker");
        QTest::addColumn<int>("dockerOpens");
        QTest::addColumn<int>("dockerCloses");
        QTest::addColumn<int>("successCloses");
        using S = InstallProgressStepStatus;
        using D = DeveloperToolInstallState;
        // A lone running record shows no steps and triggers no effects.
        QTest::newRow("running") << Records{record(u"Loading"_s)} << 0 << false << false << false
                                 << 0 << 0 << 0;
        // The second record carries no steps, so the three from the first record are kept.
        QTest::newRow("steps kept on an empty list")
            << Records{record(u"a"_s, D::running, steps({S::done, S::running, S::pending})),
                       record(u"b"_s)}
            << 3 << false << false << false << 0 << 0 << 0;
        // Success sets both finished and succeeded, and emits closeWithSuccess exactly once.
        QTest::newRow("success closes with true")
            << Records{record(u"a"_s), record(u"Done"_s, D::success)} << 0 << true << true << false
            << 0 << 0 << 1;
        // A failure is finished but not succeeded, and requests no close.
        QTest::newRow("failure stays open")
            << Records{record(u"a"_s), record(u"Broken"_s, D::failure)} << 0 << true << false
            << false << 0 << 0 << 0;
        QTest::newRow("cancelled stays open") << Records{record(u"Stopped"_s, D::cancelled)} << 0
                                              << true << false << false << 0 << 0 << 0;
        // A repeated request while the Docker dialog is already awaited does not open it a second
        // time.
        QTest::newRow("Docker asked twice opens once")
            << Records{record(u"a"_s, D::running, {}, kDocker),
                       record(u"b"_s, D::running, {}, kDocker)}
            << 0 << false << false << true << 1 << 0 << 0;
        // The next record without the id clears awaitingDocker and emits one close.
        QTest::newRow("a record without the id closes it")
            << Records{record(u"a"_s, D::running, {}, kDocker), record(u"b"_s)} << 0 << false
            << false << false << 1 << 1 << 0;
        // After one open and close, later requests only set awaitingDocker again, so opens and
        // closes both stay at 1 while the state ends awaiting.
        QTest::newRow("asked again: the banner only")
            << Records{record(u"a"_s, D::running, {}, kDocker), record(u"b"_s),
                       record(u"c"_s, D::running, {}, kDocker), record(u"d"_s),
                       record(u"e"_s, D::running, {}, kDocker)}
            << 0 << false << false << true << 1 << 1 << 0;
    }

    void reducer()
    {
        QFETCH(Records, records);
        QFETCH(int, shownSteps);
        QFETCH(bool, finished);
        QFETCH(bool, succeeded);
        QFETCH(bool, awaitingDocker);
        QFETCH(int, dockerOpens);
        QFETCH(int, dockerCloses);
        QFETCH(int, successCloses);
        InstallToolDialogState state;
        int opens = 0;
        int closes = 0;
        int successes = 0;
        for (const ToolInstallProgress &next : records) {
            // The state is moved in and reassigned from the transition before the next iteration,
            // so the moved-from value is never read.
            InstallToolDialogTransition step = reduceInstallToolDialog(std::move(state), next);
            state = std::move(step.state);
            // The effect flags are added as 0 or 1, counting how many transitions asked for each
            // effect.
            opens += step.effects.openDockerDialog;
            closes += step.effects.closeDockerDialog;
            successes += step.effects.closeWithSuccess;
            // No ordinary record may report an early end; only endInstallToolDialog does that.
            QVERIFY(!step.effects.endedWithoutFinalRecord);
        }
        // Every record is kept in arrival order, including those that change nothing else.
        QCOMPARE(state.records, records);
        QCOMPARE(state.steps.size(), shownSteps);
        QCOMPARE(state.finished, finished);
        QCOMPARE(state.succeeded, succeeded);
        QCOMPARE(state.awaitingDocker, awaitingDocker);
        QCOMPARE(opens, dockerOpens);
        QCOMPARE(closes, dockerCloses);
        QCOMPARE(successes, successCloses);
    }

    // Records that stop without a final one leave a dialog that can be closed, not succeeded.
    void reducerEarlyEnd()
    {
        // Starts from a default state with one running record that asks for Docker, so
        // awaitingDocker is true before the end.
        InstallToolDialogState state =
            reduceInstallToolDialog({},
                                    record(u"a"_s, DeveloperToolInstallState::running, {}, kDocker))
                .state;
        // Ending early marks the state finished but not succeeded, clears the Docker wait, and
        // emits both closeDockerDialog and endedWithoutFinalRecord.
        InstallToolDialogTransition ended = endInstallToolDialog(std::move(state));
        QVERIFY(ended.state.finished);
        QVERIFY(!ended.state.succeeded);
        QVERIFY(!ended.state.awaitingDocker);
        QVERIFY(ended.effects.endedWithoutFinalRecord);
        QVERIFY(ended.effects.closeDockerDialog);
        // After a final record the end changes nothing.
        InstallToolDialogState done =
            reduceInstallToolDialog({}, record(u"x"_s, DeveloperToolInstallState::failure)).state;
        // A failure record has already finished this state, so ending it yields effects equal to a
        // default-constructed InstallToolDialogEffects.
        const InstallToolDialogTransition after = endInstallToolDialog(done);
        QCOMPARE(after.effects, InstallToolDialogEffects());
        QVERIFY(after.state.finished);
    }

    // Before the first record: the preparing text and animation, Cancel and a disabled
    // "Running…"; Escape and clicks outside leave it open.
    void preparing()
    {
        ScriptedToolInstallSession script;
        // The returned task is only run at the end; runTask then yields the dialog's bool result.
        auto shown = showInstallToolDialog(m_window.get(), u"Git set-up"_s, script.session());
        settle();
        QVERIFY(dialog());
        QCOMPARE(inDialog<QLabel>(u"title"_s)->text(), u"Git set-up"_s);
        QCOMPARE(message(), u"Preparing installation…"_s);
        QVERIFY(inDialog(ids::installLoading)->isVisible());
        QVERIFY(!inDialog(ids::logToggle)->isVisible());
        QVERIFY(cancelButton()->isVisible());
        QCOMPARE(closeButton()->text(), u"Running…"_s);
        QVERIFY(!closeButton()->isEnabled());

        // With no record yet, neither Escape nor a click on the overlay at (5, 5) closes the
        // dialog.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QTest::mouseClick(m_window->findChild<core::ModalOverlay *>(), Qt::LeftButton, {},
                          QPoint(5, 5));
        settle();
        QVERIFY(dialog());
        shoot(u"dialog_preparing"_s, Brightness::Light);
        shoot(u"dialog_preparing"_s, Brightness::Dark);

        // A final failure record enables Close; clicking it resolves the task to false.
        script.finishWith(record(u"Broken"_s, DeveloperToolInstallState::failure));
        settle();
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        QCOMPARE(test::runTask(std::move(shown)), false);
    }

    // Steps with their percentage; the log shows every record, one row each, in order.
    void stepsAndLog()
    {
        using S = InstallProgressStepStatus;
        ScriptedToolInstallSession script;
        auto shown = showInstallToolDialog(m_window.get(), u"Clone Shop App"_s, script.session());
        // Both records are pushed before settling: the message shows the later one, and the steps
        // come from the first because the second has none.
        script.push(
            record(u"Cloning repositories"_s, DeveloperToolInstallState::running,
                   steps({S::done, S::done, S::failed, S::skipped, S::running, S::pending})));
        script.push(record(u"Installing asdf tools"_s));
        settle();
        QCOMPARE(message(), u"Installing asdf tools"_s);
        QVERIFY(!inDialog(ids::installLoading)->isVisible());
        auto *header = inDialog<InstallProgressHeader>(u"install-progress-header"_s);
        // Four of the six steps are finished, so the header shows 67%.
        QCOMPARE(header->percentText(), u"67%"_s);
        const QList<InstallProgressStepRow *> rows =
            dialog()->findChildren<InstallProgressStepRow *>();
        QCOMPARE(rows.size(), 6);
        // Rows follow step order: index 2 is the failed step, 4 the running one and 5 the pending
        // one.
        QCOMPARE(rows.at(2)->statusText(), u"Failed"_s);
        QCOMPARE(rows.at(4)->statusText(), u"In progress…"_s);
        QCOMPARE(rows.at(5)->statusText(), u"Waiting"_s);
        auto *toggle = inDialog<QPushButton>(ids::logToggle);
        // The count in the label is the number of records received so far.
        QCOMPARE(toggle->text(), u"Show installation log (2)"_s);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->text(), u"Hide installation log"_s);
        auto *log = inDialog<InstallLogView>(u"install-log"_s);
        QVERIFY(log->isVisible());
        QCOMPARE(log->lines().count(), 2);
        script.push(record(u"Linking configuration"_s));
        settle();
        QCOMPARE(log->lines().count(), 3);
        QCOMPARE(log->lines().line(2).message, u"Linking configuration"_s);
        QCOMPARE(log->lines().line(0).message, u"Cloning repositories"_s);
        shoot(u"dialog_steps_log"_s, Brightness::Light);
        shoot(u"dialog_steps_log"_s, Brightness::Dark);

        // A success closes it by itself, with the log open.
        script.finishWith(record(u"Done"_s, DeveloperToolInstallState::success));
        // Success resolves the task to true without a click on Close.
        QCOMPARE(test::runTask(std::move(shown)), true);
    }

    void failure()
    {
        ScriptedToolInstallSession script;
        auto shown = showInstallToolDialog(m_window.get(), u"Git set-up"_s, script.session());
        script.push(record(u"Writing the configuration"_s));
        // Both records are queued before a single settle; the final failure hides Cancel and turns
        // Close into an enabled "Close" button.
        script.finishWith(record(u"Installation fehlgeschlagen: git config failed"_s,
                                 DeveloperToolInstallState::failure));
        settle();
        QVERIFY(dialog());
        QVERIFY(!cancelButton()->isVisible());
        QCOMPARE(closeButton()->text(), u"Close"_s);
        QVERIFY(closeButton()->isEnabled());
        QTest::mouseClick(inDialog<QPushButton>(ids::logToggle), Qt::LeftButton);
        const InstallLogView *log = inDialog<InstallLogView>(u"install-log"_s);
        // The mark for failure lines is pinned to this exact colour value.
        QCOMPARE(log->markOf(DeveloperToolInstallState::failure).color,
                 QColor::fromRgba(0xFFFF7F8B));
        shoot(u"dialog_failure"_s, Brightness::Light);
        shoot(u"dialog_failure"_s, Brightness::Dark);
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        QCOMPARE(test::runTask(std::move(shown)), false);
    }

    // Back changes nothing; a confirmed cancel asks the operation once and waits for its end.
    void cancel()
    {
        ScriptedToolInstallSession script;
        auto shown = showInstallToolDialog(m_window.get(), u"Git set-up"_s, script.session());
        script.push(record(u"Working"_s));
        settle();
        const auto confirmDialog = [this] {
            return m_window->findChild<QWidget *>(ids::cancelConfirmDialog);
        };
        // The confirmation is polled with QTRY because it appears only after events are processed.
        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(confirmDialog());
        QCOMPARE(confirmDialog()->findChild<QLabel *>(u"heading"_s)->text(),
                 u"Cancel installation of Git set-up?"_s);
        QTest::mouseClick(confirmDialog()->findChild<QPushButton *>(ids::cancelConfirmBack),
                          Qt::LeftButton);
        settle();
        // Back neither sends a cancel nor disables Cancel.
        QCOMPARE(script.cancelCount(), 0);
        QVERIFY(cancelButton()->isEnabled());

        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(confirmDialog());
        QTest::mouseClick(confirmDialog()->findChild<QPushButton *>(ids::cancelConfirmAccept),
                          Qt::LeftButton);
        // Accepting sends exactly one cancel; Cancel and Close then stay disabled until the
        // cancelled record arrives.
        QTRY_COMPARE(script.cancelCount(), 1);
        QVERIFY(!cancelButton()->isEnabled());
        QVERIFY(dialog());
        QVERIFY(!closeButton()->isEnabled());
        script.finishWith(record(u"Cancelled"_s, DeveloperToolInstallState::cancelled));
        settle();
        // Still one after the final record, so finishing does not trigger a second cancel.
        QCOMPARE(script.cancelCount(), 1);
        QVERIFY(closeButton()->isEnabled());
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        QCOMPARE(test::runTask(std::move(shown)), false);
    }

    // The Docker Desktop dialog opens once after the frame, closes at the next record without
    // the id, and a later request shows the banner instead.
    void dockerDesktop()
    {
        ScriptedToolInstallSession script;
        int opened = 0;
        // The extra callback runs when the Docker dialog's open button is clicked, counted in
        // opened.
        auto shown = showInstallToolDialog(m_window.get(), u"Clone"_s, script.session(),
                                           [&opened] { ++opened; });
        script.push(
            record(u"Waiting for Docker"_s, DeveloperToolInstallState::running, {}, kDocker));
        script.push(record(u"Still waiting"_s, DeveloperToolInstallState::running, {}, kDocker));
        // Two requests give one dialog; the count is checked again after settling to rule out a
        // late second open.
        QTRY_COMPARE(openDialogs(m_window.get()).count(ids::dockerDialog), 1);
        settle();
        QCOMPARE(openDialogs(m_window.get()).count(ids::dockerDialog), 1);
        QVERIFY(inDialog(ids::dockerBanner)->isVisible());
        QTest::mouseClick(m_window->findChild<QWidget *>(ids::dockerDialog)
                              ->findChild<QPushButton *>(ids::dockerOpen),
                          Qt::LeftButton);
        // Clicking open runs the callback once and leaves the Docker dialog showing.
        QCOMPARE(opened, 1);
        QCOMPARE(openDialogs(m_window.get()).count(ids::dockerDialog), 1);

        // A record without the id closes the Docker dialog and hides the banner, while the install
        // dialog stays open.
        script.push(record(u"Docker is ready"_s));
        QTRY_COMPARE(openDialogs(m_window.get()).count(ids::dockerDialog), 0);
        QVERIFY(!inDialog(ids::dockerBanner)->isVisible());
        QVERIFY(dialog());

        // A second request shows only the banner; the Docker dialog does not reopen.
        script.push(record(u"Waiting again"_s, DeveloperToolInstallState::running, {}, kDocker));
        settle();
        QCOMPARE(openDialogs(m_window.get()).count(ids::dockerDialog), 0);
        QVERIFY(inDialog(ids::dockerBanner)->isVisible());
        script.finishWith(record(u"Done"_s, DeveloperToolInstallState::success));
        QCOMPARE(test::runTask(std::move(shown)), true);
    }

    // Records that stop without a final one: finished, not succeeded, Close usable, an error.
    void earlyEnd()
    {
        QStringList errors;
        // The listener keeps only Error entries; the early end must log exactly one, and it must
        // name the dialog title.
        const core::LogSubscription listening =
            core::KxLogger::addListener([&errors](const core::LogRecord &entry) {
                if (entry.level == core::LogLevel::Error)
                    errors.append(entry.message);
            });
        ScriptedToolInstallSession script;
        auto shown = showInstallToolDialog(m_window.get(), u"Git set-up"_s, script.session());
        script.push(record(u"Working"_s));
        // The stream stops here with no success, failure or cancelled record.
        script.endWithoutFinalRecord();
        settle();
        QVERIFY(dialog());
        QVERIFY(closeButton()->isEnabled());
        QCOMPARE(closeButton()->text(), u"Close"_s);
        QVERIFY(!cancelButton()->isVisible());
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(u"Git set-up"_s));
        QTest::mouseClick(closeButton(), Qt::LeftButton);
        QCOMPARE(test::runTask(std::move(shown)), false);
    }

    // Records after the dialog has gone are dropped without harm.
    void recordsAfterTheWindowWent()
    {
        ScriptedToolInstallSession script;
        auto shown = showInstallToolDialog(m_window.get(), u"Git set-up"_s, script.session());
        settle();
        // Destroying the window removes the dialog, so the records pushed afterwards have nothing
        // to update, and the task resolves to false despite the success record.
        m_window.reset();
        script.push(record(u"Late"_s));
        script.finishWith(record(u"Done"_s, DeveloperToolInstallState::success));
        QCOMPARE(test::runTask(std::move(shown)), false);
        // A final settle lets any deferred callbacks run after the window has gone.
        settle();
    }

    // Captures the Docker dialog in both themes once it has opened.
    void dockerScreenshot()
    {
        ScriptedToolInstallSession script;
        auto shown = showInstallToolDialog(m_window.get(), u"Clone"_s, script.session());
        script.push(record(u"Waiting for Docker Desktop to start"_s,
                           DeveloperToolInstallState::running, {}, kDocker));
        QTRY_COMPARE(openDialogs(m_window.get()).count(ids::dockerDialog), 1);
        shoot(u"docker_dialog"_s, Brightness::Light);
        shoot(u"docker_dialog"_s, Brightness::Dark);
        script.finishWith(record(u"Done"_s, DeveloperToolInstallState::success));
        QCOMPARE(test::runTask(std::move(shown)), true);
    }
};

// QTEST_MAIN creates the application and runs the private slots; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestInstallDialog)
#include "tst_install_dialog.moc"
