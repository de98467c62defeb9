#pragma once

#include "qe.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class QObject;

namespace quorrel::engine {

class MessengerHub;

} // namespace quorrel::engine

// One side of an engine's channels: the callbacks that this side set, by channel name.
struct QeMessenger final
{
    struct Handler
    {
        QeMessageCallback callback = nullptr;
        void *userData = nullptr;
    };

    quorrel::engine::MessengerHub *hub = nullptr;
    QeMessenger *peer = nullptr;
    std::map<std::string, Handler> handlers;
};

namespace quorrel::engine {

// The two sides of one engine's channels and the messages between them. Every delivery and every
// reply goes through the event loop, so a callback never runs inside the call that caused it.
// Destroying the hub drops whatever is still on its way.
class MessengerHub final
{
public:
    MessengerHub();
    ~MessengerHub();
    MessengerHub(const MessengerHub &) = delete;
    MessengerHub &operator=(const MessengerHub &) = delete;

    QeMessenger *appSide() { return &m_appSide; }
    QeMessenger *pluginSide() { return &m_pluginSide; }

    bool send(QeMessenger *from, const char *channel, QByteArray message, QeReplyCallback reply,
              void *userData);
    void respond(QeResponseHandle *response, QByteArray data);

private:
    struct PendingReply
    {
        QeReplyCallback reply = nullptr;
        void *userData = nullptr;
    };

    void deliver(QeMessenger *to, const std::string &channel, const QByteArray &message,
                 PendingReply pending);
    void postReply(PendingReply pending, QByteArray data);

    QeMessenger m_appSide;
    QeMessenger m_pluginSide;
    // Queued deliveries belong to it, so they end with the hub.
    std::unique_ptr<QObject> m_context;
    // Messages that reached a callback and wait for their answer. Handles are ids that are never
    // reused, so a second answer to one message is recognised instead of answering another.
    std::unordered_map<std::uint64_t, PendingReply> m_awaitingResponse;
    std::uint64_t m_lastId = 0;
};

} // namespace quorrel::engine
