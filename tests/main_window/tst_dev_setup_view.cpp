/*
 * Tests the dev-setup view by building a DevSetupView inside a padded scroll area and feeding it
 * from a Bench of lambdas that record every callback. The tests check card geometry, status
 * strips, the install, settings and recheck actions, the project filter dialog and its search,
 * elision of long names, and screenshots in each brightness. Bench owns a manual clock and a real
 * ToolInstallQueueService. An install that HeldInstall keeps open leaves its card in the queued
 * state until the test finishes the reporter. Tests change Bench fields and then call refresh on
 * the view to simulate what the main window would hand it.
 */
#include "dev_setup_statuses.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_assets.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"
#include "main_window/dev_setup/dev_setup_filter.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/dev_setup/dev_setup_view.h"
#include "main_window/dev_setup/tool_icons.h"
#include "main_window/dialog_test_helpers.h"
#include "support/manual_clock.h"
#include "workspace/tool_install_queue.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace quorrel;
using namespace quorrel::main_window;
using namespace quorrel::test::dev_setup;
namespace ids = quorrel::main_window::dev_setup_ids;

// Lets QFETCH read the Brightness column that test::addBrightnessRows adds to the screenshot rows.
Q_DECLARE_METATYPE(quorrel::core::Brightness)

namespace {

using test::applyTheme;
using test::builtAssetsFolder;

// The application's assets as the build copies them beside the program.
// One install whose progress the test sends by hand.
struct HeldInstall
{
    // The queue runs this reporter's session, and the test calls finish on it to end the install.
    workspace::ToolInstallReporter reporter;
    // The returned operation captures this, so the HeldInstall must stay alive while the queue may
    // still call it. Each test therefore keeps the HeldInstall on its stack until the queue's
    // active count is back to zero.
    workspace::ToolInstallTask::StartOperation start()
    {
        return [this] { return reporter.session(); };
    }
};

// The state the main window would hand the view, held by the test.
struct Bench
{
    // A fixed clock keeps the queue's timestamps independent of wall time. It is declared before
    // queue because the queue is built from it, and members initialise in declaration order.
    test::ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 30))};
    workspace::ToolInstallQueueService queue{clock};
    // Starts as the default fixture snapshot. A test may replace it or edit its projects before
    // building a Window, and the view reads it through the snapshot lambda on every refresh.
    std::optional<workspace::DeveloperWorkspaceSnapshot> current = snapshot();
    // An empty value means no project filter is set.
    std::optional<QString> filter;
    QSet<QString> verifying;
    bool checkRequired = false;
    int checkRequests = 0;
    QList<workspace::DeveloperToolStatus> installs;
    QList<workspace::DeveloperToolStatus> settings;
    QList<std::optional<QString>> filterChanges;

    // Every lambda captures this, so the view always reads the live Bench fields; the Bench must
    // therefore outlive the view built from these sources.
    DevSetupViewSources sources()
    {
        DevSetupViewSources s;
        s.snapshot = [this] { return current; };
        s.projectFilter = [this] { return filter; };
        // Records each value passed and stores it, so the next projectFilter read sees the change.
        // A clear arrives here as nullopt.
        s.setProjectFilter = [this](std::optional<QString> id) {
            filterChanges.append(id);
            filter = id;
        };
        s.verifyingExecutables = [this] { return verifying; };
        s.activeTask = [this](const QString &key) { return queue.activeTaskFor(key); };
        // A fixed time keeps the "Last checked" text that strips compares deterministic.
        s.lastSavedAt = [] { return QDateTime(QDate(2025, 3, 5), QTime(9, 7)); };
        s.toolCheckRequired = [this] { return checkRequired; };
        s.requestToolCheck = [this] { ++checkRequests; };
        // No project has an icon URL.
        s.projectIconUrl = [](const QString &) { return std::nullopt; };
        s.requestInstall = [this](const workspace::DeveloperToolStatus &t) { installs.append(t); };
        s.showToolSettings = [this](const workspace::DeveloperToolStatus &t) {
            settings.append(t);
        };
        return s;
    }
};

// The view in a scrolling window as the section pane holds it.
struct Window
{
    QWidget window;
    DevSetupView *view;

