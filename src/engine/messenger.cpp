/*
 * Passes byte messages between the two messengers of one engine by channel name and carries each
 * answer back to its sender. A send queues a delivery on the hub's context object; the delivery
 * calls the peer's handler for that channel, or answers at once with an empty reply if there is
 * none. A response is matched by id, then queued to the waiting reply callback. The two maps are
 * shared state: `m_awaitingResponse` guards against second answers, and `m_unanswered` holds the
 * reply callbacks.
 */
#include "messenger.h"

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <utility>

namespace quorrel::engine {

namespace {

// The id travels as the pointer value and is never dereferenced.
QeResponseHandle *handleFromId(std::uint64_t id)
{
    return reinterpret_cast<QeResponseHandle *>(static_cast<std::uintptr_t>(id));
}

std::uint64_t idFromHandle(QeResponseHandle *handle)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

const std::uint8_t *bytesOf(const QByteArray &data)
{
    // constData() of an empty array still points at a terminating zero, never at null.
    return reinterpret_cast<const std::uint8_t *>(data.constData());
}

} // namespace

MessengerHub::MessengerHub()
    : m_context(std::make_unique<QObject>())
{
    // Each side's peer is the other, so a send from one side reaches the handlers of the opposite
    // side.
    m_appSide.hub = this;
    m_appSide.peer = &m_pluginSide;
    m_pluginSide.hub = this;
    m_pluginSide.peer = &m_appSide;
}

MessengerHub::~MessengerHub()
{
    // Nothing queued runs any more, and nothing new is taken while the senders hear of the end.
    m_ending = true;
    // Destroying the context object drops every queued delivery and answer bound to it.
    m_context.reset();
    // Taken out first, so the callbacks cannot change the map while it is being walked; each one
    // gets null and zero.
    const auto unanswered = std::exchange(m_unanswered, {});
    for (const auto &[id, pending] : unanswered)
        pending.reply(nullptr, 0, pending.userData);
}

bool MessengerHub::send(QeMessenger *from, const char *channel, QByteArray message,
                        QeReplyCallback reply, void *userData)
{
    // A send made from a reply callback during destruction is refused here.
    if (m_ending || !from || from->hub != this || !channel)
        return false;
    // Pre-increment makes the first id 1.
    const std::uint64_t id = ++m_lastId;
    // Without a reply callback nothing is recorded, so a later response stops at the `contains`
    // check.
    if (reply)
        m_unanswered.emplace(id, PendingReply{reply, userData});
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, to = from->peer, name = std::string(channel), message = std::move(message), id] {
            deliver(to, name, message, id);
        },
        Qt::QueuedConnection);
    return true;
}

void MessengerHub::deliver(QeMessenger *to, const std::string &channel, const QByteArray &message,
                           std::uint64_t id)
{
    const auto found = to->handlers.find(channel);
    if (found == to->handlers.end()) {
        // Already a later turn than the send, so the empty answer can go straight back.
        answer(id, QByteArray());
        return;
    }
    // A copy: the callback may replace or remove itself.
    const QeMessenger::Handler handler = found->second;
    // Recorded before the handler runs, so the handler may respond during its own call.
    m_awaitingResponse.insert(id);
    handler.callback(to, bytesOf(message), static_cast<size_t>(message.size()), handleFromId(id),
                     handler.userData);
}

void MessengerHub::respond(QeResponseHandle *response, QByteArray data)
{
    const std::uint64_t id = idFromHandle(response);
    // Zero for a handle that is unknown or already answered.
    if (m_awaitingResponse.erase(id) == 0) {
        qWarning("qengine: ignored a response to a message that has no answer outstanding");
        return;
    }
    if (!m_unanswered.contains(id))
        return;
    QMetaObject::invokeMethod(
        m_context.get(), [this, id, data = std::move(data)] { answer(id, data); },
        Qt::QueuedConnection);
}

void MessengerHub::answer(std::uint64_t id, const QByteArray &data)
{
    const auto found = m_unanswered.find(id);
    if (found == m_unanswered.end())
        return;
    // Copied and erased before the call, so the callback may send again freely.
    const PendingReply pending = found->second;
    m_unanswered.erase(found);
    pending.reply(bytesOf(data), static_cast<size_t>(data.size()), pending.userData);
}

} // namespace quorrel::engine

namespace {

QByteArray copyBytes(const std::uint8_t *data, size_t size)
{
    if (!data || size == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace

extern "C" {

bool qe_messenger_send(QeMessenger *messenger, const char *channel, const uint8_t *message,
                       size_t size, QeReplyCallback reply, void *user_data)
{
    // A null message is allowed only with size zero, which sends an empty message.
    if (!messenger || (!message && size > 0))
        return false;
    return messenger->hub->send(messenger, channel, copyBytes(message, size), reply, user_data);
}

void qe_messenger_set_callback(QeMessenger *messenger, const char *channel,
                               QeMessageCallback callback, void *user_data)
{
    if (!messenger || !channel)
        return;
    // A later callback for the same channel replaces the earlier one.
    if (callback)
        messenger->handlers[channel] = QeMessenger::Handler{callback, user_data};
    else
        messenger->handlers.erase(channel);
}

void qe_messenger_send_response(QeMessenger *messenger, QeResponseHandle *response,
                                const uint8_t *data, size_t size)
{
    if (!messenger)
        return;
    messenger->hub->respond(response, copyBytes(data, size));
}

} // extern "C"
