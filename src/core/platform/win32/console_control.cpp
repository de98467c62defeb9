// Everything below the core folder is part of the library; this unit means something only on
// Windows.
#ifdef _WIN32

#include "console_control.h"

#include <windows.h>

#include <vector>

namespace quorrel::core::win32 {

std::uint32_t consoleControlCreationFlags()
{
    return CREATE_NEW_PROCESS_GROUP;
}

bool sendConsoleBreak(std::uint32_t processId)
{
    if (processId == 0) // 0 would mean every process on the console, this one included
        return false;
    const DWORD id = processId;
    // The event travels only within one console. Without a console of its own (a GUI program,
    // whose children get a hidden console each) this program borrows the child's.
    // Attaching sets the standard handles that were unset to the borrowed console's, which go
    // with it; they are put back.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (AttachConsole(id)) {
        const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id) != FALSE;
        FreeConsole();
        SetStdHandle(STD_INPUT_HANDLE, input);
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        SetStdHandle(STD_ERROR_HANDLE, error);
        return sent;
    }
    // Already on a console: the child inherited it, or sits on another one, where the event
    // cannot reach it.
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    // GetConsoleProcessList answers the full count when the buffer is too small.
    std::vector<DWORD> onOurConsole(16);
    DWORD count = GetConsoleProcessList(onOurConsole.data(), DWORD(onOurConsole.size()));
    if (count > onOurConsole.size()) {
        onOurConsole.resize(count + 16);
        count = GetConsoleProcessList(onOurConsole.data(), DWORD(onOurConsole.size()));
    }
    if (count == 0 || count > onOurConsole.size())
        return false;
    bool shared = false;
    for (DWORD i = 0; i < count; ++i)
        shared = shared || onOurConsole[i] == id;
    return shared && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id) != FALSE;
}

} // namespace quorrel::core::win32

#endif