    // Nests the view as window, layout, scroll area, padding widget with 24 px margins, then the
    // view. The margins on both sides take 48 px, which is why cardSize expects each section to be
    // windowWidth - 48 wide. Both scroll bars are off so they never take width from the layout.
    Window(Bench &bench, int width, int height = 900)
    {
        window.resize(width, height);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *padding = new QWidget;
        auto *padded = new QVBoxLayout(padding);
        padded->setContentsMargins(24, 24, 24, 24);
        view = new DevSetupView(bench.sources(), padding);
        padded->addWidget(view);
        scroll->setWidget(padding);
        layout->addWidget(scroll);
        window.show();
    }

    // Waits for the window to be exposed, then processes events and waits 20 ms so the layouts
    // settle. It returns false when the window never appears, so callers can wrap it in QVERIFY.
    bool settle()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QApplication::processEvents();
        QTest::qWait(20);
        return true;
    }

    // Searches the whole window tree by object name, which includes the modal overlay once a
    // dialog is open.
    template <typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }
};

// Prefixes the file name with "dev_setup_". A failing QVERIFY here returns only from this helper.
void save(QWidget &widget, const QString &name, core::Brightness brightness)
{
    QVERIFY(test::saveScreenshot(&widget, u"dev_setup_"_qs + name, brightness));
}

// Finds the section that contains a label with the given object name, such as a category title. It
// returns nullptr when that category is not shown, for example when a filter has hidden it.
ToolCategorySection *sectionOf(DevSetupView *view, const QString &id)
{
    for (ToolCategorySection *section : view->sections()) {
        if (section->findChild<QLabel *>(id))
            return section;
    }
    return nullptr;
}

// Returns nullptr when no dialog is open, so tests poll it with QTRY both to wait for a dialog to
// open and to wait for it to close.
core::ModalOverlay *openOverlay(QWidget &window)
{
    return window.findChild<core::ModalOverlay *>();
}

} // namespace

