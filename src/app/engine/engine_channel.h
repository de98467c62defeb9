#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>

struct QeMessenger;

namespace quorrel::app {

// The application's end of the engine's named channels: a message goes to the native plug-in
// that listens on the channel, and the task resumes with its reply on a later turn of the event
// loop. A channel nobody listens on answers with an empty reply; a plug-in that does not answer
// within the limit, or an engine that ends first, fails the wait.
//
//     const QByteArray reply = co_await channel.send(u"quorrel/url_open"_s, message);
class EngineChannel final
{
public:
    // Generous: a plug-in may wait on the system (the notification service has 25 s itself).
    static constexpr std::chrono::milliseconds defaultLimit = std::chrono::seconds(30);

    // The messenger is the application's side that the engine handed to the entry; null (no
    // engine) answers every message with an empty reply at once.
    explicit EngineChannel(QeMessenger *messenger,
                           std::chrono::milliseconds limit = defaultLimit);

    // Throws core::TimeoutError when no answer comes within the limit and core::StateError when
    // the engine ends before the answer; a late answer is dropped.
    QCoro::Task<QByteArray> send(QString channel, QByteArray message) const;

private:
    QeMessenger *m_messenger;
    std::chrono::milliseconds m_limit;
};

} // namespace quorrel::app
