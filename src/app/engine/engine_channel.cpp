#include "app/engine/engine_channel.h"

#include "core/async/resume.h"
#include "core/errors.h"

#include "qe.h"

#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace quorrel::app {

namespace {

// Where the reply meets the waiting coroutine. The messenger holds one reference until it
// answers or ends; the coroutine forgets itself here when its frame goes first.
struct ReplySlot
{
    enum class State { waiting, answered, engineEnded, timedOut };

    std::coroutine_handle<> waiter;
    QByteArray reply;
    State state = State::waiting;

    // The first ending counts; the waiter resumes from the event loop, never inside the engine's
    // call (which may be the engine's own end).
    void end(State how)
    {
        if (state != State::waiting)
            return;
        state = how;
        if (const auto resumed = std::exchange(waiter, nullptr))
            quorrel::core::resumeLater(resumed);
    }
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
        if (!reply) {
            slot->end(ReplySlot::State::engineEnded);
            return;
        }
        if (slot->state == ReplySlot::State::waiting)
            slot->reply = QByteArray(reinterpret_cast<const char *>(reply), qsizetype(size));
        slot->end(ReplySlot::State::answered);
    }
};

} // namespace

EngineChannel::EngineChannel(QeMessenger *messenger, std::chrono::milliseconds limit)
    : m_messenger(messenger)
    , m_limit(limit)
{}

QCoro::Task<QByteArray> EngineChannel::send(QString channel, QByteArray message) const
{
    // Nothing of this object is touched after the wait: the channel may be gone by then.
    const std::chrono::milliseconds limit = m_limit;
    const auto slot = std::make_shared<ReplySlot>();
    const WaiterGuard guard(slot);
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QObject::connect(&limitTimer, &QTimer::timeout,
                     [slot] { slot->end(ReplySlot::State::timedOut); });
    limitTimer.start(limit);
    ReplyAwaiter awaiter{m_messenger, channel.toUtf8(), std::move(message), slot};
    co_await awaiter;
    switch (slot->state) {
    case ReplySlot::State::engineEnded:
        throw core::StateError(
            QStringLiteral("The engine ended before the answer on %1 came.").arg(channel));
    case ReplySlot::State::timedOut:
        throw core::TimeoutError(QStringLiteral("No answer on %1 within %2 ms.")
                                     .arg(channel)
                                     .arg(qint64(limit.count())));
    case ReplySlot::State::waiting:
    case ReplySlot::State::answered:
        break;
    }
    QByteArray reply = std::move(slot->reply);
    co_return reply;
}

} // namespace quorrel::app
