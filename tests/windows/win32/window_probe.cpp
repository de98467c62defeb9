// Looks at the host's window from outside and pokes it, as the system and the user would. The
// steps run in the order given; each prints one line.
//   wait <ms>                 until the window of class HOST_RUNNER_WIN32_WINDOW exists
//   wait-visible <ms>         until it is visible (goes on either way)
//   wait-gone <ms>            until no such window exists
//   report                    title, style, visibility, outer rectangle, child rectangle
//   close                     WM_CLOSE
//   send <msg> <wparam> <lparam>   SendMessage, prints the result
//   dpichanged <dpi> <x> <y> <w> <h>   WM_DPICHANGED with that suggested rectangle
//   resize <w> <h>            a new outer size (the window gets WM_SIZE)
//   activate                  drops the host thread's focus, sends WM_ACTIVATE, prints the focus
//   fontchange                WM_FONTCHANGE
//   colorization              WM_DWMCOLORIZATIONCOLORCHANGED
// Exit code 0, or 2 when a wait ran out or there was no window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT dropFocusMessage = WM_APP + 2;
constexpr ULONG_PTR dpiChangeCopyData = 0x51445043;

struct DpiChange
{
    unsigned dpi;
    RECT suggested;
};

HWND findHost()
{
    return FindWindowW(L"HOST_RUNNER_WIN32_WINDOW", nullptr);
}

std::string utf8(const std::wstring &text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    result.resize(size_t(size - 1));
    return result;
}

template <typename Condition> bool waitFor(DWORD limit, Condition condition)
{
    const ULONGLONG end = GetTickCount64() + limit;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

void printRect(const char *name, const RECT &rect)
{
    std::printf("%s=%ld,%ld,%ld,%ld\n", name, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
}

const char *focusName(HWND host, HWND child)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(host, nullptr), &info))
        return "unknown";
    if (!info.hwndFocus)
        return "none";
    return info.hwndFocus == child ? "child" : "other";
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    HWND host = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::wstring step = argv[i];
        auto number = [&](int offset) { return std::wcstol(argv[i + offset], nullptr, 0); };
        auto needs = [&](int count) { return i + count < argc; };
        if (step == L"wait" && needs(1)) {
            const bool found =
                waitFor(DWORD(number(1)), [&] { return (host = findHost()) != nullptr; });
            std::printf("window=%s\n", found ? "found" : "missing");
            ++i;
            if (!found)
                return 2;
            continue;
        }
        if (step == L"wait-gone" && needs(1)) {
            const bool gone = waitFor(DWORD(number(1)), [] { return findHost() == nullptr; });
            std::printf("gone=%d\n", gone ? 1 : 0);
            ++i;
            if (!gone)
                return 2;
            continue;
        }
        if (!host)
            host = findHost();
        if (!host) {
            std::printf("window=missing\n");
            return 2;
        }
        HWND child = GetWindow(host, GW_CHILD);
        if (step == L"wait-visible" && needs(1)) {
            const bool visible =
                waitFor(DWORD(number(1)), [&] { return IsWindowVisible(host) != FALSE; });
            std::printf("visible=%d\n", visible ? 1 : 0);
            ++i;
        } else if (step == L"report") {
            wchar_t title[256] = {};
            GetWindowTextW(host, title, int(std::size(title)));
            std::printf("title=%s\n", utf8(title).c_str());
            std::printf("style=0x%08lx\n",
                        static_cast<unsigned long>(GetWindowLongW(host, GWL_STYLE)));
            std::printf("visible=%d\n", IsWindowVisible(host) ? 1 : 0);
            RECT outer{};
            GetWindowRect(host, &outer);
            printRect("rect", outer);
            RECT client{};
            GetClientRect(host, &client);
            printRect("client", client);
            if (child) {
                RECT childRect{};
                GetWindowRect(child, &childRect);
                MapWindowPoints(HWND_DESKTOP, host, reinterpret_cast<POINT *>(&childRect), 2);
                printRect("child", childRect);
                wchar_t childClass[128] = {};
                GetClassNameW(child, childClass, int(std::size(childClass)));
                std::printf("childclass=%s\n", utf8(childClass).c_str());
            } else {
                std::printf("child=none\n");
            }
        } else if (step == L"close") {
            PostMessageW(host, WM_CLOSE, 0, 0);
            std::printf("closed\n");
        } else if (step == L"send" && needs(3)) {
            const LRESULT result =
                SendMessageW(host, UINT(number(1)), WPARAM(number(2)), LPARAM(number(3)));
            std::printf("result=%lld\n", static_cast<long long>(result));
            i += 3;
        } else if (step == L"dpichanged" && needs(5)) {
            // The rectangle travels by pointer, so the view inside the host sends the message on.
            DpiChange change{unsigned(number(1)),
                             {int(number(2)), int(number(3)), int(number(2) + number(4)),
                              int(number(3) + number(5))}};
            COPYDATASTRUCT data{dpiChangeCopyData, sizeof(change), &change};
            const LRESULT delivered =
                child ? SendMessageW(child, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) : 0;
            std::printf("dpichanged=%d\n", delivered ? 1 : 0);
            i += 5;
        } else if (step == L"resize" && needs(2)) {
            SetWindowPos(host, nullptr, 0, 0, int(number(1)), int(number(2)),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            std::printf("resized\n");
            i += 2;
        } else if (step == L"activate") {
            if (child)
                SendMessageW(child, dropFocusMessage, 0, 0);
            std::printf("focus-before=%s\n", focusName(host, child));
            SendMessageW(host, WM_ACTIVATE, WA_ACTIVE, 0);
            std::printf("focus-after=%s\n", focusName(host, child));
        } else if (step == L"fontchange") {
            SendMessageW(host, WM_FONTCHANGE, 0, 0);
            std::printf("fontchange\n");
        } else if (step == L"colorization") {
            SendMessageW(host, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
            std::printf("colorization\n");
        } else {
            std::printf("unknown step\n");
            return 3;
        }
        std::fflush(stdout);
    }
    return 0;
}
