// The host's own start-up trace for an automation bridge that starts the program from one of its
// job folders: one JSON line per start-up stage in the job's debug folder. Any other start writes
// and creates nothing. A mark never blocks, never fails towards its caller and keeps the
// thread's last-error value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NativeStartupTrace {

// The stages, in the order a normal start reaches them.
enum Stage : unsigned {
    WinMainEntry = 0,
    EngineCreateBegin = 1,
    EngineCreateEnd = 2,
    PluginsRegisterBegin = 3,
    PluginsRegisterEnd = 4,
    ChildAttached = 5,
    ForceRedrawBegin = 6,
    ForceRedrawEnd = 7,
    FirstEngineFrame = 8,
    MainMessageLoopBegin = 9,
};

// Records the stage once; any thread.
void mark(unsigned stage);

// The steps of the first mark, each usable on its own. Handles are Win32 HANDLEs (nullptr when
// invalid), rights and sharing the CreateFileW flags.

// Whether the bridge started this executable from a job folder; on success the trace file is
// open. What was opened on the way stays with the recorder, which closes it all on failure.
bool openForBridge();
// The canonical form of a path on a drive ("X:\..."), or nullopt.
std::optional<std::wstring> normalizeDrivePath(std::wstring_view path);
// Whether the opened handle is exactly the expected file or folder, no link.
bool verifyHandlePath(void *handle, const std::wstring &expected, bool expectFolder);
// The existing path opened without following a link and verified; nullptr otherwise.
void *openVerified(const std::wstring &path, bool expectFolder, unsigned long shareMode,
                   unsigned long access);
// Opens, verifies and keeps the folder so it cannot be deleted or moved while the trace is open;
// false when three are held already or the folder fails.
bool holdFolder(const std::wstring &path);

} // namespace NativeStartupTrace
