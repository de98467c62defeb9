// The host's table of system calls for its test build: each call becomes a line of the stand-in
// engine's log, so a test sees their order and arguments. The console calls answer as the
// settings say (QUORREL_FAKE_ENGINE_ATTACH_CONSOLE, _DEBUGGER, _ALLOC_CONSOLE = 1) and touch no
// real console; the others also make the real call, so the start behaves as the product's.
#include "fake_engine.h"
#include "host_system.h"
#include "launch_arguments.h"

#include <cstdio>
#include <string>

namespace {

bool scripted(const char *name)
{
    return fake_engine::setting(name) == "1";
}

std::string hex(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", value);
    return text;
}

BOOL attachConsole(DWORD processId)
{
    fake_engine::log("system AttachConsole " + hex(processId));
    return scripted("ATTACH_CONSOLE");
}

BOOL isDebuggerPresent()
{
    fake_engine::log("system IsDebuggerPresent");
    return scripted("DEBUGGER");
}

BOOL allocConsole()
{
    fake_engine::log("system AllocConsole");
    return scripted("ALLOC_CONSOLE");
}

bool reopenOnConsole(StandardStream stream)
{
    fake_engine::log(std::string("system reopen ") +
                     (stream == StandardStream::Output ? "stdout" : "stderr") + " CONOUT$");
    return true;
}

HRESULT coInitializeEx(void *reserved, DWORD model)
{
    fake_engine::log("system CoInitializeEx " + hex(model));
    return realHostSystem().coInitializeEx(reserved, model);
}

void coUninitialize()
{
    fake_engine::log("system CoUninitialize");
    realHostSystem().coUninitialize();
}

HRESULT registerApplicationRestart(PCWSTR commandLine, DWORD flags)
{
    fake_engine::log("system RegisterApplicationRestart \"" + utf8FromWide(commandLine) + "\" " +
                     std::to_string(flags));
    return realHostSystem().registerApplicationRestart(commandLine, flags);
}

HRESULT setAppUserModelId(PCWSTR id)
{
    fake_engine::log("system SetCurrentProcessExplicitAppUserModelID " + utf8FromWide(id));
    return realHostSystem().setCurrentProcessExplicitAppUserModelId(id);
}

HRESULT dwmSetWindowAttribute(HWND window, DWORD attribute, const void *value, DWORD size)
{
    const DWORD flag = size == sizeof(DWORD) ? *static_cast<const DWORD *>(value) : ~0u;
    fake_engine::log("system DwmSetWindowAttribute " + std::to_string(attribute) + " " +
                     std::to_string(flag) + " " + std::to_string(size));
    return realHostSystem().dwmSetWindowAttribute(window, attribute, value, size);
}

void mark(unsigned stage)
{
    fake_engine::log("system mark " + std::to_string(stage));
    realHostSystem().mark(stage);
}

} // namespace

const HostSystem &hostSystem()
{
    static const HostSystem system{
        &attachConsole,
        &isDebuggerPresent,
        &allocConsole,
        &reopenOnConsole,
        &coInitializeEx,
        &coUninitialize,
        &registerApplicationRestart,
        &setAppUserModelId,
        &dwmSetWindowAttribute,
        &mark,
    };
    return system;
}
