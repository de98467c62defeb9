/*
 * Lets the first start of the program on a desktop receive links from later starts of the same
 * user and session. HandOverWindow::open registers the class and creates a message-only window
 * with this in its creation data; Procedure::handle stores that pointer on WM_NCCREATE and routes
 * WM_COPYDATA to take. handOverLink finds that window, checks its process's user and session, and
 * sends the link bytes from a temporary SenderWindow with a bounded wait. take repeats the check
 * on the named sender and passes the text on only when acceptedHandOver returns a link.
 */
#include "deep_link_hand_over.h"

#include "link_rules.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>

namespace quorrel::engine::deep_links::win32 {

namespace {

struct HandleCloser
{
    void operator()(HANDLE handle) const
    {
        if (handle)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer
{
    void operator()(void *memory) const { LocalFree(memory); }
};

void note(const wchar_t *text)
{
    OutputDebugStringW(text);
}

HINSTANCE thisModule()
{
    // The address of this function finds the module holding this code, which may be a DLL rather
    // than the executable; the unchanged refcount leaves nothing to free.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// The TOKEN_USER of the process's token; empty when it cannot be told.
std::vector<unsigned char> userOfProcess(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    // The first call, with no buffer, is expected to fail and only reports the needed size; a size
    // below TOKEN_USER means the query failed.
    GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER))
        return {};
    std::vector<unsigned char> user(size);
    if (!GetTokenInformation(rawToken, TokenUser, user.data(), size, &size))
        return {};
    return user;
}

bool sameUser(const std::vector<unsigned char> &one, const std::vector<unsigned char> &other)
{
    if (one.empty() || other.empty())
        return false;
    return EqualSid(reinterpret_cast<const TOKEN_USER *>(one.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER *>(other.data())->User.Sid) != FALSE;
}

// Whether the window belongs to a process of this user in this session: links go only between
// the user's own programs on one desktop.
bool isOursToTalkTo(HWND window)
{
    DWORD process = 0;
    if (!window || !GetWindowThreadProcessId(window, &process) || process == 0)
        return false;
    // The program's own windows pass without the session and token checks.
    if (process == GetCurrentProcessId())
        return true;
    DWORD theirSession = 0;
    DWORD ourSession = 0;
    if (!ProcessIdToSessionId(process, &theirSession) ||
        !ProcessIdToSessionId(GetCurrentProcessId(), &ourSession) || theirSession != ourSession)
        return false;
    const Handle other(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (!other)
        return false;
    return sameUser(userOfProcess(other.get()), userOfProcess(GetCurrentProcess()));
}

bool registerWindowClass(WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = windowClassName;
    // A class that is already registered counts as success, so a later open in the same process
    // can reuse it.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND runningProgramWindow()
{
    // HWND_MESSAGE as the parent limits the search to message-only windows with this class and
    // title.
    return FindWindowExW(HWND_MESSAGE, nullptr, windowClassName, windowTitle);
}

// The window a later start names as the sender (WM_COPYDATA's wParam), without a title so that
// nobody takes it for the running program's.
class SenderWindow final
{
public:
    SenderWindow()
        : m_window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   thisModule(), nullptr))
    {}
    ~SenderWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
    }
    SenderWindow(const SenderWindow &) = delete;
    SenderWindow &operator=(const SenderWindow &) = delete;
    HWND get() const { return m_window; }

private:
    HWND m_window;
};

} // namespace

std::string utf8FromWide(std::wstring_view text)
{
    if (text.empty())
        return {};
    // Two passes: the first call, with no buffer, returns the byte count and the second fills the
    // string. Empty text or a failed conversion gives an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    const std::unique_ptr<LPWSTR, LocalFreer> owned(arguments);
    std::vector<std::string> utf8;
    // Index 0 is the program name; LocalFreer hands the array to LocalFree, as CommandLineToArgvW
    // requires.
    for (int i = 1; i < count; ++i)
        utf8.push_back(utf8FromWide(arguments[i]));
    return utf8;
}

struct HandOverWindow::Procedure
{
    static LRESULT CALLBACK handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Messages that arrive before WM_NCCREATE find no owner pointer, and a WM_COPYDATA without
        // one is answered FALSE.
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto *owner =
            reinterpret_cast<HandOverWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COPYDATA)
            return owner && take(*owner, reinterpret_cast<HWND>(wparam),
                                 reinterpret_cast<const COPYDATASTRUCT *>(lparam))
                       ? TRUE
                       : FALSE;
        return DefWindowProcW(window, message, wparam, lparam);
    }

    static bool take(HandOverWindow &owner, HWND sender, const COPYDATASTRUCT *data)
    {
        // A zero-length payload may come with a null pointer; any other size must come with data.
        if (!data || data->dwData != copyDataTag || (data->cbData > 0 && !data->lpData))
            return false;
        if (!isOursToTalkTo(sender)) {
            note(L"deep links: refused a link from another user's or session's program");
            return false;
        }
        std::optional<std::string> link = acceptedHandOver(
            std::string_view(static_cast<const char *>(data->lpData), data->cbData));
        if (!link) {
            note(L"deep links: refused a handed-over text that is no link of the schemes");
            return false;
        }
        // No exception may leave the window procedure, so a throwing receiver becomes a FALSE
        // answer.
        try {
            if (owner.m_receive)
                owner.m_receive(std::move(*link));
        } catch (...) {
            note(L"deep links: dropped a handed-over link, passing it on failed");
            return false;
        }
        return true;
    }
};

HandOverWindow::HandOverWindow(LinkReceiver receive)
    : m_receive(std::move(receive))
{}

HandOverWindow::~HandOverWindow()
{
    if (m_window)
        DestroyWindow(static_cast<HWND>(m_window));
}

bool HandOverWindow::open()
{
    if (m_window)
        return true;
    // A window with this class and title already exists, so another HandOverWindow, possibly in
    // another process, is the receiver.
    if (runningProgramWindow())
        return false;
    if (!registerWindowClass(&Procedure::handle))
        return false;
    // this goes in as the creation parameter that Procedure::handle stores on WM_NCCREATE.
    m_window = CreateWindowExW(0, windowClassName, windowTitle, 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, thisModule(), this);
    return m_window != nullptr;
}

bool handOverLink(const std::string &link, std::chrono::milliseconds limit)
{
    const HWND receiver = runningProgramWindow();
    if (!receiver || !isOursToTalkTo(receiver))
        return false;
    const SenderWindow sender;
    if (!sender.get())
        return false;
    COPYDATASTRUCT data{};
    data.dwData = copyDataTag;
    data.cbData = DWORD(link.size());
    data.lpData = const_cast<char *>(link.data());
    // answer starts as FALSE, so a timeout or a failed send cannot look like an accepted link.
    DWORD_PTR answer = FALSE;
    // The wait is bounded by limit in milliseconds. SMTO_ABORTIFHUNG returns at once for a hung
    // receiver, and SMTO_ERRORONEXIT makes the call fail if the receiving thread shuts down. The
    // data stays valid because the send is synchronous.
    const LRESULT sent = SendMessageTimeoutW(
        receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(sender.get()),
        reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, UINT(limit.count()),
        &answer);
    return sent != 0 && answer == TRUE;
}

} // namespace quorrel::engine::deep_links::win32
