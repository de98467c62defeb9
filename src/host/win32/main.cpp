#include "native_startup_trace.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    NativeStartupTrace::mark(NativeStartupTrace::WinMainEntry);
    return 0;
}
