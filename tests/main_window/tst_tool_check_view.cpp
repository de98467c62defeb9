/*
 * Tests a tool-check view by feeding it progress events through a ToolCheckReporter and reading
 * the widgets back by object name. Each test gets a fresh window, manual clock, reporter and view
 * from init(). The view reports completion through a callback that appends to m_completions. Tests
 * advance the manual clock to check when that callback fires. send() waits until the view's
 * follower state holds the reported items, so the assertions that follow never see the previous
 * event's card.
 */
#include "main_window/dialog_test_helpers.h"
#include "main_window/tool_check_view.h"

#include "workspace/developer_workspace_service.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/platform_theme.h"
#include "support/manual_clock.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace Qt::StringLiterals;
using core::Brightness;
using workspace::DeveloperToolStatus;
using workspace::ToolCheckItem;
using workspace::ToolCheckItemStatus;
using workspace::ToolCheckProgress;

// Registers the enum with the meta-type system so QTest::addColumn and QFETCH can carry it in the
// data-driven tests.
Q_DECLARE_METATYPE(ToolCheckItemStatus)

namespace {

// initTestCase sets this to English, so the literal texts compared below, such as "Not installed",
// come from that language.
const core::AppLocalizations &l10n()
{
    return core::AppLocalizations::current();
}

using test::applyTheme;
using test::saveScreenshot;
using test::themeWindow;

// The nineteen tools of the inventory, all waiting.
QList<ToolCheckItem> inventoryItems()
{
    // Status is left at its default, and the name gets an upper-case first letter, so the key
    // "docker" becomes the display name "Docker".
    QList<ToolCheckItem> items;
    for (const QString &key : workspace::DeveloperWorkspaceService::toolCatalogueKeys()) {
        ToolCheckItem item;
        item.name = key.at(0).toUpper() + key.mid(1);
        item.executable = key;
        items.append(item);
    }
    return items;
}

// The item is taken by value, so the caller's list changes only when it assigns the result back.
// installed is true only for installed and updateAvailable, so missing and unavailable items carry
// a result with installed false.
ToolCheckItem finished(ToolCheckItem item, ToolCheckItemStatus status)
{
    DeveloperToolStatus result;
    result.name = item.name;
    result.executable = item.executable;
    result.installed =
        status == ToolCheckItemStatus::installed || status == ToolCheckItemStatus::updateAvailable;
    item.status = status;
    item.result = result;
    return item;
}

// done defaults to false, so most events are mid-stream snapshots of the whole item list.
ToolCheckProgress checkEvent(QList<ToolCheckItem> items, bool done = false)
{
    ToolCheckProgress progress;
    progress.items = std::move(items);
    progress.done = done;
    return progress;
}

} // namespace

class TestToolCheckView : public QObject
{
    Q_OBJECT

private:
    // Owns the view through Qt parenting, so resetting it also deletes the view.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<workspace::ToolCheckReporter> m_check;
    // A QPointer, so it becomes null once nothingAfterDispose deletes the view.
    QPointer<ToolCheckView> m_view;
    // Each call of the view's completion callback appends one list, so its size counts the
    // hand-overs.
    QList<QList<DeveloperToolStatus>> m_completions;

