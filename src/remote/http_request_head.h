#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace quorrel::remote {

// The request line and header fields of one HTTP/1.x request, as the desktop bridge reads them
// before it answers or hands the connection to the WebSocket upgrade.
struct HttpRequestHead
{
    QByteArray method;
    // As sent: usually the path with its query ("/rdp?lang=de").
    QByteArray target;
    QByteArray version;
    // Names as sent, values without surrounding blanks, in their order.
    QList<std::pair<QByteArray, QByteArray>> fields;

    // Every value of the fields with that name (compared without case), in order.
    QList<QByteArray> values(QByteArrayView name) const;
    bool hasToken(QByteArrayView name, QByteArrayView token) const;
};

// The length of the head through its blank line, or -1 when bytes hold no complete head yet.
// Only "\r\n\r\n" ends a head, as the WebSocket upgrade reads it.
qsizetype requestHeadLength(QByteArrayView bytes);

// A complete head, blank line included. Nothing for a malformed request line or field.
std::optional<HttpRequestHead> parseRequestHead(QByteArrayView head);

} // namespace quorrel::remote
