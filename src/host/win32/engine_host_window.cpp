/*
 * Builds the engine and its view controller when the window is created, registers the native
 * plug-ins, puts the engine's view inside the window and reveals the window once the engine
 * reports its next frame. The controller pointer m_controller is the only state the methods share:
 * onCreated sets it, handleMessage offers each message to it first, and onDestroyed and the
 * destructor release it. Each release goes through std::exchange, so a controller is destroyed at
 * most once. Trace marks bracket engine creation, plug-in registration, the attachment and the
 * forced redraw.
 */
#include "engine_host_window.h"

#include "host_system.h"
#include "launch_arguments.h"
#include "native_plugins.h"
#include "native_startup_trace.h"
#include "qe.h"

#include <cstdio>
#include <utility>

namespace {

// Looked up through nativePluginSymbol, which loads <name>.dll from the executable's folder and
// returns the export named by entry.
struct NativePlugin
{
    const char *name; // the library and the registrar name
    const char *entry;
};

// In the order the application expects its channels.
constexpr NativePlugin nativePlugins[] = {
    {"deep_link_plugin", "DeepLinkPluginRegisterWithRegistrar"},
    {"url_open_plugin", "UrlOpenPluginRegisterWithRegistrar"},
    {"toast_plugin", "ToastPluginRegisterWithRegistrar"},
};

// Converts the project's wide paths to UTF-8 and fills the engine's project struct; engineProject
// only points into these locals, so they stay alive across qe_engine_create. Returns null when the
// engine cannot be made.
QeViewController *createViewController(const EngineProject &project, int width, int height)
{
    const std::string assets = utf8FromWide(project.assetsPath.c_str());
    const std::string icuData = utf8FromWide(project.icuDataPath.c_str());
    const std::string appLibrary = utf8FromWide(project.appLibraryPath.c_str());
    std::vector<const char *> arguments;
    for (const std::string &argument : project.entryArguments)
        arguments.push_back(argument.c_str());

    QeEngineProject engineProject{};
    engineProject.struct_size = sizeof(QeEngineProject);
    engineProject.assets_path = assets.c_str();
    engineProject.icu_data_path = icuData.c_str();
    engineProject.app_library_path = appLibrary.c_str();
    engineProject.entry_name = project.entryName.c_str();
    engineProject.entry_argument_count = int(arguments.size());
    engineProject.entry_arguments = arguments.data();
    // Copies each of the project's three option values.
    for (size_t i = 0; i < project.options.size(); ++i)
        engineProject.options[i] = project.options[i];

    QeEngine *engine = qe_engine_create(&engineProject);
    if (!engine)
        return nullptr;
    return qe_view_controller_create(width, height, engine);
}

} // namespace

// Registers the plug-ins in table order; a missing library or export is reported on standard error
// and skipped, so the remaining plug-ins still register.
void registerNativePlugins(QeEngine *engine)
{
    using Register = void (*)(QePluginRegistrar *);
    for (const NativePlugin &plugin : nativePlugins) {
        auto registerPlugin =
            reinterpret_cast<Register>(nativePluginSymbol(plugin.name, plugin.entry));
        if (!registerPlugin) {
            std::fprintf(stderr, "The plug-in %s is missing.\n", plugin.name);
            continue;
        }
        registerPlugin(qe_engine_get_plugin_registrar(engine, plugin.name));
    }
}

EngineHostWindow::EngineHostWindow(EngineProject project)
    : m_project(std::move(project))
{}

EngineHostWindow::~EngineHostWindow()
{
    if (m_controller) {
        QeViewController *controller = std::exchange(m_controller, nullptr);
        qe_view_controller_destroy(controller);
    }
}

bool EngineHostWindow::onCreated()
{
    // When the base window fails, no engine is made.
    if (!Win32Window::onCreated())
        return false;
    const RECT area = clientArea();
    const HostSystem &system = hostSystem();
    system.mark(NativeStartupTrace::EngineCreateBegin);
    // The view takes the client area's size, e.g. a client rectangle from left 0 to right 1264
    // gives a width of 1264.
    QeViewController *controller =
        createViewController(m_project, area.right - area.left, area.bottom - area.top);
    if (!controller)
        std::fputs("Failed to create view controller.\n", stderr);
    // A controller left from an earlier creation is destroyed; a failed creation still replaces it
    // with null, so the checks below see the failure.
    if (QeViewController *previous = std::exchange(m_controller, controller))
        qe_view_controller_destroy(previous);
    system.mark(NativeStartupTrace::EngineCreateEnd);

    QeEngine *engine = m_controller ? qe_view_controller_get_engine(m_controller) : nullptr;
    QeView *view = m_controller ? qe_view_controller_get_view(m_controller) : nullptr;
    // Without both an engine and a view, the plug-ins, the attachment and the first-frame callback
    // are skipped and creation reports failure.
    if (!engine || !view)
        return false;

    system.mark(NativeStartupTrace::PluginsRegisterBegin);
    registerNativePlugins(engine);
    system.mark(NativeStartupTrace::PluginsRegisterEnd);

    // The engine's native child window becomes the window's content.
    attachContent(reinterpret_cast<HWND>(qe_view_get_native_window(view)));
    system.mark(NativeStartupTrace::ChildAttached);

    // Set before the forced redraw, so the frame that redraw causes reaches onFirstFrame, which
    // reveals the window; `this` travels as the callback's data.
    qe_engine_set_next_frame_callback(engine, &EngineHostWindow::onFirstFrame, this);
    // The engine may have rendered its first frame already; a pending frame brings the callback.
    system.mark(NativeStartupTrace::ForceRedrawBegin);
    qe_view_controller_force_redraw(m_controller);
    system.mark(NativeStartupTrace::ForceRedrawEnd);
    return true;
}

// Static because the engine takes a plain function pointer; self is the window that registered it
// in onCreated.
void EngineHostWindow::onFirstFrame(void *self)
{
    hostSystem().mark(NativeStartupTrace::FirstEngineFrame);
    static_cast<EngineHostWindow *>(self)->reveal();
}

LRESULT EngineHostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The engine sees each message first; when it handles one, its result is returned and neither
    // the font reload nor the base class sees that message.
    if (m_controller) {
        intptr_t result = 0;
        if (qe_view_controller_handle_top_level_window_message(m_controller, window, message,
                                                               wparam, lparam, &result))
            return result;
    }
    // After a system font change the engine reloads its fonts, and the message still goes on to
    // the base class.
    if (message == WM_FONTCHANGE && m_controller) {
        if (QeEngine *engine = qe_view_controller_get_engine(m_controller))
            qe_engine_reload_system_fonts(engine);
    }
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

// Releases the controller with the window; the destructor then finds null and does nothing more.
void EngineHostWindow::onDestroyed()
{
    if (QeViewController *controller = std::exchange(m_controller, nullptr))
        qe_view_controller_destroy(controller);
}
