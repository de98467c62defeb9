#pragma once

#include "link_relay_core.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace quorrel::engine::deep_links {

// Whether the text is a link of the program's schemes (the scheme in any case).
bool isAppLink(const QString &text);
// The first argument that is such a link.
std::optional<QString> firstAppLink(const QStringList &arguments);

// The user's hand-over socket in the user's runtime folder (XDG_RUNTIME_DIR, else a private
// folder Qt makes for the user); empty when there is none.
QString handOverSocketPath();

// The client side, for a later start: sends the link to the program listening at the path and
// waits, at most `limit`, for its confirmation. True only when the program confirmed. Blocks the
// calling thread, so it is for the host before any event loop runs.
bool handOverLink(const QString &socketPath, const QString &link,
                  std::chrono::milliseconds limit = std::chrono::seconds(3));

// Whether a program accepts connections at the path now; a socket file left by a program that
// ended does not.
bool someoneListensAt(const QString &socketPath);

// The first program's side: takes links from later starts. One line per connection: the link in
// UTF-8 ending with '\n', answered with "ok\n".
class HandOverServer final : public QObject
{
    Q_OBJECT
public:
    explicit HandOverServer(QObject *parent = nullptr);
    ~HandOverServer() override;

    // Listens at the path, only for this user. A socket file without a program behind it is
    // replaced; false while another program listens there, or when the socket cannot be made.
    bool listen(const QString &socketPath);
    bool isListening() const;

signals:
    void linkReceived(const QString &link);

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server;
};

// The plug-in's state between the application and the links (LinkRelayCore) for Qt callers.
class LinkRelay final
{
public:
    // Sends one event to the application.
    using EventSender = std::function<void(const QByteArray &event)>;

    LinkRelay(std::optional<QString> startLink, EventSender sendEvent);

    // The answer to one request of the channel.
    QByteArray answer(const QByteArray &request);
    // A later link: sent at once while the application listens, kept until then otherwise.
    void deliver(const QString &link);

    const std::optional<QString> &startLink() const { return m_startLink; }
    bool isListening() const { return m_core.isListening(); }

private:
    std::optional<QString> m_startLink;
    LinkRelayCore m_core;
};

// The start link the host found before the engine existed
// (DeepLinkPluginHandOverToRunningInstance); the registration takes it, else it looks at the
// application's arguments.
void rememberStartLink(std::optional<QString> link);
std::optional<QString> rememberedStartLink();

} // namespace quorrel::engine::deep_links
