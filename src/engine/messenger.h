#pragma once

#include "qe.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
// Destroying the hub drops whatever is still on its way and tells every sender still waiting for
// an answer, once, that none will come.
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
                 std::uint64_t id);
    void answer(std::uint64_t id, const QByteArray &data);

    QeMessenger m_appSide;
    QeMessenger m_pluginSide;
    // Queued deliveries and replies belong to it, so they end with the hub.
    std::unique_ptr<QObject> m_context;
    // Every message gets an id that is never reused; a message that reached a callback is answered
    // through a handle made of its id, so a second answer to one message is recognised instead of
    // answering another.
    std::uint64_t m_lastId = 0;
    // Messages that reached a callback and wait for their answer.
    std::unordered_set<std::uint64_t> m_awaitingResponse;
    // The senders that wait for a reply, from the send until their callback ran.
    std::map<std::uint64_t, PendingReply> m_unanswered;
    bool m_ending = false;
};

} // namespace quorrel::engine
