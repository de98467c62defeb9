// A plug-in for the scripted application side: a message on "test/gate" naming a file (a Windows
// path in UTF-8) is answered "open" once the file exists, "shut" after 30 seconds without it. So
// a script can wait at a point the test chooses.
#include "qe.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <list>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Waiter
{
    QeMessenger *messenger;
    QeResponseHandle *response;
    std::wstring path;
    Clock::time_point deadline;
};

std::list<Waiter> &waiters()
{
    static std::list<Waiter> all;
    return all;
}

std::wstring wide(const uint8_t *text, size_t size)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(text),
                                           int(size), nullptr, 0);
    std::wstring result(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(text), int(size),
                            result.data(), length);
    return result;
}

void answer(const Waiter &waiter, const char *text)
{
    qe_messenger_send_response(waiter.messenger, waiter.response,
                               reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

void CALLBACK look(HWND, UINT, UINT_PTR timer, DWORD)
{
    auto &all = waiters();
    for (auto it = all.begin(); it != all.end();) {
        if (GetFileAttributesW(it->path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            answer(*it, "open");
            it = all.erase(it);
        } else if (Clock::now() > it->deadline) {
            answer(*it, "shut");
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    if (all.empty())
        KillTimer(nullptr, timer);
}

void onMessage(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    waiters().push_back(Waiter{messenger, response, wide(message, size),
                               Clock::now() + std::chrono::seconds(30)});
    if (waiters().size() == 1)
        SetTimer(nullptr, 0, 20, &look);
}

} // namespace

extern "C" __declspec(dllexport) void DeepLinkTestGateRegisterWithRegistrar(
    QePluginRegistrar *registrar)
{
    qe_messenger_set_callback(qe_plugin_registrar_get_messenger(registrar), "test/gate",
                              &onMessage, nullptr);
}