    // findChild searches recursively and returns null when no child has the name, which lets tests
    // assert that a part is absent.
    template <typename T = QWidget> T *part(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

    // The rows from top to bottom.
    QStringList rowOrder() const
    {
        // Sorts by each row's y position in window coordinates; stable_sort keeps the findChildren
        // order for rows at equal height. A name like "tool-check-row-docker" yields the key
        // "docker".
        QList<QWidget *> rows;
        for (QWidget *widget : m_window->findChildren<QWidget *>())
            if (widget->objectName().startsWith(u"tool-check-row-"_s))
                rows.append(widget);
        std::stable_sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        QStringList keys;
        for (QWidget *row : rows)
            keys.append(row->objectName().mid(QStringLiteral("tool-check-row-").size()));
        return keys;
    }

    QWidget *row(const QString &key) const { return part(u"tool-check-row-"_s + key); }

    // Hands an event to the view and lets it arrive.
    void send(const ToolCheckProgress &progress)
    {
        // QTRY_COMPARE keeps processing events until the follower's items equal the sent ones, or
        // the macro times out and fails the test.
        m_check->report(progress);
        QTRY_COMPARE(m_view->follower().state().items, progress.items);
        // Lets the nested layouts of the rebuilt card settle.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void makeView()
    {
        // The completion lambda captures this, so the view must not outlive the test object;
        // cleanup() destroys it with the window.
        m_view = new ToolCheckView(
            m_check->session(), *m_clock,
            [this](QList<DeveloperToolStatus> tools) { m_completions.append(tools); },
            m_window.get());
        // Sized to the window so row positions and screenshots use the full area.
        m_view->resize(m_window->size());
        m_view->show();
    }

private slots:
    void initTestCase()
    {
        // English is set once for the whole run, so every hard-coded text in the tests matches.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        core::setAppAssetsRoot(test::builtAssetsFolder());
        // Guards the fixed indices used below (5, 17, 18) and the "of 19" texts.
        QCOMPARE(inventoryItems().size(), 19);
    }

    void init()
    {
        // Each test starts in light theme; screenshots() may switch it for its own rows.
        applyTheme(Brightness::Light);
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 1400);
        core::AppColors::markThemeBrightness(m_window.get(), Brightness::Light);
        m_clock = std::make_unique<test::ManualClock>();
        m_check = std::make_unique<workspace::ToolCheckReporter>();
        m_completions.clear();
        makeView();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, taking the view with it, before the reporter and clock the view
        // was built from.
        m_window.reset();
        m_check.reset();
        m_clock.reset();
    }

    // Before any event: the large loading animation and "Checking…", no bar.
    void beforeTheFirstEvent()
    {
        QVERIFY(part(u"tool-check-loading"_s));
        QCOMPARE(part<QLabel>(u"tool-check-loading-text"_s)->text(),
                 l10n().local_tool_check_status_checking());
        QVERIFY(!part(u"tool-check-bar"_s));
        QVERIFY(part(u"tool-check-running"_s));
        QVERIFY(!part(u"tool-check-done"_s));
    }

    // All pending: an indeterminate bar and "0 of 19"; the first finished item (the third,
    // out of order) gives 1/19 with the rows kept in inventory order.
    void progressOfTheFinishedItems()
    {
        QList<ToolCheckItem> items = inventoryItems();
        send(checkEvent(items));
        auto *bar = part<QProgressBar>(u"tool-check-bar"_s);
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0);
        // A range of 0 to 0 makes QProgressBar indeterminate while nothing has finished.
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(part<QLabel>(u"tool-check-progress"_s)->text(), u"0 of 19 checked"_s);
        QVERIFY(!part(u"tool-check-loading"_s));
        QCOMPARE(rowOrder(), workspace::DeveloperWorkspaceService::toolCatalogueKeys());

        // Items 0 to 2 are checking and only item 2 finishes, so the count is 1 even though the
        // items before it are unfinished.
        for (int i = 0; i < 3; ++i)
            items[i].status = ToolCheckItemStatus::checking;
        items[2] = finished(items[2], ToolCheckItemStatus::installed);
        send(checkEvent(items));
        bar = part<QProgressBar>(u"tool-check-bar"_s);
        QCOMPARE(bar->maximum(), 19);
        QCOMPARE(bar->value(), 1);
        QCOMPARE(part<QLabel>(u"tool-check-progress"_s)->text(), u"1 of 19 checked"_s);
        QCOMPARE(rowOrder(), workspace::DeveloperWorkspaceService::toolCatalogueKeys());
        // One divider between each pair of the 19 rows gives 18.
        QCOMPARE(m_window->findChildren<QWidget *>(u"tool-check-divider"_s).size(), 18);
    }

    void statusTable_data()
    {
        QTest::addColumn<ToolCheckItemStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon"); // -1: the loading status instead
        QTest::addColumn<bool>("faded");
        // Only pending rows are faded; the table gives a spinner (icon -1) for pending and
        // checking, and an icon for the four final states.
        QTest::newRow("pending") << ToolCheckItemStatus::pending << u"Waiting"_s << -1 << true;
        QTest::newRow("checking") << ToolCheckItemStatus::checking << u"Checking…"_s << -1 << false;
        QTest::newRow("installed") << ToolCheckItemStatus::installed << u"Installed"_s
                                   << int(core::AppIcon::checkCircle) << false;
        QTest::newRow("update available")
            << ToolCheckItemStatus::updateAvailable << u"Update available"_s
            << int(core::AppIcon::systemUpdate) << false;
        QTest::newRow("missing") << ToolCheckItemStatus::missing << u"Not installed"_s
                                 << int(core::AppIcon::close) << false;
        QTest::newRow("unavailable") << ToolCheckItemStatus::unavailable << u"Not available"_s
                                     << int(core::AppIcon::block) << false;
    }

