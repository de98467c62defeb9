/*
 * Builds the table of real system calls that HostSystem describes, once, as a function-local
 * static. Small wrappers adapt the functions whose signatures differ from the table's entries, and
 * the trace's mark function is the table's last entry.
 */
#include "host_system.h"

#include "native_startup_trace.h"

#include <dwmapi.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>

namespace {

// Rebinds only stdout or stderr, whichever is asked for.
bool reopenOnConsole(StandardStream stream)
{
    FILE *file = stream == StandardStream::Output ? stdout : stderr;
    return std::freopen("CONOUT$", "w", file) != nullptr;
}

BOOL isDebuggerPresent()
{
    return IsDebuggerPresent();
}

BOOL allocConsole()
{
    return AllocConsole();
}

void coUninitialize()
{
    CoUninitialize();
}

} // namespace

const HostSystem &realHostSystem()
{
    static const HostSystem system{
        &AttachConsole,
        &isDebuggerPresent,
        &allocConsole,
        &reopenOnConsole,
        &CoInitializeEx,
        &coUninitialize,
        &RegisterApplicationRestart,
        &SetCurrentProcessExplicitAppUserModelID,
        &DwmSetWindowAttribute,
        &NativeStartupTrace::mark,
    };
    return system;
}
