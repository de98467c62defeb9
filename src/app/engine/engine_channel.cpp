#include "app/engine/engine_channel.h"

#include "qe.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace quorrel::app {

namespace {

// Where the reply meets the waiting coroutine. The messenger holds one reference until it
// answers; the coroutine forgets itself here when its frame goes first.
struct ReplySlot
{
    std::coroutine_handle<> waiter;
    QByteArray reply;
};

// Clears the waiter when the coroutine frame is destroyed, so a late reply resumes nothing.
class WaiterGuard
{
public:
    explicit WaiterGuard(std::shared_ptr<ReplySlot> slot)
        : m_slot(std::move(slot))
    {}
    WaiterGuard(const WaiterGuard &) = delete;
    WaiterGuard &operator=(const WaiterGuard &) = delete;
    ~WaiterGuard() { m_slot->waiter = nullptr; }

private:
    std::shared_ptr<ReplySlot> m_slot;
};

// Copyable: everything it touches lives in the shared slot.
struct ReplyAwaiter
{
    QeMessenger *messenger = nullptr;
    QByteArray channel;
    QByteArray message;
    std::shared_ptr<ReplySlot> slot;

    bool await_ready() const noexcept { return messenger == nullptr; }

    bool await_suspend(std::coroutine_handle<> waiter)
    {
        slot->waiter = waiter;
        auto holder = std::make_unique<std::shared_ptr<ReplySlot>>(slot);
        const bool sent = qe_messenger_send(
            messenger, channel.constData(), reinterpret_cast<const uint8_t *>(message.constData()),
            size_t(message.size()), &ReplyAwaiter::onReply, holder.get());
        if (!sent) {
            slot->waiter = nullptr;
            return false; // resume at once with the empty reply
        }
        holder.release();
        return true;
    }

    void await_resume() const noexcept {}

    static void onReply(const uint8_t *reply, size_t size, void *userData)
    {
        const std::unique_ptr<std::shared_ptr<ReplySlot>> holder(
            static_cast<std::shared_ptr<ReplySlot> *>(userData));
        const std::shared_ptr<ReplySlot> slot = *holder;
        slot->reply = QByteArray(reinterpret_cast<const char *>(reply), qsizetype(size));
        if (const auto waiter = std::exchange(slot->waiter, nullptr))
            waiter.resume();
    }
};

} // namespace

EngineChannel::EngineChannel(QeMessenger *messenger)
    : m_messenger(messenger)
{}

QCoro::Task<QByteArray> EngineChannel::send(QString channel, QByteArray message) const
{
    const auto slot = std::make_shared<ReplySlot>();
    const WaiterGuard guard(slot);
    ReplyAwaiter awaiter{m_messenger, channel.toUtf8(), std::move(message), slot};
    co_await awaiter;
    QByteArray reply = std::move(slot->reply);
    co_return reply;
}

} // namespace quorrel::app
