// Figures of the main window, offscreen at 1280x720, printed by a plain program; CTest never
// runs it.
//
//   bench_main_window [--runs N]
//
// Cases (median of N runs unless said otherwise):
//   empty_first_frame_ms   an empty window from show() to its first paint (the baseline)
//   shell_first_frame_ms   the main window's shell from construction to its first paint
//   resize_880_max_ms      the longest step while the width goes back and forth across 880 px
//   section_switch_max_ms  the longest switch between sections, until painted
//   dev_setup_first_frame_ms  the window opened on the set-up view (19 tools, 200 projects)
//   dev_setup_filter_max_ms   the longest switch of the set-up view's project filter, painted
//   dev_setup_queue_cards     cards built again when one tool is queued (should be 1), and
//                             the builds that took (cardBuildCount)
//   install_log_dialog_max_ms   the longest step while 10,000 records reach the install
//                               dialog with its log open, and the log rows built (one each)
//   install_log_details_max_ms  the same for a queued task's details
//   projects_first_frame_ms   the window opened on the projects view with 200 projects, until
//                             the grid is painted (goal: within 3x the baseline)
//   projects_resize_max_ms    the longest step while the width goes from four columns to one
//                             and back, painted
//   projects_hover_max_ms     the longest step while the pointer moves across the cards and
//                             their hover animations run, painted
//   search_keystroke_max_ms   the longest keystroke in the search over 200 projects and 20
//                             organisations, painted; and the rows made after the opening
//                             (should be 0)
//   remote_dev_*              the remote-development section (bench_remote_development_section.h)
// The goals (the shell within 2x the baseline, no step over 16 ms) are reported, never enforced.
#include "../tests/main_window/dev_setup_statuses.h"
#include "../tests/main_window/main_window_test_bench.h"
#include "bench_remote_development_section.h"

#include "main_window/dev_setup/dev_setup_view.h"
#include "main_window/install/install_dialog_ids.h"
#include "main_window/install/install_progress_widgets.h"
#include "main_window/install/install_queue_views.h"
#include "main_window/install/install_tool_dialog.h"
#include "main_window/projects/projects_view.h"
#include "main_window/search/search_dialog.h"
#include "support/scripted_tool_install_session.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quorrel;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kFrameBudgetMs = 16.0;

