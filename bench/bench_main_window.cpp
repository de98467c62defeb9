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
// The goals (the shell within 2x the baseline, no step over 16 ms) are reported, never enforced.
#include "../tests/main_window/main_window_test_bench.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/platform_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quorrel;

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
    return 0;
}
