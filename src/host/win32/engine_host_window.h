// The program's window with the engine's view inside: made with the engine, shown once the
// engine has rendered its first frame, and offering every message to the engine first.
#pragma once

#include "engine_project.h"
#include "win32_window.h"

typedef struct QeEngine QeEngine;
typedef struct QeViewController QeViewController;

class EngineHostWindow : public Win32Window
{
public:
    explicit EngineHostWindow(EngineProject project);
    ~EngineHostWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onCreated() override;
    void onDestroyed() override;

private:
    static void onFirstFrame(void *self);

    EngineProject m_project;
    QeViewController *m_controller = nullptr;
};

// Hands the engine's registrars to the native plug-ins beside the executable.
void registerNativePlugins(QeEngine *engine);