// Notes the first paint of a window it is installed on.
class FirstPaint final : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until the window painted, for at most two seconds.
bool waitForPaint(const FirstPaint &probe)
{
    QElapsedTimer limit;
    limit.start();
    while (!probe.painted && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return probe.painted;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Lets the event loop settle: pending posts, layouts, paints.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

double emptyFirstFrame()
{
    QElapsedTimer timer;
    timer.start();
    QWidget window;
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.resize(kWidth, kHeight);
    window.show();
    waitForPaint(probe);
    return msSince(timer);
}

double shellFirstFrame(test::MainWindowTestBench &bench)
{
    QElapsedTimer timer;
    timer.start();
    auto window = bench.makeWindow();
    FirstPaint probe;
    window->installEventFilter(&probe);
    window->resize(kWidth, kHeight);
    window->show();
    waitForPaint(probe);
    const double elapsed = msSince(timer);
    settle();
    return elapsed;
}

std::vector<double> g_resizeSteps;

// Each step: the new width, its layout and the repaint.
double longestResizeStep(main_window::MainScaffold &window)
{
    double longest = 0;
    for (int step = 0; step < 40; ++step) {
        const int width = step % 2 == 0 ? 870 : 890;
        QElapsedTimer timer;
        timer.start();
        window.resize(width, kHeight);
        QCoreApplication::processEvents();
        window.repaint();
        g_resizeSteps.push_back(msSince(timer));
        longest = std::max(longest, g_resizeSteps.back());
    }
    window.resize(kWidth, kHeight);
    settle();
    return longest;
}

double longestSectionSwitch(main_window::MainScaffold &window)
{
    using main_window::DesktopSection;
    const DesktopSection order[] = {
        DesktopSection::remoteDevelopment, DesktopSection::devSetup, DesktopSection::settings,
        DesktopSection::remoteDevelopment, DesktopSection::settings, DesktopSection::devSetup};
    double longest = 0;
    for (int round = 0; round < 5; ++round) {
        for (const DesktopSection section : order) {
            QElapsedTimer timer;
            timer.start();
            core::detach(window.controller().selectDesktopSection(section));
            QCoreApplication::processEvents();
            window.repaint();
            longest = std::max(longest, msSince(timer));
        }
    }
    return longest;
}

// The 19 tools and 200 projects, every fifth one with an app component.
workspace::DeveloperWorkspaceSnapshot setupSnapshot()
{
    workspace::DeveloperWorkspaceSnapshot snapshot = test::dev_setup::snapshot(false);
    for (int i = 0; i < 200; ++i) {
        const QByteArray id = "p-" + QByteArray::number(i);
        const QByteArray name = "Project " + QByteArray::number(i);
        snapshot.projects.append(test::dev_setup::project(
            id.constData(), name.constData(), id.constData(),
            {test::dev_setup::component("part", i % 5 == 0 ? "app" : "web")}));
    }
    return snapshot;
}

double setupFirstFrame(test::MainWindowTestBench &bench)
{
    QElapsedTimer timer;
    timer.start();
    auto window = bench.makeWindow();
    window->controller().activateDevSetupTab();
    FirstPaint probe;
    window->installEventFilter(&probe);
    window->resize(kWidth, kHeight);
    window->show();
    waitForPaint(probe);
    const double elapsed = msSince(timer);
    settle();
    return elapsed;
}

double longestFilterSwitch(main_window::MainScaffold &window)
{
    const std::optional<QString> order[] = {u"p-1"_s, u"p-5"_s, std::nullopt, u"p-199"_s,
                                            std::nullopt};
    double longest = 0;
    for (int round = 0; round < 5; ++round) {
        for (const std::optional<QString> &filter : order) {
            QElapsedTimer timer;
            timer.start();
            window.controller().setDevSetupProjectFilter(filter);
            QCoreApplication::processEvents();
            window.repaint();
            longest = std::max(longest, msSince(timer));
        }
    }
    return longest;
}

// The cards built again when one tool is queued (the install never starts to report), and
// how many builds that took.
std::pair<int, int> queueCardBuilds(test::MainWindowTestBench &bench,
                                    main_window::MainScaffold &window)
{
    auto *view = window.findChild<main_window::DevSetupView *>();
    if (!view)
        return {-1, -1};
    const auto builds = [view] {
        QHash<QString, int> counts;
        for (const main_window::ToolCategorySection *section : view->sections()) {
            for (const main_window::SetupToolCard *card : section->cards())
                counts.insert(card->model().status.executable, card->buildCount());
        }
        return counts;
    };
    const QHash<QString, int> before = builds();
    const int total = view->cardBuildCount();
    const workspace::DeveloperToolStatus claude = test::dev_setup::inventoryStatuses().at(8);
    workspace::ToolInstallReporter reporter;
    const workspace::ToolInstallTaskPtr task = bench.installQueue->enqueue(
        claude.name, [&reporter] { return reporter.session(); }, claude);
    settle();
    const QHash<QString, int> after = builds();
    int cards = 0;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        cards += it.value() != before.value(it.key(), -1) ? 1 : 0;
    const int rebuilt = view->cardBuildCount() - total;
    bench.installQueue->cancel(task);
    bench.installQueue->clearFinished();
    settle();
    return {cards, rebuilt};
}

constexpr int kLogRecords = 10000;

struct LogStream
{
    double longestStepMs = 0;
    int rows = 0;
};

// Pushes the records one per turn of the event loop into whatever listens to the script and
// times each turn; the log is opened after the first record.
LogStream streamRecords(QWidget &window, test::ScriptedToolInstallSession &script,
                        const QString &dialogId)
{
    LogStream figures;
    for (int i = 0; i < kLogRecords; ++i) {
        script.push(test::ScriptedToolInstallSession::record(
            u"Step %1: unpacking node_modules/some-package/lib/file-%1.js"_s.arg(i)));
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents();
        figures.longestStepMs = std::max(figures.longestStepMs, msSince(timer));
        if (i == 0) {
            settle();
            if (QWidget *dialog = window.findChild<QWidget *>(dialogId)) {
                if (auto *toggle =
                        dialog->findChild<QPushButton *>(main_window::install_ids::logToggle))
                    toggle->click();
            }
            settle();
        }
    }
    settle();
    if (QWidget *dialog = window.findChild<QWidget *>(dialogId)) {
        if (auto *log = dialog->findChild<main_window::InstallLogView *>())
            figures.rows = log->lines().count();
    }
    return figures;
}

QCoro::Task<> showDialog(QWidget *context, QString title, workspace::ToolInstallSession session)
{
    const bool succeeded = co_await main_window::showInstallToolDialog(context, title, session);
    Q_UNUSED(succeeded);
}

LogStream installDialogLog()
{
    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    settle();
    test::ScriptedToolInstallSession script;
    core::detach(showDialog(&window, u"Clone Shop App"_s, script.session()));
    const LogStream figures =
        streamRecords(window, script, QString(main_window::install_ids::installDialog));
    script.finishWith(test::ScriptedToolInstallSession::record(
        u"Done"_s, workspace::DeveloperToolInstallState::success));
    settle();
    return figures;
}

LogStream taskDetailsLog(test::MainWindowTestBench &bench)
{
    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    settle();
    test::ScriptedToolInstallSession script;
    const workspace::DeveloperToolStatus node = test::dev_setup::inventoryStatuses().at(0);
    const workspace::ToolInstallTaskPtr task = bench.installQueue->enqueue(
        node.name, [&script] { return script.session(); }, node);
    settle();
    workspace::ToolInstallQueueService &queue = *bench.installQueue;
    core::detach(main_window::openInstallTaskDetails(&window, queue, task, {}));
    const LogStream figures =
        streamRecords(window, script, QString(main_window::install_ids::detailsDialog));
    script.finishWith(test::ScriptedToolInstallSession::record(
        u"Done"_s, workspace::DeveloperToolInstallState::success));
    settle();
    bench.installQueue->clearFinished();
    return figures;
}

// Twenty organisations without logos.
QByteArray manyOrganizations()
{
    QByteArray json = "[";
    for (int i = 1; i <= 20; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > 1)
            json += ",";
        json += R"({"id":"org-)" + n + R"(","name":"Organisation )" + n + R"(","slug":"org-)" + n +
                R"(","role":"member","projectCount":10})";
    }
    return json + "]";
}

