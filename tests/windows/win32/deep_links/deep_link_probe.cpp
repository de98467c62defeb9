// Both sides of the deep-link hand-over for the wine tests, without an engine.
//   deep_link_probe later <arguments...>
//       A later start as far as the host goes before the engine: the plug-in's hand-over call.
//       Exit 0: handed over; 3: not.
//   deep_link_probe send <text> | send-hex <bytes> | send-tagged <tag> <text> | send-anonymous <text>
//       A raw WM_COPYDATA to the running program's window (another tag, no sender window).
//       Exit 0: taken; 4: refused; 5: no window; 6: no answer in time.
//   deep_link_probe first <listen after N links> <end after M links> <arguments...>
//       A first program: the hand-over window and the relay with the start link of the arguments.
//       Prints "ready" once the window is open, then each answer and event as a line; "listen"
//       is asked after N links, and the program ends with 0 after M links (7 after a minute).
#include "deep_link_hand_over.h"
#include "deep_link_plugin.h"
#include "link_relay_core.h"
#include "link_rules.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using namespace quorrel::engine::deep_links;

namespace {

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string bytesOfHex(const std::wstring &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

int later(const std::vector<std::string> &arguments)
{
    std::vector<const char *> pointers;
    for (const std::string &argument : arguments)
        pointers.push_back(argument.c_str());
    return DeepLinkPluginHandOverToRunningInstance(int(pointers.size()), pointers.data()) ? 0 : 3;
}

int send(const std::string &bytes, ULONG_PTR tag, bool withSender)
{
    const HWND receiver =
        FindWindowExW(HWND_MESSAGE, nullptr, win32::windowClassName, win32::windowTitle);
    if (!receiver)
        return 5;
    const HWND sender = withSender ? CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                     nullptr, nullptr, nullptr)
                                   : nullptr;
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = DWORD(bytes.size());
    data.lpData = const_cast<char *>(bytes.data());
    DWORD_PTR answer = FALSE;
    const LRESULT sent =
        SendMessageTimeoutW(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                            reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000, &answer);
    if (sender)
        DestroyWindow(sender);
    if (!sent)
        return 6;
    return answer == TRUE ? 0 : 4;
}

int first(int listenAfter, int endAfter, const std::vector<std::string> &arguments)
{
    LinkRelayCore relay(firstAppLink(arguments),
                        [](const std::string &event) { say("event " + event); });
    say("answer " + relay.answer(R"({"method":"getInitialLink"})"));
    int received = 0;
    win32::HandOverWindow window([&](std::string link) {
        relay.deliver(std::move(link));
        ++received;
        if (received == listenAfter)
            say("answer " + relay.answer(R"({"method":"listen"})"));
        if (received >= endAfter)
            PostQuitMessage(0);
    });
    if (!window.open()) {
        say("no window");
        return 8;
    }
    say("ready");
    const UINT_PTR limit = SetTimer(nullptr, 0, 60000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == limit)
            return 7;
        DispatchMessageW(&message);
    }
    return int(message.wParam);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i)
        arguments.push_back(win32::utf8FromWide(argv[i]));
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"later")
        return later(arguments);
    if (mode == L"send" && argc == 3)
        return send(arguments[0], win32::copyDataTag, true);
    if (mode == L"send-hex" && argc == 3)
        return send(bytesOfHex(argv[2]), win32::copyDataTag, true);
    if (mode == L"send-tagged" && argc == 4)
        return send(arguments[1], ULONG_PTR(std::wcstoul(argv[2], nullptr, 16)), true);
    if (mode == L"send-anonymous" && argc == 3)
        return send(arguments[0], win32::copyDataTag, false);
    if (mode == L"first" && argc >= 4)
        return first(_wtoi(argv[2]), _wtoi(argv[3]),
                     std::vector<std::string>(arguments.begin() + 2, arguments.end()));
    std::fprintf(stderr, "usage: deep_link_probe later|send|send-hex|send-tagged|send-anonymous|first ...\n");
    return 2;
}
