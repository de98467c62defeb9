// A DPI-aware top-level window that follows the system's light or dark title bar and hosts one
// child window over its whole client area. Derived classes handle its messages.
#pragma once

#include <windows.h>

#include <string>

class Win32Window
{
public:
    struct Point
    {
        int x = 0;
        int y = 0;
    };
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden, origin and size in logical units scaled by the monitor's DPI;
    // true when it exists and onCreated() agreed.
    bool openWindow(const std::wstring &title, Point origin, Size size);
    void closeWindow();
    // Posts the quit message when the window is destroyed.
    void setQuitWhenClosed(bool quitWhenClosed);
    void attachContent(HWND content);
    RECT clientArea() const;
    // Shows the window normally; true when it was visible before.
    bool reveal();

    static LRESULT CALLBACK staticWindowProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    // Dark title bar when the user's apps use the dark theme.
    static void applySystemTheme(HWND window);

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onCreated();
    virtual void onDestroyed();

    HWND windowHandle() const { return m_window; }

private:
    bool m_quitWhenClosed = false;
    HWND m_window = nullptr;
    HWND m_content = nullptr;
};
