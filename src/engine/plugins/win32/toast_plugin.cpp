// The toast plug-in on Windows: the channel side. The toasts themselves need the WinRT
// notification interfaces, which this tool chain has no headers for, so initialising says no and
// the application shows its own toasts in the window.
#include "toast_plugin.h"
#include "toast_channel.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace quorrel::engine::toast;

constexpr std::string_view unavailableReason =
    "Windows toast notifications are not part of this build";

std::string answer(std::string_view message)
{
    const ParsedToastRequest parsed = parseToastRequest(message);
    if (!parsed.request)
        return failureReply(parsed.error);
    switch (parsed.request->method) {
    case ToastRequest::Method::Initialize:
        std::fprintf(stderr, "toast_plugin: notifications unavailable: %.*s\n",
                     int(unavailableReason.size()), unavailableReason.data());
        std::fflush(stderr);
        return failureReply(unavailableReason);
    case ToastRequest::Method::Show:
        return failureReply("not initialised");
    case ToastRequest::Method::Clear:
        // Nothing was ever shown, so nothing is left to take away.
        return okReply();
    }
    return failureReply("unknown method");
}

void onMessage(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    const std::string reply =
        answer(std::string_view(reinterpret_cast<const char *>(message), size));
    qe_messenger_send_response(messenger, response,
                               reinterpret_cast<const uint8_t *>(reply.data()), reply.size());
}

} // namespace

extern "C" void ToastPluginRegisterWithRegistrar(QePluginRegistrar *registrar)
{
    QeMessenger *messenger = qe_plugin_registrar_get_messenger(registrar);
    if (!messenger)
        return;
    qe_messenger_set_callback(messenger, TOAST_PLUGIN_CHANNEL, &onMessage, nullptr);
}
