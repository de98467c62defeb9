// Stops a console child the way the process runner does on Windows: the child leads a process
// group of its own and gets CTRL+BREAK.
//   console_break_probe parent <shared|own|other> <running|ended> <folder>
// starts itself as the child, waits until it listens, sends the break and prints "sent 1" or
// "sent 0", then "child-exit <code>" (or "child-exit none" when it had to be killed). Consoles:
// shared, the child inherits this program's; own, this program has none (a GUI program's
// children each get a hidden console); other, the child gets a console of its own while this
// program keeps its own. "ended" sends only after the child has quit by itself.
//   console_break_probe self-check
// prints "self-break 1" when CTRL+BREAK reaches a handler of this program on a console of its
// own, "self-break 0" when not: where even that fails (wine 8 delivers no CTRL+BREAK), the
// parent cannot succeed either.
//   console_break_probe child <record> <ready>
// writes "CTRL_BREAK" (or "CTRL_C", "event <n>") to <record> for the first control event and
// exits 42 for CTRL_BREAK, 43 for another event, 3 when none came within 30 seconds. It creates
// <ready> once its handler is in place. With "quit" instead of the paths it exits 0 at once.
#include "core/platform/win32/console_control.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HANDLE g_seen = nullptr;
std::wstring g_record;
DWORD g_event = MAXDWORD;

BOOL WINAPI onControl(DWORD event)
{
    if (g_event != MAXDWORD)
        return TRUE;
    g_event = event;
    std::string text = event == CTRL_BREAK_EVENT ? "CTRL_BREAK"
                       : event == CTRL_C_EVENT   ? "CTRL_C"
                                                 : "event " + std::to_string(event);
    HANDLE file = CreateFileW(g_record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    SetEvent(g_seen);
    return TRUE;
}

int child(int argc, wchar_t **argv)
{
    if (argc == 3 && std::wstring(argv[2]) == L"quit")
        return 0;
    if (argc != 4)
        return 2;
    g_record = argv[2];
    g_seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_seen || !SetConsoleCtrlHandler(onControl, TRUE))
        return 4;
    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 5;
    CloseHandle(ready);
    if (WaitForSingleObject(g_seen, 30000) != WAIT_OBJECT_0)
        return 3;
    return g_event == CTRL_BREAK_EVENT ? 42 : 43;
}

int selfCheck()
{
    g_seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_record = L"NUL";
    FreeConsole();
    const bool delivered = g_seen && AllocConsole() && SetConsoleCtrlHandler(onControl, TRUE) &&
                           GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) &&
                           WaitForSingleObject(g_seen, 5000) == WAIT_OBJECT_0 &&
                           g_event == CTRL_BREAK_EVENT;
    std::printf("self-break %d\n", delivered ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int parent(int argc, wchar_t **argv)
{
    if (argc != 5)
        return 2;
    const std::wstring consoles = argv[2];
    const bool ended = std::wstring(argv[3]) == L"ended";
    const std::wstring folder = argv[4];
    const std::wstring record = folder + L"\\record.txt";
    const std::wstring ready = folder + L"\\ready.txt";

    DWORD flags = quorrel::core::win32::consoleControlCreationFlags();
    if (consoles == L"own") {
        FreeConsole();
        flags |= CREATE_NO_WINDOW;
    } else if (consoles == L"other") {
        flags |= CREATE_NEW_CONSOLE;
    } else if (consoles != L"shared") {
        return 2;
    }
    if (consoles != L"own" && !GetConsoleWindow() && !AttachConsole(ATTACH_PARENT_PROCESS))
        AllocConsole();

    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH))
        return 6;
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" child ";
    commandLine += ended ? L"quit" : L"\"" + record + L"\" \"" + ready + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &info)) {
        std::printf("CreateProcessW failed: %lu\n", GetLastError());
        return 7;
    }
    CloseHandle(info.hThread);
    if (ended) {
        WaitForSingleObject(info.hProcess, 20000);
    } else {
        // At most 20 seconds for the child's handler to be in place.
        for (int i = 0; i < 200 && !exists(ready); ++i) {
            if (WaitForSingleObject(info.hProcess, 100) == WAIT_OBJECT_0)
                break;
        }
    }
    const bool sent = quorrel::core::win32::sendConsoleBreak(info.dwProcessId);
    std::printf("sent %d\n", sent ? 1 : 0);
    if (WaitForSingleObject(info.hProcess, sent ? 20000 : 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        std::printf("child-exit %lu\n", code);
    } else {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
        std::printf("child-exit none\n");
    }
    std::fflush(stdout);
    CloseHandle(info.hProcess);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 2 && std::wstring(argv[1]) == L"child")
        return child(argc, argv);
    if (argc == 2 && std::wstring(argv[1]) == L"self-check")
        return selfCheck();
    if (argc >= 2 && std::wstring(argv[1]) == L"parent")
        return parent(argc, argv);
    return 2;
}