class TestDevSetupView final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // English texts make the string comparisons below match, and the assets root lets
        // AssetOrIcon find the picture files.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
        core::setAppAssetsRoot(builtAssetsFolder());
    }

    // Resets the theme because screenshots switches it for each brightness row.
    void cleanup() { applyTheme(core::Brightness::Light); }

    // Every picture the table names is one of the program's assets.
    void assetsExist()
    {
        // The test is skipped rather than failed when the build has not produced the asset folder.
        if (!QDir(builtAssetsFolder()).exists())
            QSKIP("the application's assets are not built (target quorrel_app_assets)");
        QSet<QString> names;
        // Each executable key is mapped to its asset path. The dereference relies on every key
        // listed here having a path.
        for (const QString &key : {u"git"_qs,
                                   u"brew"_qs,
                                   u"gitlab-token"_qs,
                                   u"docker"_qs,
                                   u"chrome"_qs,
                                   u"nginx"_qs,
                                   u"claude"_qs,
                                   u"codex"_qs,
                                   u"cursor"_qs,
                                   u"antigravity"_qs,
                                   u"code"_qs,
                                   u"idea"_qs,
                                   u"fvm"_qs,
                                   u"nvm"_qs,
                                   u"hvm"_qs,
                                   u"pvm"_qs,
                                   u"asdf-plugin-java"_qs,
                                   u"asdf-plugin-ruby"_qs,
                                   u"zv"_qs,
                                   u"asdf"_qs,
                                   u"pod"_qs,
                                   u"xcode"_qs})
            names.insert(*toolAssetPathForExecutable(key));
        // There are 22 keys, so a set of 22 paths shows that no two keys share a picture.
        QCOMPARE(names.size(), 22);
        for (const QString &name : names) {
            // The icon is only a fallback; showsAsset is false when the picture file could not be
            // used and the icon was drawn instead.
            AssetOrIcon picture(name, core::AppIcon::code, 32, Qt::black);
            QVERIFY2(picture.showsAsset(), qPrintable(name));
        }
    }

    void cardSize_data()
    {
        // The widths are chosen so the layout lands on the case each row names.
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("wide") << 1100;
        QTest::newRow("three columns") << 748;
        QTest::newRow("one column") << 408;
    }

    // Every card is 116 high and as wide as the metrics give for its section; the rows fit.
    void cardSize()
    {
        QFETCH(int, windowWidth);
        Bench bench;
        Window w(bench, windowWidth);
        QVERIFY(w.settle());
        QVERIFY(!w.view->sections().isEmpty());
        for (ToolCategorySection *section : w.view->sections()) {
            // Adding 1e-6 before the floor keeps a width like 224.9999999 from the floating-point
            // metrics at 225 instead of dropping it to 224.
            const int expected = int(
                std::floor(DevSetupToolGridMetrics::forWidth(section->width()).cardWidth + 1e-6));
            // 48 is the 24 px padding on each side.
            QCOMPARE(section->width(), windowWidth - 48);
            // The first row holds as many cards as the metrics planned columns.
            const int columns = int(std::lround((section->width() + 12.0) / (expected + 12.0)));
            int firstRow = 0;
            // Counts the cards that share the first card's y position.
            for (SetupToolCard *card : section->cards())
                firstRow += card->y() == section->cards().first()->y() ? 1 : 0;
            // A section with fewer cards than columns has a first row shorter than the column
            // count.
            QCOMPARE(firstRow, std::min<int>(columns, int(section->cards().size())));
            for (SetupToolCard *card : section->cards()) {
                QCOMPARE(card->height(), 116);
                QCOMPARE(card->width(), expected);
                // right() is the last pixel inside the card, so being below the section width
                // means the card fits.
                QVERIFY(card->geometry().right() < section->width());
            }
        }
    }

    void strips()
    {
        Bench bench;
        // Both executables are marked verifying, yet only claude is expected to show the verifying
        // strip. fvm keeps its installed strip and has no install strip.
        bench.verifying = {u"claude"_qs, u"fvm"_qs};
        Window w(bench, 1100);
        QVERIFY(w.settle());
        QVERIFY(w.find<QWidget>(u"local-dev-setup-tool-claude-status-verifying"_qs));
        QVERIFY(w.find<QWidget>(u"local-dev-setup-tool-fvm-status-installed"_qs));
        QVERIFY(!w.find<QWidget>(u"local-dev-setup-tool-fvm-install"_qs));
        QVERIFY(w.find<QWidget>(u"local-dev-setup-tool-zv-install"_qs));
        // No card at all exists for asdf in this fixture.
        QVERIFY(!w.find<QWidget>(u"local-dev-setup-tool-asdf"_qs));
        auto *title = w.find<QLabel>(u"local-dev-setup-category-ide"_qs);
        QVERIFY(title);
        QCOMPARE(title->text(), u"IDEs"_qs);
        // The text is formatted from Bench's fixed lastSavedAt as day.month.year hours:minutes.
        QCOMPARE(w.find<core::ClampedText>(QString::fromLatin1(ids::lastChecked))->text(),
                 u"Last checked: 05.03.2025 09:07"_qs);
    }

    // A tap on a strip hands the status to the install request; the gear opens the settings.
    void actions()
    {
        Bench bench;
        Window w(bench, 1100);
        QVERIFY(w.settle());
        // git is the first tool of the fixture, so the recorded install request must equal that
        // first status.
        auto *git = w.find<QAbstractButton>(u"local-dev-setup-tool-git-install"_qs);
        QVERIFY(git);
        QTest::mouseClick(git, Qt::LeftButton);
        QCOMPARE(bench.installs.size(), 1);
        QCOMPARE(bench.installs.first(), snapshot().tools.first());
        // Clicking the gear records a settings request only, which is why installs still holds
        // exactly one entry afterwards.
        auto *gear = w.find<QToolButton>(ids::toolSettings(u"olmuth-extension"_qs));
        QVERIFY(gear);
        QCOMPARE(gear->accessibleName(), u"Tool settings"_qs);
        QTest::mouseClick(gear, Qt::LeftButton);
        QCOMPARE(bench.settings.size(), 1);
        QCOMPARE(bench.settings.first().executable, u"olmuth-extension"_qs);
        QCOMPARE(bench.installs.size(), 1);
    }

    // A queued install rebuilds its own card only; its end brings the action strip back.
    void queueChangeRebuildsOneCard()
    {
        Bench bench;
        Window w(bench, 1100);
        QVERIFY(w.settle());
        // cardBuildCount counts card constructions; the full fixture builds 19 cards on first
        // show.
        const int built = w.view->cardBuildCount();
        QCOMPARE(built, 19);
        HeldInstall install;
        const auto nvm = snapshot().tools.at(2);
        // The task is queued under the tool's name, which the activeTask lambda looks up for each
        // card. The next refresh sees a task for nvm only and rebuilds that one card, giving built
        // + 1.
        bench.queue.enqueue(nvm.name, install.start(), nvm);
        w.view->refresh();
        QCOMPARE(w.view->cardBuildCount(), built + 1);
        QVERIFY(w.find<QWidget>(ids::toolQueue(u"nvm"_qs)));
        QVERIFY(!w.find<QWidget>(u"local-dev-setup-tool-nvm-install"_qs));
        // An unchanged queue triggers no rebuild.
        w.view->refresh(); // nothing changed
        QCOMPARE(w.view->cardBuildCount(), built + 1);
        // The queue completes the finished session asynchronously, hence the QTRY wait for the
        // active count to reach zero.
        install.reporter.finish(core::OperationResult::succeeded());
        QTRY_COMPARE_WITH_TIMEOUT(bench.queue.activeCount(), 0, 5000);
        w.view->refresh();
        // When the task ends, the same card is rebuilt once more and gets its install strip back.
        QCOMPARE(w.view->cardBuildCount(), built + 2);
        QVERIFY(w.find<QWidget>(u"local-dev-setup-tool-nvm-install"_qs));
    }

    void recheck()
    {
        Bench bench;
        Window w(bench, 1100);
        QVERIFY(w.settle());
        auto *button = w.find<QPushButton>(QString::fromLatin1(ids::recheck));
        QVERIFY(button);
        // The button is enabled while no check is required.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(bench.checkRequests, 1);
        // Once a check is required the button is disabled and a click on it sends no request. The
        // button is looked up again after refresh because refresh may have replaced the widget.
        bench.checkRequired = true;
        w.view->refresh();
        button = w.find<QPushButton>(QString::fromLatin1(ids::recheck));
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(bench.checkRequests, 1);
    }

    // The filter button opens the dialog; a chip chooses, Escape changes nothing; the clear
    // button exists only with a filter and clears it.
    void filterFlow()
    {
        Bench bench;
        Window w(bench, 1100);
        QVERIFY(w.settle());
        // Before any filter is set, neither the clear button nor the hint exists.
        QVERIFY(!w.find<QWidget>(QString::fromLatin1(ids::filterClear)));
        QVERIFY(!w.find<QWidget>(QString::fromLatin1(ids::filterHint)));
        auto *button = w.find<QPushButton>(QString::fromLatin1(ids::filterButton));
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), u"Filter"_qs);

        QTest::mouseClick(button, Qt::LeftButton);
        // The dialog opens asynchronously in a modal overlay.
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay(w.window), 2000);
        auto *search = w.find<QLineEdit>(QString::fromLatin1(ids::filterSearch));
        QVERIFY(search);
        // The search field must hold focus so that the Escape key reaches it.
        QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), 2000);
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!openOverlay(w.window), 2000);
        // A dismissal with Escape never calls setProjectFilter.
        QVERIFY(bench.filterChanges.isEmpty());

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay(w.window), 2000);
        auto *chip = w.find<QAbstractButton>(ids::filterChip(u"p-shop"_qs));
        QVERIFY(chip);
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bench.filterChanges.size(), 1, 2000);
        QCOMPARE(bench.filterChanges.first(), std::optional<QString>(u"p-shop"_qs));
        // The view reads the filter only when it refreshes, so the sections change only after this
        // call.
        w.view->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!openOverlay(w.window), 2000);
        // The mobile category is hidden under the p-shop filter.
        QVERIFY(!sectionOf(w.view, u"local-dev-setup-category-mobile"_qs));
        auto *hint = w.find<QLabel>(QString::fromLatin1(ids::filterHint));
        QVERIFY(hint);
        QCOMPARE(hint->text(), u"Recommended tools for \"Web Shop\":"_qs);
        button = w.find<QPushButton>(QString::fromLatin1(ids::filterButton));
        // The filter button's accessible name becomes the filtered project's name.
        QCOMPARE(button->accessibleName(), u"Web Shop"_qs);

        // The chip of the filtered project keeps the filter.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay(w.window), 2000);
        chip = w.find<QAbstractButton>(ids::filterChip(u"p-shop"_qs));
        QVERIFY(static_cast<DevSetupProjectChip *>(chip)->isSelected());
        QVERIFY(!static_cast<DevSetupProjectChip *>(
                     w.find<QAbstractButton>(QString::fromLatin1(ids::filterChipAll)))
                     ->isSelected());
        // Clicking the already selected chip sends the same id again rather than clearing the
        // filter, so filterChanges grows to two equal values.
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bench.filterChanges.size(), 2, 2000);
        QCOMPARE(bench.filterChanges.last(), std::optional<QString>(u"p-shop"_qs));
        w.view->refresh();

        auto *clear = w.find<QToolButton>(QString::fromLatin1(ids::filterClear));
        QVERIFY(clear);
        QCOMPARE(clear->accessibleName(), u"Clear filter"_qs);
        QTest::mouseClick(clear, Qt::LeftButton);
        // The clear button sets nullopt directly, without a dialog, so the change is recorded
        // synchronously.
        QCOMPARE(bench.filterChanges.last(), std::nullopt);
        w.view->refresh();
        QVERIFY(!w.find<QWidget>(QString::fromLatin1(ids::filterClear)));
        QVERIFY(sectionOf(w.view, u"local-dev-setup-category-mobile"_qs));
    }

    void noProjectsNoFilterButton()
    {
        Bench bench;
        // snapshot(false) builds the fixture without projects, which removes the filter button
        // while the recheck button stays.
        bench.current = snapshot(false);
        Window w(bench, 1100);
        QVERIFY(w.settle());
        QVERIFY(!w.find<QWidget>(QString::fromLatin1(ids::filterButton)));
        QVERIFY(w.find<QWidget>(QString::fromLatin1(ids::recheck)));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("chips");
        // An empty query keeps every project in its original order.
        QTest::newRow("empty") << QString() << QStringList{u"p-shop"_qs, u"p-app"_qs, u"p-docs"_qs};
        // The query is trimmed and matched without regard to case.
        QTest::newRow("upper case, blanks") << u"  SHOP "_qs << QStringList{u"p-shop"_qs};
        QTest::newRow("slug only") << u"portal"_qs << QStringList{u"p-docs"_qs};
        QTest::newRow("name and slug") << u"app"_qs << QStringList{u"p-app"_qs};
        QTest::newRow("nothing") << u"zzz"_qs << QStringList{};
    }

    // Typing narrows the chips; "All projects" stays, and without a match "No results found".
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, chips);
        QStringList matched;
        // The matcher is first checked on its own; the same query is then typed into the real
        // dialog.
        for (const auto &project : matchFilterProjects(projects(), query))
            matched.append(project.id);
        QCOMPARE(matched, chips);

        QWidget window;
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The outer optional tells whether the coroutine has finished; the inner one is the
        // dialog's answer, where nullopt means the dialog was dismissed.
        std::optional<std::optional<DevSetupProjectFilterResult>> answer;
        // The lambda captures by reference. The running task is kept alive until the test ends so
        // the suspended coroutine is not destroyed while the dialog is open.
        auto dialog = [&]() -> QCoro::Task<> {
            answer =
                co_await showDevSetupProjectFilterDialog(&window, projects(), {}, std::nullopt);
        };
        QCoro::Task<> running = dialog();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QLineEdit *>(), 2000);
        auto *search = window.findChild<QLineEdit *>();
        // keyClicks types the query one character at a time, so the chips narrow on each
        // keystroke.
        QTest::keyClicks(search, query);
        // The "All projects" chip stays visible whatever the query.
        QVERIFY(window.findChild<QWidget *>(QString::fromLatin1(ids::filterChipAll)));
        QStringList shown;
        for (const auto &project : projects()) {
            if (window.findChild<QWidget *>(ids::filterChip(project.id)))
                shown.append(project.id);
        }
        QCOMPARE(shown, chips);
        auto *none = window.findChild<QLabel *>(QString::fromLatin1(ids::filterNoResults));
        // The no-results label exists exactly when no project chip matches.
        QCOMPARE(none != nullptr, chips.isEmpty());
        if (none)
            QCOMPARE(none->text(), u"No results found"_qs);
        QTest::mouseClick(
            window.findChild<QAbstractButton *>(QString::fromLatin1(ids::filterChipAll)),
            Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
        // Choosing "All projects" answers allProjects, which is distinct from a dismissal.
        QCOMPARE(*answer, std::optional(DevSetupProjectFilterResult::allProjects));
    }

    // A click beside the dialog leaves the filter as it was.
    void outsideClickDismisses()
    {
        QWidget window;
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::optional<std::optional<DevSetupProjectFilterResult>> answer;
        auto dialog = [&]() -> QCoro::Task<> {
            // The dialog opens with p-app as the current filter.
            answer = co_await showDevSetupProjectFilterDialog(&window, projects(), {},
                                                              std::optional<QString>(u"p-app"_qs));
        };
        QCoro::Task<> running = dialog();
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay(window), 2000);
        // Clicking at (5, 5) of the overlay hits the dimmed area beside the dialog, which answers
        // nullopt.
        QTest::mouseClick(openOverlay(window), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
        QCOMPARE(*answer, std::nullopt);
    }

    // A long name is cut in the button and in its chip.
    void longNamesElided()
    {
        Bench bench;
        const QString longName =
            u"Kundenportal für die Verwaltung sämtlicher Wartungsverträge und Serviceeinsätze"_qs;
        // The first project is the one p-shop selects, so the filter button shows this long name.
        bench.current->projects[0].name = longName;
        bench.filter = u"p-shop"_qs;
        Window w(bench, 1100);
        QVERIFY(w.settle());
        auto *label = w.find<QLabel>(QString::fromLatin1(ids::filterButtonLabel));
        QVERIFY(label);
        QVERIFY(label->text().endsWith(u'…'));
        // The label's text must fit within 140 px and the whole button within 240 px.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 140);
        QVERIFY(w.find<QWidget>(QString::fromLatin1(ids::filterButton))->width() <= 240);
        QTest::mouseClick(w.find<QPushButton>(QString::fromLatin1(ids::filterButton)),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay(w.window), 2000);
        auto *chip = static_cast<DevSetupProjectChip *>(
            w.find<QAbstractButton>(ids::filterChip(u"p-shop"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(chip->isVisible(), 2000);
        QVERIFY(chip->displayedLabel().endsWith(u'…'));
        // The chip shows a shortened form of the name.
        QVERIFY(chip->displayedLabel().size() < longName.size());
        // The overlay is dismissed so no dialog is left open when the test ends.
        openOverlay(w.window)->dismiss();
    }

    void screenshots_data() { test::addBrightnessRows(); }

    void screenshots()
    {
        QFETCH(core::Brightness, brightness);
        applyTheme(brightness);
        Bench bench;
        HeldInstall install;
        // Index 8 of the fixture is claude. Its held install gives the screenshots a queued card,
        // and antigravity shows the verifying strip.
        const auto claude = snapshot().tools.at(8);
        bench.queue.enqueue(claude.name, install.start(), claude);
        bench.verifying = {u"antigravity"_qs};
        {
            // Each Window lives in its own scope, so it is destroyed before the next one is built
            // while Bench and its queue outlive them all.
            Window w(bench, 1100, 1200);
            QVERIFY(w.settle());
            save(w.window, u"all_tools"_qs, brightness);
        }
        {
            // 408 minus the 48 px padding leaves a 360 px section, which fits one column.
            Window w(bench, 408, 1800);
            QVERIFY(w.settle());
            save(w.window, u"one_column_360"_qs, brightness);
        }
        bench.filter = u"p-shop"_qs;
        {
            Window w(bench, 1100, 640);
            QVERIFY(w.settle());
            save(w.window, u"filtered"_qs, brightness);
            QTest::mouseClick(w.find<QPushButton>(QString::fromLatin1(ids::filterButton)),
                              Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(openOverlay(w.window), 2000);
            // The short wait lets the overlay finish drawing before the capture.
            QTest::qWait(50);
            save(w.window, u"filter_dialog"_qs, brightness);
            openOverlay(w.window)->dismiss();
        }
        // Ending the install and waiting for the queue to empty means the task no longer refers to
        // the HeldInstall when it is destroyed at the end of the function.
        install.reporter.finish(core::OperationResult::succeeded());
        QTRY_COMPARE_WITH_TIMEOUT(bench.queue.activeCount(), 0, 5000);
    }
};

QTEST_MAIN(TestDevSetupView)
#include "tst_dev_setup_view.moc"
