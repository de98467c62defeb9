// Runs native plug-ins against the stand-in engine's channels without a host window: registers the
// plug-ins named on the command line, starts the scripted application side
// (QUORREL_FAKE_ENGINE_APP_SCRIPT) and runs the message loop until the script says quit or the
// time limit passes.
//
// Usage: channel_driver <limit in milliseconds> <plug-in name>...
// Exit code: the script's quit (0), 2 for a bad command line, 3 at the time limit.
#include "fake_engine/fake_channels_hooks.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: channel_driver <limit in milliseconds> <plug-in>...\n");
        return 2;
    }
    const long limit = std::strtol(argv[1], nullptr, 10);
    if (limit <= 0) {
        std::fprintf(stderr, "channel_driver: the limit must be a positive number\n");
        return 2;
    }
    // The channels take any engine pointer as the key of their registrars; no view controller
    // runs here, so no real engine is made.
    static int engineStandIn = 0;
    QeEngine *engine = reinterpret_cast<QeEngine *>(&engineStandIn);
    for (int i = 2; i < argc; ++i) {
        if (!qe_engine_register_plugin(engine, argv[i]))
            std::fprintf(stderr, "channel_driver: %s did not register\n", argv[i]);
    }
    quorrel_fake_engine_start_application(engine);

    const UINT_PTR timer = SetTimer(nullptr, 0, UINT(limit), nullptr);
    int exitCode = 3;
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            exitCode = int(message.wParam);
            break;
        }
        if (got < 0)
            break;
        if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
            std::fprintf(stderr, "channel_driver: time limit reached\n");
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, timer);
    // Replies still outstanding are answered with NULL here, as when an engine ends.
    quorrel_fake_engine_end(engine);
    return exitCode;
}
