// What the host does with deep links, on the stand-in engine and without a window: the hand-over
// to a running program first (exit 0 when it took the link), else the deep-link plug-in and the
// test gate registered, the scripted application side started (QUORREL_FAKE_ENGINE_APP_SCRIPT)
// and the message loop run until the script quits or a minute passes (exit 3).
//   deep_link_host [--no-hand-over] <launch arguments...>
// --no-hand-over skips the hand-over call, as a host that says nothing to the plug-in.
#include "fake_engine/fake_channels_hooks.h"

#include "deep_link_plugin.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size > 1 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    int first = 1;
    const bool handOver = !(argc > 1 && std::wstring(argv[1]) == L"--no-hand-over");
    if (!handOver)
        ++first;
    std::vector<std::string> arguments;
    for (int i = first; i < argc; ++i)
        arguments.push_back(utf8(argv[i]));
    std::vector<const char *> pointers;
    for (const std::string &argument : arguments)
        pointers.push_back(argument.c_str());
    if (handOver &&
        DeepLinkPluginHandOverToRunningInstance(int(pointers.size()), pointers.data()))
        return 0;

    static int engineStandIn = 0;
    QeEngine *engine = reinterpret_cast<QeEngine *>(&engineStandIn);
    qe_engine_register_plugin(engine, "deep_link_plugin");
    qe_engine_register_plugin(engine, "deep_link_test_gate");
    quorrel_fake_engine_start_application(engine);

    const UINT_PTR limit = SetTimer(nullptr, 0, 60000, nullptr);
    int exitCode = 3;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == limit)
            break;
        DispatchMessageW(&message);
    }
    if (message.message == WM_QUIT)
        exitCode = int(message.wParam);
    KillTimer(nullptr, limit);
    quorrel_fake_engine_end(engine);
    return exitCode;
}