int searchRows(QWidget &window)
{
    int rows = 0;
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->objectName().startsWith(u"local-search-result-"_s))
            ++rows;
    }
    return rows;
}

// Types a query letter by letter, deletes it again, and types one that finds nothing; each
// keystroke until painted. Also the rows made after the opening.
std::pair<double, int> searchTyping(main_window::MainScaffold &window)
{
    window.controller().openSearch();
    settle();
    auto *field =
        window.findChild<QLineEdit *>(QString::fromLatin1(main_window::search_ids::field));
    if (!field)
        return {-1, -1};
    const int opened = searchRows(window);
    double longest = 0;
    const auto keystroke = [&](const QString &text) {
        QElapsedTimer timer;
        timer.start();
        field->setText(text);
        QCoreApplication::processEvents();
        window.repaint();
        longest = std::max(longest, msSince(timer));
        if (qEnvironmentVariableIsSet("BENCH_SEARCH_STEPS"))
            std::fprintf(stderr, "search step '%s' %.2f ms\n", qPrintable(text), msSince(timer));
    };
    const QString query = u"project 19"_s;
    for (qsizetype length = 1; length <= query.size(); ++length)
        keystroke(query.left(length));
    for (qsizetype length = query.size() - 1; length >= 0; --length)
        keystroke(query.left(length));
    for (const QString &text : {u"o"_s, u"or"_s, u"org"_s, u"orga"_s, u"zzz"_s, QString()})
        keystroke(text);
    const int added = searchRows(window) - opened;
    if (auto *overlay = window.findChild<core::ModalOverlay *>())
        overlay->dismiss();
    settle();
    return {longest, added};
}

// 200 projects, a third of them opened at some time in the last weeks.
workspace::DeveloperWorkspaceSnapshot projectsSnapshot()
{
    workspace::DeveloperWorkspaceSnapshot snapshot;
    snapshot.workspaceRoot = u"/work/space"_s;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 200; ++i) {
        workspace::WorkspaceProject project;
        project.id = u"p-%1"_s.arg(i);
        project.slug = u"project-%1"_s.arg(i);
        project.name = u"Project %1"_s.arg(i);
        project.description = u"What project %1 is about, in one line"_s.arg(i);
        if (i % 3 == 0)
            project.lastOpenedAt = now.addDays(-(i % 40));
        snapshot.projects.append(project);
    }
    return snapshot;
}

constexpr int kWideWidth = 1600;

