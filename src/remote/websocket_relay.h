#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace quorrel::remote {

// A browser's connection to the desktop bridge. While held it offers no bytes to its reader, so
// the WebSocket on top of it reads nothing more, and it takes no more from the system, which then
// slows the browser down instead of queueing without end.
class BrowserSocket final : public QTcpSocket
{
public:
    explicit BrowserSocket(QObject *parent = nullptr);

    qint64 bytesAvailable() const override;
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // Lets the reader see bytes that arrived while nobody was listening (before an upgrade).
    void offerBuffered();

private:
    bool m_held = false;
};

// Upgrades a browser's request to a WebSocket and relays between it and a connected TCP service
// until either side ends: each chunk from the service goes out as one binary message, each text
// or binary message from the browser goes to the service as its bytes. A side is not read while
// the other has more than the queue limit waiting to be written, so a slow reader on either side
// bounds the memory instead of growing it.
//
// The relay owns both sockets. `ended` is called once, when both sides are closed; the owner may
// destroy the relay then, but not from inside the call. Destroying the relay ends both sides.
class WebSocketRelay final : public QObject
{
public:
    struct Setup
    {
        // Sent as a text message right after the upgrade, before any relayed byte; empty: none.
        QString greeting;
        qint64 queueLimit = 1024 * 1024;
        // A browser message (or frame) larger than this closes the WebSocket, since the whole
        // message is held in memory before it is relayed.
        qint64 messageLimit = 16 * 1024 * 1024;
        // How much of what the browser socket holds is the request head.
        qsizetype headLength = 0;
        std::function<void()> ended;
    };

    // The browser socket still holds the request head, unread; the service is connected.
    WebSocketRelay(BrowserSocket *browser, std::unique_ptr<QTcpSocket> service, Setup setup,
                   QObject *parent = nullptr);
    ~WebSocketRelay() override;

    // Hands the browser's request to the upgrade and starts relaying once it is done.
    void start();

private:
    void onUpgraded();
    void sendToBrowser();
    void sendToService(const QByteArray &bytes);
    void holdBrowserWhileServiceIsBusy();
    void onServiceEnded();
    void onBrowserEnded();
    void endIfBothClosed();
    void disconnectAll();

    QPointer<BrowserSocket> m_browser;
    std::unique_ptr<QTcpSocket> m_service;
    QPointer<QWebSocketServer> m_upgrader;
    QPointer<QWebSocket> m_webSocket;
    Setup m_setup;
    // What the browser sent after its request head before the upgrade was done.
    QByteArray m_early;
    bool m_serviceEnded = false;
    bool m_browserEnded = false;
    bool m_endReported = false;
};

} // namespace quorrel::remote
