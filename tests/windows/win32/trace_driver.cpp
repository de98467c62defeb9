// Runs the start-up trace through a script given as arguments and prints what it observes, one
// line per observation, for the wine tests:
//   mark N          marks stage N; "last-error-changed N <value>" if the mark touched it
//   locked N        marks stage N while another thread holds the recorder's lock
//   drive-type T    the recorder sees every drive as type T
//   link-at PATH    the recorder sees a link at PATH
//   pre-create      creates this process's trace file before any mark
//   probe-trace     "trace open" while another writer is shut out, else "trace closed"
//                   (or "trace none" outside a job folder)
//   probe-folders   tries to move and delete the job, app and debug folders
//   fs-calls        "fs-calls <count>" of the recorder so far
//   drive-of ROOT   "drive-type <type>" as the system reports it
// It always prints "pid <process id>" first.
#include "native_startup_trace.h"
#include "native_startup_trace_seams.h"
#include "startup_trace_core.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

namespace {

struct JobPaths
{
    std::wstring job;
    std::wstring app;
    std::wstring debug;
    std::wstring trace;
};

std::optional<JobPaths> jobPaths()
{
    std::wstring module(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    module.resize(length);
    const auto executable = NativeStartupTrace::normalizeDrivePath(module);
    if (!executable)
        return std::nullopt;
    const auto layout = startup_trace::bridgeLayoutOf(*executable);
    if (!layout)
        return std::nullopt;
    return JobPaths{layout->jobFolder, layout->appFolder, layout->debugFolder,
                    startup_trace::traceFilePath(layout->debugFolder, GetCurrentProcessId())};
}

void markKeepingLastError(unsigned stage)
{
    const DWORD planted = 0x20000000u + stage; // an application-defined error value
    SetLastError(planted);
    NativeStartupTrace::mark(stage);
    const DWORD after = GetLastError();
    if (after != planted)
        std::printf("last-error-changed %u %lu\n", stage, after);
}

struct LockHolder
{
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

DWORD WINAPI holdLockThread(void *parameter)
{
    auto *holder = static_cast<LockHolder *>(parameter);
    NativeStartupTrace::seams::holdLock();
    SetEvent(holder->held);
    WaitForSingleObject(holder->release, 10000);
    NativeStartupTrace::seams::releaseLock();
    return 0;
}

bool markWhileLocked(unsigned stage)
{
    LockHolder holder;
    HANDLE thread = CreateThread(nullptr, 0, holdLockThread, &holder, 0, nullptr);
    if (!thread || WaitForSingleObject(holder.held, 10000) != WAIT_OBJECT_0) {
        std::printf("lock-holder-failed\n");
        return false;
    }
    markKeepingLastError(stage);
    SetEvent(holder.release);
    const bool joined = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    CloseHandle(holder.held);
    CloseHandle(holder.release);
    return joined;
}

void probeTrace(const JobPaths &paths)
{
    HANDLE file = CreateFileW(paths.trace.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        std::printf("trace closed\n");
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
        std::printf("trace open\n");
    else
        std::printf("trace unreachable %lu\n", error);
}

void probeFolder(const char *name, const std::wstring &folder)
{
    const std::wstring moved = folder + L"-moved";
    if (MoveFileExW(folder.c_str(), moved.c_str(), 0)) {
        std::printf("moved %s\n", name);
        if (!MoveFileExW(moved.c_str(), folder.c_str(), 0))
            std::printf("move-back-failed %s %lu\n", name, GetLastError());
    } else {
        std::printf("move-refused %s %lu\n", name, GetLastError());
    }
    // The folders are not empty, so a removal that gets past the sharing check still fails,
    // with another error.
    if (RemoveDirectoryW(folder.c_str()))
        std::printf("removed %s\n", name);
    else
        std::printf("remove-refused %s %lu\n", name, GetLastError());
}

bool preCreate(const JobPaths &paths)
{
    CreateDirectoryW(paths.debug.c_str(), nullptr);
    HANDLE file = CreateFileW(paths.trace.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

unsigned number(const wchar_t *text)
{
    return unsigned(std::wcstoul(text, nullptr, 10));
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    std::printf("pid %lu\n", GetCurrentProcessId());
    const std::optional<JobPaths> paths = jobPaths();
    for (int i = 1; i < argc; ++i) {
        const std::wstring command = argv[i];
        const wchar_t *argument = i + 1 < argc ? argv[i + 1] : nullptr;
        if (command == L"mark" && argument) {
            markKeepingLastError(number(argument));
            ++i;
        } else if (command == L"locked" && argument) {
            if (!markWhileLocked(number(argument)))
                return 3;
            ++i;
        } else if (command == L"drive-type" && argument) {
            NativeStartupTrace::seams::setDriveType(number(argument));
            ++i;
        } else if (command == L"link-at" && argument) {
            NativeStartupTrace::seams::setLinkAt(argument);
            ++i;
        } else if (command == L"drive-of" && argument) {
            std::printf("drive-type %u\n", GetDriveTypeW(argument));
            ++i;
        } else if (command == L"pre-create" && paths) {
            if (!preCreate(*paths)) {
                std::printf("pre-create-failed %lu\n", GetLastError());
                return 3;
            }
        } else if (command == L"probe-trace") {
            if (paths)
                probeTrace(*paths);
            else
                std::printf("trace none: not in a job folder\n");
        } else if (command == L"probe-folders" && paths) {
            probeFolder("job", paths->job);
            probeFolder("app", paths->app);
            probeFolder("debug", paths->debug);
        } else if (command == L"fs-calls") {
            std::printf("fs-calls %lu\n", NativeStartupTrace::seams::fileSystemCalls());
        } else {
            std::printf("unknown-command %ls\n", command.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    std::fflush(stdout);
    return 0;
}
