// The host's own start-up trace for an automation bridge that starts the program from one of its
// job folders: one JSON line per start-up stage in the job's debug folder. Any other start writes
// and creates nothing. A mark never blocks, never fails towards its caller and keeps the
// thread's last-error value.
#pragma once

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

} // namespace NativeStartupTrace
