#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

struct QeMessenger;

namespace quorrel::app {

// The application's end of the engine's named channels: a message goes to the native plug-in
// that listens on the channel, and the task resumes with its reply on a later turn of the event
// loop. A channel nobody listens on answers with an empty reply.
//
//     const QByteArray reply = co_await channel.send(u"quorrel/url_open"_s, message);
class EngineChannel final
{
public:
    // The messenger is the application's side that the engine handed to the entry; null (no
    // engine) answers every message with an empty reply at once.
    explicit EngineChannel(QeMessenger *messenger);

    // Never throws. If the engine ends first, the task never resumes.
    QCoro::Task<QByteArray> send(QString channel, QByteArray message) const;

private:
    QeMessenger *m_messenger;
};

} // namespace quorrel::app
