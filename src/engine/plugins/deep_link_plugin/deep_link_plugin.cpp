#include "deep_link_plugin.h"
#include "deep_link_plugin_internal.h"

#include "qe.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace quorrel::engine::deep_links {

namespace {

// What one registration holds. The server belongs to the application object, so it closes (and
// removes its socket file) when the application ends.
struct Registration
{
    QeMessenger *messenger = nullptr;
    std::unique_ptr<LinkRelay> relay;
    QPointer<HandOverServer> server;

    ~Registration() { delete server.data(); }
};

std::unique_ptr<Registration> &registration()
{
    static std::unique_ptr<Registration> current;
    return current;
}

void onRequest(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    QByteArray reply;
    if (const auto &current = registration(); current && current->messenger == messenger)
        reply = current->relay->answer(
            QByteArray(reinterpret_cast<const char *>(message), qsizetype(size)));
    qe_messenger_send_response(messenger, response,
                               reinterpret_cast<const uint8_t *>(reply.constData()),
                               size_t(reply.size()));
}

std::optional<QString> startLinkOfThisProgram()
{
    if (std::optional<QString> link = rememberedStartLink())
        return link;
    // Without the host's word, the application object's arguments (the engine may have made it
    // with the program name alone).
    return firstAppLink(QCoreApplication::arguments().mid(1));
}

} // namespace

} // namespace quorrel::engine::deep_links

using namespace quorrel::engine::deep_links;

extern "C" void DeepLinkPluginRegisterWithRegistrar(QePluginRegistrar *registrar)
{
    QeMessenger *messenger = qe_plugin_registrar_get_messenger(registrar);
    if (!messenger)
        return;
    // The earlier registration goes first, so its server has given up the socket.
    registration().reset();

    auto current = std::make_unique<Registration>();
    current->messenger = messenger;
    current->relay =
        std::make_unique<LinkRelay>(startLinkOfThisProgram(), [messenger](const QByteArray &event) {
            qe_messenger_send(messenger, DEEP_LINK_PLUGIN_EVENT_CHANNEL,
                              reinterpret_cast<const uint8_t *>(event.constData()),
                              size_t(event.size()), nullptr, nullptr);
        });
    current->server = new HandOverServer(QCoreApplication::instance());
    LinkRelay *relay = current->relay.get();
    QObject::connect(current->server, &HandOverServer::linkReceived, current->server,
                     [relay](const QString &link) { relay->deliver(link); });
    // Without the socket (another program of the user has it) only the start link comes.
    current->server->listen(handOverSocketPath());
    qe_messenger_set_callback(messenger, DEEP_LINK_PLUGIN_CHANNEL, &onRequest, nullptr);
    registration() = std::move(current);
}

extern "C" bool DeepLinkPluginHandOverToRunningInstance(int argument_count,
                                                        const char *const *arguments)
{
    QStringList texts;
    for (int i = 0; arguments && i < argument_count; ++i)
        texts << QString::fromUtf8(arguments[i] ? arguments[i] : "");
    const std::optional<QString> link = firstAppLink(texts);
    rememberStartLink(link);
    if (!link)
        return false;
    const QString socketPath = handOverSocketPath();
    return !socketPath.isEmpty() && handOverLink(socketPath, *link);
}
