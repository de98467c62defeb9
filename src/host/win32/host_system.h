// The calls whose effect wine cannot show (console, COM, restart registration, application id,
// the title-bar theme) and the trace marks, through one table so that a test build of the host
// can record them in order. The product takes realHostSystem().
#pragma once

#include <windows.h>

enum class StandardStream { Output, Error };

struct HostSystem
{
    BOOL (*attachConsole)(DWORD processId);
    BOOL (*isDebuggerPresent)();
    BOOL (*allocConsole)();
    // Reopens the C run-time stream on the console device "CONOUT$"; false when that failed.
    bool (*reopenOnConsole)(StandardStream stream);
    HRESULT (*coInitializeEx)(void *reserved, DWORD model);
    void (*coUninitialize)();
    HRESULT (*registerApplicationRestart)(PCWSTR commandLine, DWORD flags);
    HRESULT (*setCurrentProcessExplicitAppUserModelId)(PCWSTR id);
    HRESULT (*dwmSetWindowAttribute)(HWND window, DWORD attribute, const void *value, DWORD size);
    void (*mark)(unsigned stage);
};

// The real calls.
const HostSystem &realHostSystem();
// The table the host uses: realHostSystem() in the product, a recording one in its test build.
const HostSystem &hostSystem();
