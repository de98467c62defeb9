// The stand-in engine, its view controller and its view: a plain child window that "renders" a
// frame on its first paint and on every forced redraw, and a log line for every call. Settings
// script the faults and conditions a test needs:
//   FAIL=engine|view       the engine or the view controller cannot be made
//   DPI=<n>                what qe_monitor_dpi answers (96 otherwise)
//   CLAIM=<msg>:<result>,… top-level messages the engine handles itself, with their results
//   FRAME_AT_CREATE=1      a frame is rendered while the controller is made, before any callback
//   HOLD_FRAMES=1          no frame is ever rendered
#include "fake_engine.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// The engine's view: its window and whether it has had its first paint. painted turns true once,
// so only the first WM_PAINT renders a frame and every later frame needs a forced redraw.
struct QeView
{
    HWND window = nullptr;
    bool painted = false;
};

// frameCallback and frameUserData hold at most one pending next-frame request, which renderFrame
// consumes. controller points back to the view controller only between that controller's creation
// and its destruction, which is what viewOf tests.
struct QeEngine
{
    QeFrameCallback frameCallback = nullptr;
    void *frameUserData = nullptr;
    QeViewController *controller = nullptr;
};

// Holds its view by value, so the pointer qe_view_controller_get_view returns lives exactly as
// long as the controller. The controller destroys its engine on teardown.
struct QeViewController
{
    QeEngine *engine = nullptr;
    QeView view;
};

namespace {

constexpr const wchar_t *viewClassName = L"QUORREL_FAKE_ENGINE_VIEW";
// Posted to the view by a forced redraw; renders even while the view is hidden.
constexpr UINT forcedFrameMessage = WM_APP + 1;
// Sent by the window probe: the host's thread lets go of the keyboard focus.
constexpr UINT dropFocusMessage = WM_APP + 2;
// WM_COPYDATA from the window probe: send the top-level window WM_DPICHANGED with this
// suggested rectangle (a pointer cannot cross the process boundary).
constexpr ULONG_PTR dpiChangeCopyData = 0x51445043;

// The bytes the window probe sends in WM_COPYDATA. The view accepts them only when cbData equals
// sizeof(DpiChange), so both sides need the same layout.
struct DpiChange
{
    unsigned dpi;
    RECT suggested;
};

// Formats as lowercase hexadecimal with a 0x prefix, e.g. 274 becomes "0x112".
std::string hex(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", value);
    return text;
}

// Returns the running program's folder with its trailing separator, so a relative name can be
// appended directly. Returns an empty string when the path has no separator.
std::wstring executableFolder()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    std::wstring folder(path, length);
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

// The first call measures the text including the terminating NUL, the second fills the string, and
// the resize drops the NUL. Text that fails conversion gives an empty string.
std::wstring wideFromUtf8(const char *text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring result(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    result.resize(size_t(size - 1));
    return result;
}

// True only when the FAIL setting equals what exactly, e.g. FAIL=view fails the view controller
// and nothing else.
bool failing(const char *what)
{
    return fake_engine::setting("FAIL") == what;
}

// Parses CLAIM as comma-separated <message>:<result> pairs. Base 0 accepts decimal and 0x hex, an
// item without a colon is skipped, and a repeated message keeps its last result. For example
// "0x112:0,16:1" maps 0x112 to 0 and 16 to 1.
std::map<UINT, intptr_t> claimedMessages()
{
    std::map<UINT, intptr_t> claimed;
    const std::string list = fake_engine::setting("CLAIM");
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        const size_t colon = item.find(':');
        if (colon != std::string::npos)
            claimed[UINT(std::strtoul(item.substr(0, colon).c_str(), nullptr, 0))] =
                intptr_t(std::strtoll(item.substr(colon + 1).c_str(), nullptr, 0));
        start = end + 1;
    }
    return claimed;
}

// Takes the pending callback and clears it before calling it, so each registration fires at most
// once, and a callback that registers a new one from inside keeps it for the next frame. With
// HOLD_FRAMES=1 nothing is consumed or logged.
void renderFrame(QeViewController *controller, const char *cause)
{
    if (fake_engine::setting("HOLD_FRAMES") == "1")
        return;
    QeEngine *engine = controller->engine;
    const QeFrameCallback callback = engine->frameCallback;
    void *userData = engine->frameUserData;
    engine->frameCallback = nullptr;
    engine->frameUserData = nullptr;
    fake_engine::log(std::string("frame ") + cause + (callback ? " callback" : " no-callback"));
    if (callback)
        callback(userData);
}

// The controller comes from GWLP_USERDATA. That is zero while CreateWindowExW runs and after
// qe_view_controller_destroy clears it, so messages in those windows render nothing.
LRESULT CALLBACK viewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *controller =
        reinterpret_cast<QeViewController *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(window, &paint);
        // Only the first paint renders; later invalidations just repaint gray.
        if (controller && !controller->view.painted) {
            controller->view.painted = true;
            renderFrame(controller, "paint");
        }
        return 0;
    }
    case forcedFrameMessage:
        if (controller)
            renderFrame(controller, "forced");
        return 0;
    case dropFocusMessage:
        SetFocus(nullptr);
        fake_engine::log("view focus dropped");
        return 0;
    case WM_COPYDATA: {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
        // Any other WM_COPYDATA, or one with a size mismatch, is refused with FALSE.
        if (data->dwData != dpiChangeCopyData || data->cbData != sizeof(DpiChange))
            return FALSE;
        DpiChange change;
        std::memcpy(&change, data->lpData, sizeof(change));
        // Both words of wParam carry the same DPI, since WM_DPICHANGED gives X and Y separately.
        // SendMessageW is synchronous, so the pointer into the local change stays valid while the
        // parent reads it.
        SendMessageW(GetParent(window), WM_DPICHANGED, MAKEWPARAM(change.dpi, change.dpi),
                     reinterpret_cast<LPARAM>(&change.suggested));
        return TRUE;
    }
    case WM_SETFOCUS:
        fake_engine::log("view focus");
        return 0;
    // Logs the client size, e.g. lparam 0x01E00280 logs "view size 640x480". This message also
    // arrives during creation, before the controller is attached, and is logged then too.
    case WM_SIZE:
        fake_engine::log("view size " + std::to_string(LOWORD(lparam)) + "x" +
                         std::to_string(HIWORD(lparam)));
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Registers the window class once per process against qengine.dll's module; a failed registration
// is retried on the next call. The controller pointer is attached only after creation, so messages
// sent during creation see no controller.
HWND createViewWindow(QeViewController *controller, int width, int height)
{
    static bool registered = false;
    HINSTANCE module = GetModuleHandleW(L"qengine.dll");
    if (!registered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = &viewWindowProc;
        viewClass.hInstance = module;
        viewClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        viewClass.lpszClassName = viewClassName;
        registered = RegisterClassW(&viewClass) != 0;
    }
    // A child of the message-only window until the host takes it.
    HWND window = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                  HWND_MESSAGE, nullptr, module, nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
    return window;
}

} // namespace