    void statusTable()
    {
        QFETCH(ToolCheckItemStatus, status);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(bool, faded);
        QList<ToolCheckItem> items = inventoryItems();
        // Index 5 is the docker entry in catalogue order, confirmed by the name check below.
        ToolCheckItem &docker = items[5];
        // Relies on the four final states ordering at or after installed; pending and checking
        // keep the unfinished item. The next line sets the status in both cases.
        docker = status >= ToolCheckItemStatus::installed ? finished(docker, status) : docker;
        docker.status = status;
        send(checkEvent(items));
        QWidget *dockerRow = row(u"docker"_s);
        QVERIFY(dockerRow);
        QCOMPARE(dockerRow->findChild<QLabel *>(u"tool-check-name"_s)->text(), u"Docker"_s);
        QCOMPARE(dockerRow->findChild<QLabel *>(u"tool-check-state"_s)->text(), text);
        auto *mark = dockerRow->findChild<QLabel *>(u"tool-check-state-icon"_s);
        auto *spinner = dockerRow->findChild<QWidget *>(u"tool-check-state-spinner"_s);
        if (icon < 0) {
            QVERIFY(!mark);
            QVERIFY(spinner);
        } else {
            QVERIFY(mark);
            QVERIFY(!spinner);
            QCOMPARE(mark->property("appIcon").toInt(), icon);
        }
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(dockerRow->graphicsEffect());
        QCOMPARE(bool(effect), faded);
        // The faded opacity is exactly 0.55.
        if (effect)
            QCOMPARE(effect->opacity(), 0.55);
    }

    // The done event shows the check mark and the full bar; the statuses follow 700 ms later,
    // once, in item order.
    void completesSevenHundredMillisecondsAfterDone()
    {
        QList<ToolCheckItem> items = inventoryItems();
        send(checkEvent(items));
        for (ToolCheckItem &item : items)
            item = finished(item, ToolCheckItemStatus::installed);
        // The last item is overwritten as unavailable, so the completed list mixes installed and
        // unavailable tools.
        items[18] = finished(items[18], ToolCheckItemStatus::unavailable);
        const ToolCheckProgress last = checkEvent(items, true);
        send(last);
        // The reporter's own finish comes after the done event.
        m_check->finish(core::OperationResult::succeeded());
        QCoreApplication::processEvents();
        QVERIFY(m_view->isDone());
        QVERIFY(part(u"tool-check-done"_s));
        QVERIFY(!part(u"tool-check-running"_s));
        auto *bar = part<QProgressBar>(u"tool-check-bar"_s);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(part<QLabel>(u"tool-check-progress"_s)->text(), u"19 of 19 checked"_s);
        QVERIFY(m_completions.isEmpty());
        // At 699 ms nothing has fired; the extra 1 ms reaches exactly 700 and fires once. Five
        // more seconds must not fire again.
        m_clock->advance(std::chrono::milliseconds(699));
        QVERIFY(m_completions.isEmpty());
        m_clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(m_completions.size(), 1);
        QCOMPARE(m_completions.front(), last.completedTools());
        m_clock->advance(std::chrono::seconds(5));
        QCOMPARE(m_completions.size(), 1);
    }

    // Gone before the done event, or between it and the hand-over: nothing is reported.
    void nothingAfterDispose_data()
    {
        QTest::addColumn<bool>("afterDone");
        QTest::newRow("before the done event") << false;
        QTest::newRow("during the pause") << true;
    }

