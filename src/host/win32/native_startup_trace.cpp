/*
 * Records the host's start-up marks into a per-process trace file, and only for a bridge start
 * whose executable path and folders pass the checks. Each mark tries the one global lock without
 * waiting, asks the bookkeeping what to do, runs openForBridge on the first mark that needs it,
 * and writes one formatted line. A failure, the last line the trace takes, or normal process exit
 * closes the file and the held folder handles for good. While the trace is open, the job, app and
 * debug folders stay held, so they cannot be deleted or moved. A test build adds seams that fake
 * the drive type and a reparse point and count file-system calls.
 */
#include "native_startup_trace.h"

#include "../startup_trace/startup_trace_core.h"

#include <windows.h>

#include <array>
#include <cstdlib>

#ifdef NATIVE_STARTUP_TRACE_SEAMS
#include "native_startup_trace_seams.h"
#endif

namespace NativeStartupTrace {

namespace {

// Room for the longest accepted path, kMaxPathLength 32767, plus its terminator.
constexpr DWORD kPathRoom = 32768;
// The job, app and debug folders that openForBridge holds.
constexpr std::size_t kMaxHeldFolders = 3;

// All state the marks share, guarded by lock; file is null while no trace is open, and held[0] to
// held[heldCount - 1] are the open folder handles.
struct Recorder
{
    SRWLOCK lock = SRWLOCK_INIT;
    bool exitActionRegistered = false;
    startup_trace::Bookkeeping book;
    HANDLE file = nullptr;
    std::array<HANDLE, kMaxHeldFolders> held{};
    std::size_t heldCount = 0;
    // Tick count when the trace file was opened; each line's elapsed time is measured from it.
    ULONGLONG openedAt = 0;
};

// Constant-initialised, so a mark from a static constructor finds it ready.
constinit Recorder g_recorder;

#ifdef NATIVE_STARTUP_TRACE_SEAMS
unsigned long g_fileSystemCalls = 0;
unsigned g_driveType = 0;
std::wstring g_linkAt;
// In the test build this counts every file-system call; in the product it does nothing.
void countFileSystemCall() { ++g_fileSystemCalls; }
#else
void countFileSystemCall() {}
#endif

// CreateFileW reports failure as INVALID_HANDLE_VALUE; mapping that to null lets every handle
// check use one test.
HANDLE validOrNull(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool sameIgnoringCase(const std::wstring &a, const std::wstring &b)
{
    // CompareStringOrdinal takes int lengths; strings longer than any accepted path count as
    // different.
    if (a.size() > kPathRoom || b.size() > kPathRoom)
        return false;
    // Ordinal and case-insensitive, with no locale rules: "D:\Cache" equals "d:\cache".
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE)
           == CSTR_EQUAL;
}

void closeHandle(HANDLE handle)
{
    countFileSystemCall();
    CloseHandle(handle);
}

// Lock held. Closed is final: the bookkeeping never lets a later mark open the trace again.
void closeEverything()
{
    Recorder &r = g_recorder;
    if (r.file) {
        closeHandle(r.file);
        r.file = nullptr;
    }
    // Folders are closed in the reverse order of holding.
    while (r.heldCount > 0) {
        --r.heldCount;
        closeHandle(r.held[r.heldCount]);
        r.held[r.heldCount] = nullptr;
    }
    r.book.closeForGood();
}

// Registered with atexit by the first mark, so a trace still open at normal exit is closed.
void closeAtExit()
{
    // A mark still running on another thread owns the handles; the system closes them anyway.
    if (!TryAcquireSRWLockExclusive(&g_recorder.lock))
        return;
    closeEverything();
    ReleaseSRWLockExclusive(&g_recorder.lock);
}

unsigned driveType(const std::wstring &root)
{
#ifdef NATIVE_STARTUP_TRACE_SEAMS
    // A nonzero seam value replaces the real drive type in the test build.
    if (g_driveType != 0)
        return g_driveType;
#endif
    countFileSystemCall();
    return GetDriveTypeW(root.c_str());
}

// Writes one line numbered one past the lines written so far, so the third line carries 3, with
// its elapsed time counted from openedAt. Returns false when formatting yields 0 (unknown stage or
// too long a line) or the write fails.
bool writeLine(unsigned stage)
{
    Recorder &r = g_recorder;
    SYSTEMTIME now;
    GetSystemTime(&now);
    const ULONGLONG ticks = GetTickCount64();
    const startup_trace::UtcTime utc{now.wYear, now.wMonth, now.wDay, now.wHour,
                                     now.wMinute, now.wSecond, now.wMilliseconds};
    char line[startup_trace::kLineBufferSize];
    const std::size_t length = startup_trace::formatLine(
        line, r.book.linesWritten() + 1, stage, utc, ticks - r.openedAt, GetCurrentProcessId());
    if (length == 0)
        return false;
    DWORD written = 0;
    countFileSystemCall();
    // A partial write counts as a failure too.
    return WriteFile(r.file, line, DWORD(length), &written, nullptr) && written == length;
}

// Restores the thread's last-error value on every way out of a mark.
class LastErrorKeeper
{
public:
    // Captures the last error when the mark starts; the destructor puts it back, so the file calls
    // inside a mark leave what the caller's next GetLastError sees unchanged.
    LastErrorKeeper() : m_error(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(m_error); }
    LastErrorKeeper(const LastErrorKeeper &) = delete;
    LastErrorKeeper &operator=(const LastErrorKeeper &) = delete;

private:
    DWORD m_error;
};

// Releases the recorder's lock when the mark returns or throws; it is created only after the lock
// was acquired.
class LockRelease
{
public:
    LockRelease() = default;
    ~LockRelease() { ReleaseSRWLockExclusive(&g_recorder.lock); }
    LockRelease(const LockRelease &) = delete;
    LockRelease &operator=(const LockRelease &) = delete;
};

} // namespace

// Called at each start-up stage, from any thread.
void mark(unsigned stage)
{
    const LastErrorKeeper keepLastError;
    // Dropped rather than waiting: a mark never holds up the window's thread.
    if (!TryAcquireSRWLockExclusive(&g_recorder.lock))
        return;
    const LockRelease release;
    Recorder &r = g_recorder;
    // Registered once, under the lock, by the first mark that gets the lock, even when that mark
    // then skips.
    if (!r.exitActionRegistered) {
        r.exitActionRegistered = true;
        std::atexit(closeAtExit);
    }
    try {
        switch (r.book.next(stage)) {
        case startup_trace::Bookkeeping::Next::Skip:
            return;
        // The attempt is recorded before the check runs, so the check runs at most once; a failed
        // check closes everything, and later marks skip.
        case startup_trace::Bookkeeping::Next::CheckFirst:
            r.book.markAttempted();
            if (!openForBridge()) {
                closeEverything();
                return;
            }
            // Falls through, so this same mark's line is written at once.
            r.book.opened();
            break;
        case startup_trace::Bookkeeping::Next::Write:
            break;
        }
        // Writing needs an open file; without one the mark returns and the bookkeeping is left
        // untouched.
        if (!r.file)
            return;
        if (!writeLine(stage)) {
            closeEverything();
            return;
        }
        // When the bookkeeping reports the last line the trace takes, the file and folders are
        // closed at once.
        if (r.book.written(stage))
            closeEverything();
    } catch (...) {
        // Nothing may reach the caller and nothing is worth reporting: the trace just ends.
        closeEverything();
    }
}

// Applies the textual preparation (slashes, the "\\?\" prefix, the drive shape) and then
// GetFullPathNameW, which resolves "." and ".." segments; nullopt when either step fails.
std::optional<std::wstring> normalizeDrivePath(std::wstring_view path)
{
    const std::optional<std::wstring> prepared = startup_trace::prepareDrivePath(path);
    if (!prepared)
        return std::nullopt;
    std::wstring full(kPathRoom, L'\0');
    countFileSystemCall();
    const DWORD length = GetFullPathNameW(prepared->c_str(), kPathRoom, full.data(), nullptr);
    // GetFullPathNameW returns 0 on failure, and the size it needs when the buffer is too small,
    // which is above the limit; both are rejected.
    if (length < 1 || length > startup_trace::kMaxPathLength)
        return std::nullopt;
    full.resize(length);
    return full;
}

// Checks that an open handle is what its path promised: not a reparse point, a folder or a file as
// expected, and with a final path that, normalised the same way, equals expected ignoring case. A
// handle reached through a renamed or redirected component therefore fails.
bool verifyHandlePath(void *handle, const std::wstring &expected, bool expectFolder)
{
    BY_HANDLE_FILE_INFORMATION information;
    countFileSystemCall();
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    DWORD attributes = information.dwFileAttributes;
#ifdef NATIVE_STARTUP_TRACE_SEAMS
    if (!g_linkAt.empty() && sameIgnoringCase(g_linkAt, expected))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
#endif
    // The handle was opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link at this path shows up
    // here as itself and is refused.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return false;
    if (bool(attributes & FILE_ATTRIBUTE_DIRECTORY) != expectFolder)
        return false;
    std::wstring finalPath(kPathRoom, L'\0');
    countFileSystemCall();
    // VOLUME_NAME_DOS yields the "\\?\X:\..." form; normalizeDrivePath drops that prefix so the
    // result compares with expected.
    const DWORD length = GetFinalPathNameByHandleW(handle, finalPath.data(), kPathRoom,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < 1 || length > startup_trace::kMaxPathLength)
        return false;
    finalPath.resize(length);
    const std::optional<std::wstring> normalized = normalizeDrivePath(finalPath);
    return normalized && sameIgnoringCase(*normalized, expected);
}

// Opens an existing file or folder without following a final reparse point, then verifies it; on
// any failure the handle is closed and null returned. FILE_FLAG_BACKUP_SEMANTICS is what lets
// CreateFileW open folders.
void *openVerified(const std::wstring &path, bool expectFolder, unsigned long shareMode,
                   unsigned long access)
{
    countFileSystemCall();
    HANDLE handle = validOrNull(CreateFileW(path.c_str(), access, shareMode, nullptr,
                                            OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS
                                                | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (!handle)
        return nullptr;
    if (!verifyHandlePath(handle, path, expectFolder)) {
        closeHandle(handle);
        return nullptr;
    }
    return handle;
}

// Keeps a verified folder open until closeEverything; a fourth folder is refused.
bool holdFolder(const std::wstring &path)
{
    Recorder &r = g_recorder;
    if (r.heldCount >= kMaxHeldFolders)
        return false;
    // No delete sharing: while the handle is open the folder can be neither deleted nor moved.
    HANDLE handle = openVerified(path, true, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
    if (!handle)
        return false;
    r.held[r.heldCount++] = handle;
    return true;
}

// Runs the bridge check and opens the trace file; on any failure it returns false, and mark's
// closeEverything closes whatever was held. In order: the executable path is read; the environment
// variable must name the same file; the path must have the bridge layout on a fixed drive; every
// ancestor must verify; the job and app folders are held; the executable itself verifies; the
// debug folder is made or found and held; then a new trace file named by the process id is
// created.
bool openForBridge()
{
    Recorder &r = g_recorder;
    std::wstring module(kPathRoom, L'\0');
    const DWORD moduleLength = GetModuleFileNameW(nullptr, module.data(), kPathRoom);
    // A length equal to the buffer means the path was cut short.
    if (moduleLength == 0 || moduleLength >= kPathRoom)
        return false;
    module.resize(moduleLength);
    const std::optional<std::wstring> executable = normalizeDrivePath(module);
    if (!executable)
        return false;

    const wchar_t *const variable = L"PELLORAN_DESKTOP_APP";
    const DWORD needed = GetEnvironmentVariableW(variable, nullptr, 0);
    // This call returns the size needed with the terminator, or 0 when the variable is unset: a
    // 40-character value needs 41.
    if (needed < 1 || needed > kPathRoom)
        return false;
    std::wstring named(needed, L'\0');
    const DWORD namedLength = GetEnvironmentVariableW(variable, named.data(), needed);
    // The second call returns the length without the terminator; a value that grew between the
    // calls returns a larger count and is refused.
    if (namedLength < 1 || namedLength >= needed)
        return false;
    named.resize(namedLength);
    const std::optional<std::wstring> started = normalizeDrivePath(named);
    // Both paths are normalised before comparing, so "d:/Cache/..." matches "D:\cache\...".
    if (!started || !sameIgnoringCase(*started, *executable))
        return false;

    const std::optional<startup_trace::BridgeLayout> layout =
        startup_trace::bridgeLayoutOf(*executable);
    // Only fixed drives pass; any other drive type ends the trace.
    if (!layout || driveType(layout->driveRoot) != DRIVE_FIXED)
        return false;

    // From the drive root down, each ancestor is opened briefly with full sharing, only to verify
    // that it is a real folder and not a link.
    for (const std::wstring &folder : layout->ancestors) {
        HANDLE handle = openVerified(folder, true,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_READ_ATTRIBUTES);
        if (!handle)
            return false;
        closeHandle(handle);
    }
    // Held without delete sharing, so the verified job and app folders cannot be swapped out while
    // the trace is open.
    if (!holdFolder(layout->jobFolder) || !holdFolder(layout->appFolder))
        return false;

    countFileSystemCall();
    // Opened only to read attributes, with full sharing; without FILE_FLAG_BACKUP_SEMANTICS a
    // folder at this path does not open.
    HANDLE self = validOrNull(CreateFileW(executable->c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!self)
        return false;
    const bool selfVerified = verifyHandlePath(self, *executable, false);
    closeHandle(self);
    if (!selfVerified)
        return false;

    countFileSystemCall();
    // An existing debug folder is accepted; holdFolder then verifies that it is a real folder and
    // not a link.
    if (!CreateDirectoryW(layout->debugFolder.c_str(), nullptr)
        && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    if (!holdFolder(layout->debugFolder))
        return false;

    const std::wstring tracePath =
        startup_trace::traceFilePath(layout->debugFolder, GetCurrentProcessId());
    countFileSystemCall();
    // CREATE_NEW fails when anything already exists at this path, so an existing file or link is
    // never written through; FILE_SHARE_READ lets readers open the trace while lines are added.
    r.file = validOrNull(CreateFileW(tracePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
    // A failed verification returns with r.file still set; mark's closeEverything then closes it.
    if (!r.file || !verifyHandlePath(r.file, tracePath, false))
        return false;
    // Elapsed times in the lines count from here.
    r.openedAt = GetTickCount64();
    return true;
}

#ifdef NATIVE_STARTUP_TRACE_SEAMS
namespace seams {

// Test-build hooks: holding the lock makes every mark drop, and setDriveType and setLinkAt fake
// the checks' inputs.
void holdLock() { AcquireSRWLockExclusive(&g_recorder.lock); }
void releaseLock() { ReleaseSRWLockExclusive(&g_recorder.lock); }
void setDriveType(unsigned type) { g_driveType = type; }
void setLinkAt(const std::wstring &path) { g_linkAt = path; }
unsigned long fileSystemCalls() { return g_fileSystemCalls; }

} // namespace seams
#endif

} // namespace NativeStartupTrace
