// Start-up figures of the program: the time from process start to the engine's first frame and
// the resident memory once the application has settled on its first screen.
//
//   bench_startup [--runs N] [--app PATH] [--idle-ms MS]
//       runs the measuring host N times (default 10) offscreen, each with a fresh home folder,
//       and prints the median time to the first frame and the median resident memory.
//   bench_startup --host [--app PATH] [--idle-ms MS]
//       the measuring host itself: a host like the program's over qe.h that prints
//       "first_frame_ms <ms>" at the first frame and "rss_mb <MB>" after MS of idling.
//
// The goals (first frame within 150 ms, at most 60 MB resident) are reported, never enforced.
#include "qe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double firstFrameGoalMs = 150.0;
constexpr double residentGoalMb = 60.0;

struct Options
{
    bool host = false;
    int runs = 10;
    int idleMs = 3000;
    std::string app = QUORREL_DATA_DIR "/app.so";
};

std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--host")
            options.host = true;
        else if (argument == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--idle-ms" && hasValue)
            options.idleMs = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--app" && hasValue)
            options.app = argv[++i];
        else
            return std::nullopt;
    }
    return options;
}

// The kernel counts a process's start in clock ticks of boot time (so 10 ms steps at the usual
// 100 ticks per second); the same clock now gives the age of the process.
double millisecondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces; the fields after it are plain numbers.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int number = 3; fields >> field; ++number) {
        if (number == 22) {
            startTicks = std::stoull(field);
            break;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

struct HostState
{
    QeView *view = nullptr;
    int idleMs = 0;
};

void onFirstFrame(void *userData)
{
    auto *state = static_cast<HostState *>(userData);
    std::printf("first_frame_ms %.1f\n", millisecondsSinceProcessStart());
    std::fflush(stdout);
    qe_view_reveal(state->view);
    QTimer::singleShot(state->idleMs, [] {
        std::printf("rss_mb %.1f\n", residentMegabytes());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

// What the program's host does, up to the first frame and a moment after.
int runHost(const Options &options)
{
    const std::string folder =
        QFileInfo(QString::fromStdString(options.app)).absolutePath().toStdString();
    const std::string assets = folder + "/app_assets";
    const std::string icu = folder + "/icudtl.dat";
    QeEngineProject project{};
    project.struct_size = sizeof(QeEngineProject);
    project.assets_path = assets.c_str();
    project.icu_data_path = icu.c_str();
    project.app_library_path = options.app.c_str();

    QeEngine *engine = qe_engine_create(&project);
    if (!engine)
        return 1;
    const double scale = qe_monitor_dpi(nullptr) / 96.0;
    QeViewController *controller =
        qe_view_controller_create(int(1280 * scale), int(720 * scale), engine);
    if (!controller)
        return 1;
    HostState state{qe_view_controller_get_view(controller), options.idleMs};
    qe_view_open_as_window(state.view, "Trelvix Quorrel", 10, 10);
    qe_engine_set_next_frame_callback(engine, &onFirstFrame, &state);
    qe_view_controller_force_redraw(controller);
    const int code = qe_run_event_loop();
    qe_view_controller_destroy(controller);
    return code;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::optional<double> valueAfter(const QByteArray &output, const QByteArray &key)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).trimmed().toDouble();
    }
    return std::nullopt;
}

int runDriver(int argc, char **argv, const Options &options)
{
    QCoreApplication application(argc, argv);
    if (!QFileInfo::exists(QString::fromStdString(options.app))) {
        std::fprintf(stderr, "no application library at %s (build the target app first)\n",
                     options.app.c_str());
        return 1;
    }
    std::vector<double> frames;
    std::vector<double> resident;
    for (int run = 1; run <= options.runs; ++run) {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=%1/no-bus").arg(home.path()));

        QProcess host;
        host.setProcessEnvironment(environment);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--host"), QStringLiteral("--app"),
                    QString::fromStdString(options.app), QStringLiteral("--idle-ms"),
                    QString::number(options.idleMs)});
        if (!host.waitForFinished(options.idleMs + 60000)) {
            host.kill();
            host.waitForFinished();
        }
        const QByteArray output = host.readAllStandardOutput();
        const auto frame = valueAfter(output, "first_frame_ms");
        const auto rss = valueAfter(output, "rss_mb");
        if (!frame || !rss || host.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed (exit code %d)\n", run, host.exitCode());
            return 1;
        }
        frames.push_back(*frame);
        resident.push_back(*rss);
        std::printf("run %2d: first frame %6.1f ms, resident %5.1f MB\n", run, *frame, *rss);
    }
    const double frameMedian = median(frames);
    const double residentMedian = median(resident);
    std::printf("median of %d runs: first frame %.1f ms (goal %.0f ms: %s), resident %.1f MB "
                "(goal %.0f MB: %s)\n",
                options.runs, frameMedian, firstFrameGoalMs,
                frameMedian <= firstFrameGoalMs ? "met" : "missed", residentMedian, residentGoalMb,
                residentMedian <= residentGoalMb ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fputs("usage: bench_startup [--runs N] [--app PATH] [--idle-ms MS]\n"
                   "       bench_startup --host [--app PATH] [--idle-ms MS]\n",
                   stderr);
        return 2;
    }
    // The measuring host must not make an application object before the engine does.
    return options->host ? runHost(*options) : runDriver(argc, argv, *options);
}
