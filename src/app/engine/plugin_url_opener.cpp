/*
 * Sends an address to the engine's URL plug-in as a compact JSON object with one "url" field, over
 * the shared engine channel, and turns the plug-in's JSON reply into a yes or no.
 */
#include "app/engine/plugin_url_opener.h"

#include "app/engine/engine_channel.h"

#include "core/logging/kx_logger.h"

#include "url_open_plugin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace quorrel::app {

namespace {

// True only when the reply parses as a JSON object whose "opened" member is the boolean true; a
// parse error, an array, a missing member or the string "true" all give false.
bool openedFromReply(const QByteArray &reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue opened = document.object().value(QLatin1String("opened"));
    return opened.isBool() && opened.toBool();
}

} // namespace

PluginUrlOpener::PluginUrlOpener(std::shared_ptr<const EngineChannel> channel)
    : m_channel(std::move(channel))
{}

PluginUrlOpener::~PluginUrlOpener() = default;

QCoro::Task<bool> PluginUrlOpener::openUrl(QUrl url)
{
    // A missing channel or an invalid address ends at once and sends nothing.
    if (!m_channel || !url.isValid())
        co_return false;
    try {
        const QByteArray message =
            QJsonDocument(QJsonObject{{QLatin1String("url"), url.toString(QUrl::FullyEncoded)}})
                .toJson(QJsonDocument::Compact);
        // Named first: GCC 12 mishandles temporaries made inside a co_await expression.
        const QString channel = QStringLiteral(URL_OPEN_PLUGIN_CHANNEL);
        const QByteArray reply = co_await m_channel->send(channel, message);
        co_return openedFromReply(reply);
    } catch (...) {
        core::KxLogger::dropped(QStringLiteral("[UrlOpener] the address could not be opened"));
        co_return false;
    }
}

} // namespace quorrel::app
