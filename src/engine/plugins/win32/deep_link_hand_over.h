// Deep links between starts of the program on Windows: the first program of the desktop keeps a
// message-only window, and a later start with a link finds it and hands the link over by
// WM_COPYDATA (UTF-8, without a terminating NUL).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::engine::deep_links::win32 {

// What a later start looks for (FindWindowExW(HWND_MESSAGE, ...)).
inline constexpr wchar_t windowClassName[] = L"TrelvixQuorrelDeepLinkWindow";
inline constexpr wchar_t windowTitle[] = L"Trelvix Quorrel deep links";
// COPYDATASTRUCT::dwData of a handed-over link ("QLNK").
inline constexpr unsigned long copyDataTag = 0x514C4E4B;

std::string utf8FromWide(std::wstring_view text);
// This process's launch arguments without the program name, in UTF-8.
std::vector<std::string> commandLineArguments();

// The first program's side. The window lives on the thread that opened it, whose message loop
// delivers the links; WM_COPYDATA is answered TRUE only for a link that was taken.
class HandOverWindow final
{
public:
    using LinkReceiver = std::function<void(std::string link)>;

    explicit HandOverWindow(LinkReceiver receive);
    ~HandOverWindow();
    HandOverWindow(const HandOverWindow &) = delete;
    HandOverWindow &operator=(const HandOverWindow &) = delete;

    // False while another program of the desktop has its window, or when none can be made.
    bool open();
    bool isOpen() const { return m_window != nullptr; }

private:
    struct Procedure;

    LinkReceiver m_receive;
    void *m_window = nullptr;
};

// For a later start: hands the link to the running program's window and waits at most `limit`
// for its answer. True only when that program took the link.
bool handOverLink(const std::string &link,
                  std::chrono::milliseconds limit = std::chrono::seconds(3));

} // namespace quorrel::engine::deep_links::win32