namespace fake_engine {

// Null for a null engine or for one without a controller, i.e. before qe_view_controller_create
// succeeds and after qe_view_controller_destroy.
QeView *viewOf(QeEngine *engine)
{
    return engine && engine->controller ? &engine->controller->view : nullptr;
}

} // namespace fake_engine

extern "C" {

// Every path field except entry_name goes into the log unchecked, so those fields must be
// non-null. The application library is looked for in the executable's folder, and its absence is
// reported before any scripted FAIL=engine.
QeEngine *qe_engine_create(const QeEngineProject *project)
{
    fake_engine::log(std::string("qe_engine_create assets=") + project->assets_path +
                     " icu=" + project->icu_data_path + " app=" + project->app_library_path +
                     " entry=" + (project->entry_name ? project->entry_name : "(null)") +
                     " options=" + std::to_string(project->options[0]) + "," +
                     std::to_string(project->options[1]) + "," +
                     std::to_string(project->options[2]));
    fake_engine::log("arguments " + std::to_string(project->entry_argument_count));
    for (int i = 0; i < project->entry_argument_count; ++i)
        fake_engine::log("argument " + std::to_string(i) + " [" + project->entry_arguments[i] +
                         "]");
    const std::wstring app = executableFolder() + wideFromUtf8(project->app_library_path);
    if (GetFileAttributesW(app.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fake_engine::log("qe_engine_create failed: no application library");
        return nullptr;
    }
    if (failing("engine")) {
        fake_engine::log("qe_engine_create failed: scripted");
        return nullptr;
    }
    return new QeEngine;
}

// Logs even for null. The channel side ends the engine before it is freed, while the pointer is
// still valid.
void qe_engine_destroy(QeEngine *engine)
{
    fake_engine::log("qe_engine_destroy");
    if (!engine)
        return;
    fake_engine::engineEnding(engine);
    delete engine;
}

// Replaces any pending callback without calling it; engine must be non-null.
void qe_engine_set_next_frame_callback(QeEngine *engine, QeFrameCallback callback, void *user_data)
{
    fake_engine::log("qe_engine_set_next_frame_callback");
    engine->frameCallback = callback;
    engine->frameUserData = user_data;
}

void qe_engine_reload_system_fonts(QeEngine *)
{
    fake_engine::log("qe_engine_reload_system_fonts");
}

// Once given an engine it takes ownership: every failure after the null check destroys the engine.
// The engine's controller link is set before applicationStarted, so the application side finds the
// view through viewOf. FRAME_AT_CREATE renders after that, consuming any callback registered
// before creation.
QeViewController *qe_view_controller_create(int width, int height, QeEngine *engine)
{
    fake_engine::log("qe_view_controller_create " + std::to_string(width) + "x" +
                     std::to_string(height));
    if (!engine)
        return nullptr;
    if (failing("view")) {
        fake_engine::log("qe_view_controller_create failed: scripted");
        qe_engine_destroy(engine);
        return nullptr;
    }
    auto *controller = new QeViewController;
    controller->engine = engine;
    controller->view.window = createViewWindow(controller, width, height);
    if (!controller->view.window) {
        fake_engine::log("qe_view_controller_create failed: no view window");
        delete controller;
        qe_engine_destroy(engine);
        return nullptr;
    }
    engine->controller = controller;
    fake_engine::applicationStarted(engine);
    if (fake_engine::setting("FRAME_AT_CREATE") == "1")
        renderFrame(controller, "early");
    return controller;
}

// Clears the window's user data before DestroyWindow, so messages sent while the window dies do
// not reach the controller being freed. It then unlinks the controller from the engine and
// destroys the engine it owned.
void qe_view_controller_destroy(QeViewController *controller)
{
    fake_engine::log("qe_view_controller_destroy");
    if (!controller)
        return;
    if (controller->view.window) {
        SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, 0);
        DestroyWindow(controller->view.window);
    }
    QeEngine *engine = controller->engine;
    engine->controller = nullptr;
    delete controller;
    qe_engine_destroy(engine);
}

QeEngine *qe_view_controller_get_engine(QeViewController *controller)
{
    fake_engine::log("qe_view_controller_get_engine");
    return controller->engine;
}

QeView *qe_view_controller_get_view(QeViewController *controller)
{
    fake_engine::log("qe_view_controller_get_view");
    return &controller->view;
}

// The invalidation repaints, but after the first paint only the posted message renders a frame.
// Because it is posted, the frame arrives when the message loop next runs, not during this call.
void qe_view_controller_force_redraw(QeViewController *controller)
{
    fake_engine::log("qe_view_controller_force_redraw");
    InvalidateRect(controller->view.window, nullptr, FALSE);
    PostMessageW(controller->view.window, forcedFrameMessage, 0, 0);
}

// Logs every message, then answers from the CLAIM table, which is read once per process on the
// first call. Unclaimed messages return false and leave *result untouched.
bool qe_view_controller_handle_top_level_window_message(QeViewController *, void *,
                                                        uint32_t message, uintptr_t wparam,
                                                        intptr_t lparam, intptr_t *result)
{
    switch (message) {
    case WM_SIZE:
        fake_engine::log("top-level WM_SIZE " + std::to_string(LOWORD(lparam)) + "x" +
                         std::to_string(HIWORD(lparam)));
        break;
    case WM_ACTIVATE:
        fake_engine::log("top-level WM_ACTIVATE " + std::to_string(LOWORD(wparam)));
        break;
    case WM_FONTCHANGE:
        fake_engine::log("top-level WM_FONTCHANGE");
        break;
    default:
        fake_engine::log("top-level " + hex(message) + " " + hex(wparam) + " " +
                         hex(static_cast<unsigned long long>(lparam)));
    }
    static const std::map<UINT, intptr_t> claimed = claimedMessages();
    const auto found = claimed.find(message);
    if (found == claimed.end())
        return false;
    fake_engine::log("claimed " + hex(message) + " -> " + std::to_string(found->second));
    *result = found->second;
    return true;
}

uintptr_t qe_view_get_native_window(QeView *view)
{
    fake_engine::log("qe_view_get_native_window");
    return reinterpret_cast<uintptr_t>(view->window);
}

// The Win32 host keeps its own top-level window; these are for hosts without one.
bool qe_view_open_as_window(QeView *, const char *title, int x, int y)
{
    fake_engine::log(std::string("qe_view_open_as_window ") + title);
    return false;
}

// Reports whether the view window exists and is visible; it shows nothing.
bool qe_view_reveal(QeView *view)
{
    fake_engine::log("qe_view_reveal");
    return view->window && IsWindowVisible(view->window);
}

// Pumps messages until WM_QUIT, whose wParam becomes the return value.
int qe_run_event_loop(void)
{
    fake_engine::log("qe_run_event_loop");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return int(message.wParam);
}

void qe_set_event_error_callback(QeEventErrorCallback, void *)
{
    fake_engine::log("qe_set_event_error_callback");
}

// DPI is parsed as decimal: unset gives 96, and text with no leading digits gives 0.
unsigned qe_monitor_dpi(void *monitor)
{
    const std::string dpi = fake_engine::setting("DPI");
    const unsigned value = dpi.empty() ? 96u : unsigned(std::strtoul(dpi.c_str(), nullptr, 10));
    fake_engine::log("qe_monitor_dpi " + std::string(monitor ? "monitor" : "null") + " -> " +
                     std::to_string(value));
    return value;
}

} // extern "C"

// The registrar lookup comes from the channel side when it has one; otherwise the linker takes
// the placeholder of the fallback library, which only this reference pulls in.
__attribute__((used)) static QePluginRegistrar *(*const registrarLookup)(QeEngine *, const char *) =
    &qe_engine_get_plugin_registrar;
