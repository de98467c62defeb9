// The Windows host: prepares the process, opens the window that embeds the engine and runs the
// message loop until that window is closed. A start with a link while the program runs already
// hands the link over and ends at once.
#include "engine_host_window.h"
#include "host_system.h"
#include "launch_arguments.h"
#include "native_plugins.h"
#include "native_startup_trace.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

#ifndef QUORREL_APP_USER_MODEL_ID
#error "QUORREL_APP_USER_MODEL_ID must name the application's identity"
#endif

// Gives a process without a console a new one for standard output and error.
void attachDebugConsole();

namespace {

bool validHandle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A GUI program starts with the C run-time streams bound to nothing unless its parent handed it
// standard handles; after attaching to the parent's console, the unbound ones go there. Handles
// that came with the start (redirections) are kept.
void attachParentConsole(const HostSystem &system)
{
    const bool outputInherited = validHandle(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errorInherited = validHandle(GetStdHandle(STD_ERROR_HANDLE));
    if (!system.attachConsole(ATTACH_PARENT_PROCESS)) {
        if (system.isDebuggerPresent())
            attachDebugConsole();
        return;
    }
    if (!outputInherited)
        system.reopenOnConsole(StandardStream::Output);
    if (!errorInherited)
        system.reopenOnConsole(StandardStream::Error);
}

// The launch arguments without the program name go to the running program when they hold a link.
bool handOverToRunningInstance(const std::vector<std::string> &arguments)
{
    using HandOver = bool (*)(int, const char *const *);
    auto handOver = reinterpret_cast<HandOver>(
        nativePluginSymbol("deep_link_plugin", "DeepLinkPluginHandOverToRunningInstance"));
    if (!handOver)
        return false;
    std::vector<const char *> pointers;
    for (const std::string &argument : arguments)
        pointers.push_back(argument.c_str());
    return handOver(int(pointers.size()), pointers.data());
}

} // namespace

void attachDebugConsole()
{
    const HostSystem &system = hostSystem();
    if (!system.allocConsole())
        return;
    system.reopenOnConsole(StandardStream::Output);
    if (!system.reopenOnConsole(StandardStream::Error))
        _dup2(_fileno(stdout), 2);
    // The C++ streams write through the C ones; clear what they noted while unbound.
    std::cout.clear();
    std::cerr.clear();
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const HostSystem &system = hostSystem();
    system.mark(NativeStartupTrace::WinMainEntry);
    attachParentConsole(system);
    system.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // After an update or a reboot, never after a crash or a hang (RESTART_NO_CRASH |
    // RESTART_NO_HANG).
    system.registerApplicationRestart(L"", 3);

    EngineProject project;
    project.assetsPath = L"data\\app_assets";
    project.icuDataPath = L"data\\icudtl.dat";
    project.appLibraryPath = L"data\\app.so";
    project.entryArguments = collectLaunchArguments();
    if (handOverToRunningInstance(project.entryArguments)) {
        system.coUninitialize();
        return 0;
    }

    system.setCurrentProcessExplicitAppUserModelId(L"" QUORREL_APP_USER_MODEL_ID);

    auto window = std::make_unique<EngineHostWindow>(project);
    int exitCode = 1;
    if (window->openWindow(L"Trelvix Quorrel", {10, 10}, {1280, 720})) {
        window->setQuitWhenClosed(true);
        system.mark(NativeStartupTrace::MainMessageLoopBegin);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        system.coUninitialize();
        exitCode = 0;
    }
    window.reset();
    return exitCode;
}
