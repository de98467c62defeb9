/*
 * Creates one top-level Win32 window per object and routes its window procedure to that object
 * through the pointer stored at WM_NCCREATE. The window class is registered by the first
 * openWindow. A close or destroy unregisters the class once the live-object count is zero.
 * Position and size are scaled by the target monitor's factor, and later DPI changes adopt the
 * system's suggested rectangle. The title bar follows the user's app theme. The one child given to
 * attachContent is kept over the whole client area and refocused on activation. Derived classes
 * hook in through handleMessage, onCreated and onDestroyed.
 */
#include "win32_window.h"

#include "host_system.h"
#include "qe.h"

namespace {

constexpr const wchar_t *windowClassName = L"HOST_RUNNER_WIN32_WINDOW";
constexpr WORD iconResource = 101;
constexpr DWORD immersiveDarkModeAttribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE

// Count of Win32Window objects, raised by the constructor and lowered in the destructor before its
// closeWindow, so the last object's destruction is what unregisters the class.
int liveWindows = 0;
// Set when openWindow registers the class and cleared on unregistering, so the next openWindow
// registers it again.
bool classRegistered = false;

void registerWindowClass()
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::staticWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(iconResource));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.lpszClassName = windowClassName;
    RegisterClassW(&windowClass);
}

// Counts objects, not windows: while any Win32Window exists, even one with no open window, the
// class stays registered.
void unregisterWindowClassIfUnused()
{
    if (liveWindows > 0)
        return;
    UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
    classRegistered = false;
}

// Scales the title bar and frame with the DPI where the system offers it (Windows 10 1607 on).
void enableNonClientDpiScaling(HWND window)
{
    // The function is looked up at run time, so a system without it only skips the scaling; the
    // extra library reference is dropped again by FreeLibrary.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using Enable = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<Enable>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

// Truncates toward zero: at scale 1.25, 101 becomes 126 (from 126.25) and 100 becomes 125.
int scaled(int value, double scale)
{
    return int(value * scale);
}

} // namespace

Win32Window::Win32Window()
{
    ++liveWindows;
}

Win32Window::~Win32Window()
{
    --liveWindows;
    closeWindow();
}

bool Win32Window::openWindow(const std::wstring &title, Point origin, Size size)
{
    // Closing first makes a second call replace the window instead of keeping two.
    closeWindow();
    if (!classRegistered) {
        registerWindowClass();
        classRegistered = true;
    }
    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // Factor against 96: a value of 144 from qe_monitor_dpi gives 1.5, so a logical 800 by 600 is
    // created as 1200 by 900 pixels; the monitor is chosen from the unscaled origin.
    const double scale = qe_monitor_dpi(monitor) / 96.0;
    // The this pointer travels as the creation parameter and is picked up in staticWindowProc at
    // WM_NCCREATE.
    HWND window = CreateWindowExW(0, windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  scaled(origin.x, scale), scaled(origin.y, scale),
                                  scaled(size.width, scale), scaled(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    // On failure the object holds no window and onCreated is not called.
    if (!window)
        return false;
    applySystemTheme(window);
    return onCreated();
}

void Win32Window::closeWindow()
{
    onDestroyed();
    // m_window is cleared before DestroyWindow, so the WM_DESTROY sent during that call does not
    // find the window still held.
    if (m_window) {
        HWND window = m_window;
        m_window = nullptr;
        DestroyWindow(window);
    }
    unregisterWindowClassIfUnused();
}

void Win32Window::setQuitWhenClosed(bool quitWhenClosed)
{
    m_quitWhenClosed = quitWhenClosed;
}

// Needs an open window: the content is reparented into it, sized to the whole client area and
// focused; WM_SIZE and WM_ACTIVATE keep both up afterwards.
void Win32Window::attachContent(HWND content)
{
    m_content = content;
    SetParent(content, m_window);
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::clientArea() const
{
    RECT area{};
    GetClientRect(m_window, &area);
    return area;
}

bool Win32Window::reveal()
{
    return ShowWindow(m_window, SW_SHOWNORMAL) != FALSE;
}

LRESULT CALLBACK Win32Window::staticWindowProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam)
{
    // WM_NCCREATE is the first message carrying the CREATESTRUCTW; messages before it find no
    // stored pointer and go to DefWindowProcW below.
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        // Set here, before CreateWindowExW returns, so handlers of messages sent during creation
        // can already use windowHandle().
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::applySystemTheme(HWND window)
{
    // A missing value or any registry error leaves the title bar as it is; only a stored 0 turns
    // it dark, any other number light.
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS)
        return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    hostSystem().dwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY: {
        // Cleared before onDestroyed so the hook sees no window; if the hook opened a new one,
        // m_window is set again and that new window is destroyed as well.
        m_window = nullptr;
        onDestroyed();
        if (m_window) {
            HWND reopened = m_window;
            m_window = nullptr;
            DestroyWindow(reopened);
        }
        unregisterWindowClassIfUnused();
        // The posted WM_QUIT makes the message loop's GetMessage return 0, ending the loop.
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    }
    case WM_DPICHANGED: {
        // lparam points to the rectangle the system proposes for the new DPI; adopting it keeps
        // the window's logical size on the new monitor.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content) {
            const RECT area = clientArea();
            MoveWindow(m_content, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    // Re-reads the theme setting when the system colours change, so a theme switch reaches open
    // windows.
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Default hooks: creation always succeeds and destruction does nothing.
bool Win32Window::onCreated()
{
    return true;
}

void Win32Window::onDestroyed()
{}
