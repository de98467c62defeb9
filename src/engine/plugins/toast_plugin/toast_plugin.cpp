#include "toast_plugin.h"
#include "toast_plugin_internal.h"

#include <utility>

namespace quorrel::engine::toast {

namespace {

// One for the process: a later registration (a new engine) replaces it. The engine gives no
// word when a registrar ends, so nothing may keep a pointer to the state but this holder.
struct PluginState
{
    explicit PluginState(QeMessenger *side)
        : messenger(side)
        , toasts(QDBusConnection::sessionBus())
        , requests(toasts)
    {}

    QeMessenger *messenger;
    FreedesktopToasts toasts;
    ToastRequests requests;
};

// Never destroyed by itself: at exit the bus and the application object may be gone already.
PluginState *&currentState()
{
    static PluginState *state = nullptr;
    return state;
}

void sendEvent(QeMessenger *messenger, const QByteArray &event)
{
    qe_messenger_send(messenger, TOAST_PLUGIN_EVENT_CHANNEL,
                      reinterpret_cast<const uint8_t *>(event.constData()), size_t(event.size()),
                      nullptr, nullptr);
}

void onMessage(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    const auto respond = [messenger, response](const QByteArray &reply) {
        qe_messenger_send_response(messenger, response,
                                   reinterpret_cast<const uint8_t *>(reply.constData()),
                                   size_t(reply.size()));
    };
    PluginState *state = currentState();
    if (!state) {
        respond(QByteArray());
        return;
    }
    state->requests.handle(QByteArray(reinterpret_cast<const char *>(message), qsizetype(size)),
                           respond);
}

} // namespace

} // namespace quorrel::engine::toast

extern "C" void ToastPluginRegisterWithRegistrar(QePluginRegistrar *registrar)
{
    using namespace quorrel::engine::toast;
    QeMessenger *messenger = qe_plugin_registrar_get_messenger(registrar);
    if (!messenger)
        return;
    PluginState *live = new PluginState(messenger);
    delete std::exchange(currentState(), live);
    QObject::connect(&live->toasts, &FreedesktopToasts::activated, &live->toasts,
                     [live](const QString &launch) {
                         sendEvent(live->messenger, ToastRequests::activationEvent(launch));
                     });
    QObject::connect(&live->toasts, &FreedesktopToasts::dismissed, &live->toasts,
                     [live](const QString &tag, const QString &group, DismissalReason reason) {
                         sendEvent(live->messenger,
                                   ToastRequests::dismissalEvent(tag, group, reason));
                     });
    qe_messenger_set_callback(messenger, TOAST_PLUGIN_CHANNEL, &onMessage, nullptr);
}
