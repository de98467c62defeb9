#include "remote/websocket_relay.h"

#include <QWebSocket>
#include <QWebSocketServer>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

BrowserSocket::BrowserSocket(QObject *parent)
    : QTcpSocket(parent)
{}

qint64 BrowserSocket::bytesAvailable() const
{
    return m_held ? 0 : QTcpSocket::bytesAvailable();
}

void BrowserSocket::setHeld(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    // A full read buffer makes the system stop taking the browser's bytes; unheld, the buffer
    // has no bound, since the WebSocket needs a whole frame in it before it reads any.
    setReadBufferSize(held ? 1 : 0);
    if (!held)
        offerBuffered();
}

void BrowserSocket::offerBuffered()
{
    // The reader saw nothing of these bytes while they were held back, and the system tells
    // nobody about bytes it delivered before.
    if (!m_held && QTcpSocket::bytesAvailable() > 0)
        Q_EMIT readyRead();
}

WebSocketRelay::WebSocketRelay(BrowserSocket *browser, std::unique_ptr<QTcpSocket> service,
                               Setup setup, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
    , m_service(std::move(service))
    , m_setup(std::move(setup))
{
    m_browser->setParent(this);
}

WebSocketRelay::~WebSocketRelay()
{
    disconnectAll();
    if (m_webSocket && m_webSocket->state() == QAbstractSocket::ConnectedState)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal);
    if (m_browser)
        m_browser->abort();
    // The WebSocket reads its socket until it goes, so it goes first.
    delete m_webSocket.data();
    delete m_upgrader.data();
    delete m_browser.data();
    if (m_service)
        m_service->abort();
}

void WebSocketRelay::start()
{
    QTcpSocket *service = m_service.get();
    connect(service, &QIODevice::readyRead, this, [this] { sendToBrowser(); });
    connect(service, &QIODevice::bytesWritten, this, [this] { holdBrowserWhileServiceIsBusy(); });
    connect(service, &QAbstractSocket::disconnected, this, [this] { onServiceEnded(); });
    connect(service, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { onServiceEnded(); });

    // Until the upgrade is done, the socket's end is the browser's end.
    connect(m_browser, &QAbstractSocket::disconnected, this, [this] {
        if (!m_webSocket)
            onBrowserEnded();
    });

    // The upgrade may read past the head, so it finds the head alone in the socket, and the
    // system's further bytes wait there until the WebSocket is ready for them.
    const QByteArray buffered = m_browser->read(m_browser->QTcpSocket::bytesAvailable());
    const qsizetype headLength = std::min(m_setup.headLength, buffered.size());
    m_early = buffered.sliced(headLength);
    for (qsizetype i = headLength; i > 0; --i)
        m_browser->ungetChar(buffered.at(i - 1));
    m_browser->setReadBufferSize(std::max<qsizetype>(1, headLength));

    m_upgrader = new QWebSocketServer(u"Trelvix Quorrel"_s, QWebSocketServer::NonSecureMode, this);
    connect(m_upgrader, &QWebSocketServer::newConnection, this, [this] { onUpgraded(); });
    m_upgrader->handleConnection(m_browser);
}

void WebSocketRelay::onUpgraded()
{
    QWebSocket *webSocket = m_upgrader ? m_upgrader->nextPendingConnection() : nullptr;
    if (!webSocket)
        return;
    webSocket->setParent(this);
    m_webSocket = webSocket;
    webSocket->setMaxAllowedIncomingFrameSize(quint64(m_setup.messageLimit));
    webSocket->setMaxAllowedIncomingMessageSize(quint64(m_setup.messageLimit));
    // From here on the relay alone decides when the socket goes.
    if (m_browser)
        QObject::disconnect(m_browser, nullptr, m_upgrader, nullptr);
    m_upgrader->deleteLater();

    connect(webSocket, &QWebSocket::textMessageReceived, this,
            [this](const QString &message) { sendToService(message.toUtf8()); });
    connect(webSocket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray &message) { sendToService(message); });
    connect(webSocket, &QWebSocket::bytesWritten, this, [this] { sendToBrowser(); });
    connect(webSocket, &QWebSocket::disconnected, this, [this] { onBrowserEnded(); });
    if (webSocket->state() != QAbstractSocket::ConnectedState) {
        onBrowserEnded();
        return;
    }
    if (m_browser)
        m_browser->setReadBufferSize(0);

    if (!m_setup.greeting.isEmpty())
        webSocket->sendTextMessage(m_setup.greeting);
    // What the service said before the upgrade, then what the browser sent meanwhile.
    sendToBrowser();
    if (m_serviceEnded) {
        webSocket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    if (m_browser) {
        for (qsizetype i = m_early.size(); i > 0; --i)
            m_browser->ungetChar(m_early.at(i - 1));
        m_early.clear();
        m_browser->offerBuffered();
    }
}

void WebSocketRelay::sendToBrowser()
{
    if (!m_webSocket || m_browserEnded || !m_service)
        return;
    // Once the service has ended, what it left in the (bounded) read buffer still goes out.
    while (m_serviceEnded || m_webSocket->bytesToWrite() <= m_setup.queueLimit) {
        const qint64 available = m_service->bytesAvailable();
        if (available <= 0)
            break;
        m_webSocket->sendBinaryMessage(m_service->read(available));
    }
}

void WebSocketRelay::sendToService(const QByteArray &bytes)
{
    if (m_serviceEnded || !m_service || bytes.isEmpty())
        return;
    m_service->write(bytes);
    holdBrowserWhileServiceIsBusy();
}

void WebSocketRelay::holdBrowserWhileServiceIsBusy()
{
    if (!m_browser)
        return;
    const bool busy = !m_serviceEnded && m_service->bytesToWrite() > m_setup.queueLimit;
    m_browser->setHeld(busy);
}

void WebSocketRelay::onServiceEnded()
{
    if (m_serviceEnded)
        return;
    m_serviceEnded = true;
    if (m_webSocket) {
        sendToBrowser();
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal);
    }
    // Let the WebSocket read the browser's closing message.
    if (m_browser)
        m_browser->setHeld(false);
    endIfBothClosed();
}

void WebSocketRelay::onBrowserEnded()
{
    if (m_browserEnded)
        return;
    m_browserEnded = true;
    if (!m_serviceEnded) {
        m_serviceEnded = true;
        m_service->abort();
    }
    endIfBothClosed();
}

void WebSocketRelay::endIfBothClosed()
{
    if (!m_browserEnded || !m_serviceEnded || m_endReported)
        return;
    m_endReported = true;
    if (m_setup.ended)
        m_setup.ended();
}

void WebSocketRelay::disconnectAll()
{
    if (m_webSocket)
        QObject::disconnect(m_webSocket, nullptr, this, nullptr);
    if (m_upgrader)
        QObject::disconnect(m_upgrader, nullptr, this, nullptr);
    if (m_browser)
        QObject::disconnect(m_browser, nullptr, this, nullptr);
    if (m_service)
        QObject::disconnect(m_service.get(), nullptr, this, nullptr);
}

} // namespace quorrel::remote