    void nothingAfterDispose()
    {
        QFETCH(bool, afterDone);
        QList<ToolCheckItem> items = inventoryItems();
        for (ToolCheckItem &item : items)
            item = finished(item, ToolCheckItemStatus::missing);
        if (afterDone) {
            send(checkEvent(items, true));
            // 300 ms lands inside the 700 ms pause, before the hand-over.
            m_clock->advance(std::chrono::milliseconds(300));
        }
        // Deleting the view nulls m_view; the reporter keeps emitting afterwards, and no callback
        // may reach m_completions.
        delete m_view;
        m_check->report(checkEvent(items, true));
        m_check->finish(core::OperationResult::succeeded());
        QCoreApplication::processEvents();
        m_clock->advance(std::chrono::seconds(2));
        QCoreApplication::processEvents();
        QVERIFY(m_completions.isEmpty());
    }

    // A stream that ends without its done event completes all the same, 700 ms after its
    // end, with the results its items already carry, and says so in the log.
    void endWithoutDoneCompletesWithWhatItHas_data()
    {
        QTest::addColumn<int>("finishedItems"); // -1: no event at all
        QTest::newRow("two finished") << 2;
        QTest::newRow("none finished") << 0;
        QTest::newRow("no event") << -1;
    }

    void endWithoutDoneCompletesWithWhatItHas()
    {
        QFETCH(int, finishedItems);
        QList<core::LogRecord> errors;
        // The subscription is held for the whole test so the listener stays registered until it
        // ends.
        const core::LogSubscription subscription =
            core::KxLogger::addListener([&errors](const core::LogRecord &record) {
                if (record.level == core::LogLevel::Error)
                    errors.append(record);
            });
        QList<DeveloperToolStatus> expected;
        // With 2, items 0 and 1 are installed and item 2 is checking, so two tools are expected.
        // With 0, only item 0 is checking and the list is empty. With -1, no event is sent at all.
        if (finishedItems >= 0) {
            QList<ToolCheckItem> items = inventoryItems();
            for (int i = 0; i < finishedItems; ++i)
                items[i] = finished(items[i], ToolCheckItemStatus::installed);
            items[finishedItems].status = ToolCheckItemStatus::checking;
            const ToolCheckProgress progress = checkEvent(items);
            send(progress);
            expected = progress.completedTools();
        }
        // A failed finish without a done event must log exactly one error and still complete after
        // the pause.
        m_check->finish(core::OperationResult::failed(u"persisting failed"_s));
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(errors.front().message.contains(u"without its done event"_s));
        QVERIFY(m_completions.isEmpty());
        m_clock->advance(std::chrono::milliseconds(699));
        QVERIFY(m_completions.isEmpty());
        m_clock->advance(std::chrono::milliseconds(1));
        QCOMPARE(m_completions.size(), 1);
        QCOMPARE(m_completions.front(), expected);
        // qMax maps the "no event" row's -1 to an expected count of 0.
        QCOMPARE(m_completions.front().size(), qMax(finishedItems, 0));
    }

    // Supplies the brightness column that screenshots() fetches.
    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(Brightness, brightness);
        themeWindow(m_window.get(), brightness);
        m_window->resize(900, 1250);
        m_view->resize(m_window->size());

        QList<ToolCheckItem> items = inventoryItems();
        // The first seven items finish with mixed outcomes, items 7 to 9 are checking and the rest
        // stay pending, for the midway image.
        const QList<ToolCheckItemStatus> done = {
            ToolCheckItemStatus::installed,   ToolCheckItemStatus::updateAvailable,
            ToolCheckItemStatus::installed,   ToolCheckItemStatus::missing,
            ToolCheckItemStatus::installed,   ToolCheckItemStatus::installed,
            ToolCheckItemStatus::unavailable,
        };
        for (qsizetype i = 0; i < done.size(); ++i)
            items[i] = finished(items[i], done.at(i));
        for (int i = 7; i < 10; ++i)
            items[i].status = ToolCheckItemStatus::checking;
        send(checkEvent(items));
        QVERIFY(saveScreenshot(m_window.get(), u"install_tool_check_midway"_s, brightness));

        // The remaining items finish, with index 17 missing, and the done event produces the final
        // image.
        for (qsizetype i = done.size(); i < items.size(); ++i)
            items[i] = finished(items[i], i == 17 ? ToolCheckItemStatus::missing
                                                  : ToolCheckItemStatus::installed);
        send(checkEvent(items, true));
        QVERIFY(saveScreenshot(m_window.get(), u"install_tool_check_done"_s, brightness));
    }
};

// The moc include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestToolCheckView)
#include "tst_tool_check_view.moc"
