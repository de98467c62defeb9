// The Linux host: starts the engine with the application from data/, shows its view as the
// program's window once the first frame is there, and runs until the window is closed. A start
// with a link while the program runs already hands the link over and ends at once.
#include "qe.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int logicalWidth = 1280;
constexpr int logicalHeight = 720;

void revealWindow(void *view)
{
    qe_view_reveal(static_cast<QeView *>(view));
}

// The native plug-ins beside the program; the engine finds each by its name.
constexpr const char *nativePlugins[] = {"deep_link_plugin", "url_open_plugin", "toast_plugin"};

void registerNativePlugins(QeEngine *engine)
{
    for (const char *plugin : nativePlugins) {
        if (!qe_engine_register_plugin(engine, plugin))
            std::fprintf(stderr, "The plug-in %s is missing.\n", plugin);
    }
}

// A link for a program of the user that runs already goes there (see the deep-link plug-in).
bool handOverToRunningInstance(const std::vector<const char *> &arguments)
{
    using HandOver = bool (*)(int, const char *const *);
    auto *handOver = reinterpret_cast<HandOver>(
        qe_plugin_get_symbol("deep_link_plugin", "DeepLinkPluginHandOverToRunningInstance"));
    return handOver && handOver(int(arguments.size()), arguments.data());
}

} // namespace

int main(int argc, char **argv)
{
    // The launch arguments, without the program name.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<const char *> argumentPointers;
    for (const std::string &argument : arguments)
        argumentPointers.push_back(argument.c_str());
    // A link for a program of the user that runs already goes there; this start then ends.
    if (handOverToRunningInstance(argumentPointers))
        return 0;

    QeEngineProject project{};
    project.struct_size = sizeof(QeEngineProject);
    project.assets_path = "data/app_assets";
    project.icu_data_path = "data/icudtl.dat";
    project.app_library_path = "data/app.so";
    project.entry_name = nullptr;
    project.entry_argument_count = int(argumentPointers.size());
    project.entry_arguments = argumentPointers.data();

    QeEngine *engine = qe_engine_create(&project);
    if (!engine) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    const double scale = qe_monitor_dpi(nullptr) / 96.0;
    QeViewController *controller =
        qe_view_controller_create(int(logicalWidth * scale), int(logicalHeight * scale), engine);
    if (!controller) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    registerNativePlugins(engine);

    QeView *view = qe_view_controller_get_view(controller);
    if (!qe_view_open_as_window(view, "Trelvix Quorrel", 10, 10)) {
        qe_view_controller_destroy(controller);
        return 1;
    }
    // The window stays hidden until the engine has a frame to show in it.
    qe_engine_set_next_frame_callback(engine, &revealWindow, view);
    qe_view_controller_force_redraw(controller);

    const int exitCode = qe_run_event_loop();
    qe_view_controller_destroy(controller);
    return exitCode;
}