double projectsFirstFrame(test::MainWindowTestBench &bench)
{
    QElapsedTimer timer;
    timer.start();
    auto window = bench.makeWindow();
    // The last section shown outlives its window.
    window->controller().showSection(main_window::DesktopSection::projects);
    FirstPaint probe;
    window->installEventFilter(&probe);
    window->resize(kWideWidth, kHeight);
    window->show();
    waitForPaint(probe);
    // The first paint may still show the pane's spinner; the grid's own paint counts.
    QElapsedTimer limit;
    limit.start();
    while (!window->findChild<main_window::ProjectGrid *>() && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    window->repaint();
    const double elapsed = msSince(timer);
    settle();
    return elapsed;
}

// From four columns to one and back, in steps.
double longestProjectsResize(main_window::MainScaffold &window)
{
    double longest = 0;
    std::vector<int> widths;
    for (int width = kWideWidth; width >= 520; width -= 60)
        widths.push_back(width);
    for (int width = 520; width <= kWideWidth; width += 60)
        widths.push_back(width);
    for (const int width : widths) {
        QElapsedTimer timer;
        timer.start();
        window.resize(width, kHeight);
        QCoreApplication::processEvents();
        window.repaint();
        longest = std::max(longest, msSince(timer));
    }
    settle();
    return longest;
}

// The pointer enters each built card in turn and leaves the one before; the animations run
// between the steps.
double longestProjectsHover(main_window::MainScaffold &window)
{
    const auto *grid = window.findChild<main_window::ProjectGrid *>();
    if (!grid)
        return -1;
    double longest = 0;
    main_window::ProjectOverviewCard *previous = nullptr;
    const QList<main_window::ProjectOverviewCard *> cards = grid->cards();
    for (int round = 0; round < 2; ++round) {
        for (main_window::ProjectOverviewCard *card : cards) {
            QElapsedTimer timer;
            timer.start();
            if (previous) {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(previous, &leave);
            }
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QCoreApplication::sendEvent(card, &enter);
            QCoreApplication::processEvents();
            window.repaint();
            longest = std::max(longest, msSince(timer));
            previous = card;
            // Animation frames while the pointer rests.
            for (int frame = 0; frame < 3; ++frame) {
                QElapsedTimer step;
                step.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
                window.repaint();
                longest = std::max(longest, msSince(step));
            }
        }
    }
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"en"));
    QApplication::setEffectEnabled(Qt::UI_General, false);
    // The program's look, as the root view sets it: palette and style sheet.
    const core::PlatformTheme theme = core::platformTheme(core::Brightness::Light);
    QApplication::setPalette(theme.palette);
    app.setStyleSheet(theme.styleSheet);
    core::AppColors::recordBrightness(core::Brightness::Light);
    int runs = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }

    std::vector<double> empty;
    std::vector<double> shell;
    double resize = 0;
    double sections = 0;
    // One of each first, so the first figures do not carry the one-time costs (fonts, styles).
    emptyFirstFrame();
    {
        test::MainWindowTestBench bench;
        bench.signIn();
        shellFirstFrame(bench);
    }
    for (int run = 0; run < runs; ++run) {
        empty.push_back(emptyFirstFrame());
        test::MainWindowTestBench bench;
        bench.signIn();
        shell.push_back(shellFirstFrame(bench));
        auto window = bench.makeWindow();
        window->resize(kWidth, kHeight);
        window->show();
        settle();
        resize = std::max(resize, longestResizeStep(*window));
        sections = std::max(sections, longestSectionSwitch(*window));
    }

    std::vector<double> setup;
    double filters = 0;
    int queueCards = 0;
    int queueBuilds = 0;
    for (int run = 0; run < runs; ++run) {
        test::MainWindowTestBench bench;
        bench.workspace.snapshot = setupSnapshot();
        bench.signIn();
        setup.push_back(setupFirstFrame(bench));
        auto window = bench.makeWindow();
        window->controller().activateDevSetupTab();
        window->resize(kWidth, kHeight);
        window->show();
        settle();
        filters = std::max(filters, longestFilterSwitch(*window));
        const auto [cards, builds] = queueCardBuilds(bench, *window);
        queueCards = std::max(queueCards, cards);
        queueBuilds = std::max(queueBuilds, builds);
    }

    LogStream dialogLog = installDialogLog();
    LogStream detailsLog;
    {
        test::MainWindowTestBench bench;
        detailsLog = taskDetailsLog(bench);
    }

    double searchKeystroke = 0;
    int searchRowsAdded = 0;
    for (int run = 0; run < runs; ++run) {
        test::MainWindowTestBench bench;
        bench.workspace.snapshot = setupSnapshot();
        bench.backend.backend.setOrganizations(manyOrganizations());
        bench.signIn();
        auto window = bench.makeWindow();
        window->resize(kWidth, kHeight);
        window->show();
        settle();
        const auto [keystroke, added] = searchTyping(*window);
        searchKeystroke = std::max(searchKeystroke, keystroke);
        searchRowsAdded = std::max(searchRowsAdded, added);
    }

    std::vector<double> projects;
    double projectsResize = 0;
    double projectsHover = 0;
    for (int run = 0; run < runs; ++run) {
        test::MainWindowTestBench bench;
        bench.workspace.snapshot = projectsSnapshot();
        bench.signIn();
        projects.push_back(projectsFirstFrame(bench));
        auto window = bench.makeWindow();
        window->controller().showSection(main_window::DesktopSection::projects);
        window->resize(kWideWidth, kHeight);
        window->show();
        settle();
        projectsResize = std::max(projectsResize, longestProjectsResize(*window));
        projectsHover = std::max(projectsHover, longestProjectsHover(*window));
    }

    const double baseline = median(empty);
    const double first = median(shell);
    std::printf("empty_first_frame_ms %.2f\n", baseline);
    std::printf("shell_first_frame_ms %.2f (goal <= %.2f: %s)\n", first, 2 * baseline,
                first <= 2 * baseline ? "met" : "missed");
    std::printf("resize_880_max_ms %.2f (goal <= %.0f: %s)\n", resize, kFrameBudgetMs,
                resize <= kFrameBudgetMs ? "met" : "missed");
    std::printf("resize_880_median_ms %.2f\n", median(g_resizeSteps));
    std::printf("section_switch_max_ms %.2f (goal <= %.0f: %s)\n", sections, kFrameBudgetMs,
                sections <= kFrameBudgetMs ? "met" : "missed");
    const double setupFirst = median(setup);
    std::printf("dev_setup_first_frame_ms %.2f (goal <= %.2f: %s)\n", setupFirst, 2 * baseline,
                setupFirst <= 2 * baseline ? "met" : "missed");
    std::printf("dev_setup_filter_max_ms %.2f (goal <= %.0f: %s)\n", filters, kFrameBudgetMs,
                filters <= kFrameBudgetMs ? "met" : "missed");
    std::printf("dev_setup_queue_cards %d (goal 1: %s), card builds %d\n", queueCards,
                queueCards == 1 ? "met" : "missed", queueBuilds);
    const double projectsFirst = median(projects);
    std::printf("projects_first_frame_ms %.2f (goal <= %.2f: %s)\n", projectsFirst, 3 * baseline,
                projectsFirst <= 3 * baseline ? "met" : "missed");
    std::printf("projects_resize_max_ms %.2f (goal <= %.0f: %s)\n", projectsResize, kFrameBudgetMs,
                projectsResize <= kFrameBudgetMs ? "met" : "missed");
    std::printf("projects_hover_max_ms %.2f (goal <= %.0f: %s)\n", projectsHover, kFrameBudgetMs,
                projectsHover <= kFrameBudgetMs ? "met" : "missed");
    std::printf("search_keystroke_max_ms %.2f (goal <= %.0f: %s), rows made after opening %d "
                "(goal 0: %s)\n",
                searchKeystroke, kFrameBudgetMs,
                searchKeystroke <= kFrameBudgetMs ? "met" : "missed", searchRowsAdded,
                searchRowsAdded == 0 ? "met" : "missed");
    std::printf("install_log_dialog_max_ms %.2f (goal <= %.0f: %s), rows %d of %d\n",
                dialogLog.longestStepMs, kFrameBudgetMs,
                dialogLog.longestStepMs <= kFrameBudgetMs ? "met" : "missed", dialogLog.rows,
                kLogRecords);
    std::printf("install_log_details_max_ms %.2f (goal <= %.0f: %s), rows %d of %d\n",
                detailsLog.longestStepMs, kFrameBudgetMs,
                detailsLog.longestStepMs <= kFrameBudgetMs ? "met" : "missed", detailsLog.rows,
                kLogRecords);
    bench::printRemoteDevelopmentSection(bench::measureRemoteDevelopmentSection(runs),
                                         kFrameBudgetMs);
    return 0;
}
