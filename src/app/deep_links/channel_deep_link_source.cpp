/*
 * Fetches the deep-link plug-in's start link and relays later links, using the engine's channels.
 * startLink sends a one-off "getInitialLink" request and turns any failure or unusable reply into
 * no link. listen installs a messenger callback on the event channel and then asks the plug-in to
 * start sending events, doing so at most once. Each event is acknowledged at once and, when it is
 * a link event with a string link, re-emitted as linkReceived; the destructor removes the callback
 * only if listen installed it.
 */
#include "channel_deep_link_source.h"

#include "app/engine/engine_channel.h"
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "engine/plugins/deep_link_plugin/deep_link_plugin.h"
#include "engine/qe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace quorrel::app {

namespace {

QByteArray request(const char *method)
{
    // Produces compact JSON such as {"method":"listen"}.
    return QJsonDocument(QJsonObject{{QLatin1String("method"), QLatin1String(method)}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

ChannelDeepLinkSource::ChannelDeepLinkSource(QeMessenger *messenger, QObject *parent)
    : core::DeepLinkSource(parent)
    , m_messenger(messenger)
    , m_channel(std::make_unique<EngineChannel>(messenger))
{}

ChannelDeepLinkSource::~ChannelDeepLinkSource()
{
    // Removes the callback so the engine can no longer call onEvent with a pointer to this
    // destroyed object.
    if (m_messenger && m_listening)
        qe_messenger_set_callback(m_messenger, DEEP_LINK_PLUGIN_EVENT_CHANNEL, nullptr, nullptr);
}

QCoro::Task<std::optional<QString>> ChannelDeepLinkSource::startLink()
{
    const QString channel = QStringLiteral(DEEP_LINK_PLUGIN_CHANNEL);
    QByteArray message = request("getInitialLink");
    QByteArray reply;
    try {
        reply = co_await m_channel->send(channel, std::move(message));
    } catch (...) {
        // A source never throws; a plug-in that does not answer has no start link to give.
        core::KxLogger::warning(QStringLiteral("[DeepLink] No start link from the plug-in: %1")
                                    .arg(core::describeException(std::current_exception()).message));
        co_return std::nullopt;
    }
    // An empty or strange reply (no plug-in) reads as no start link.
    const QJsonValue link = QJsonDocument::fromJson(reply).object().value(QLatin1String("link"));
    // A missing, non-string or empty "link" all count as no start link.
    if (!link.isString() || link.toString().isEmpty())
        co_return std::nullopt;
    co_return link.toString();
}

void ChannelDeepLinkSource::listen()
{
    // Repeat calls are ignored, and without a messenger nothing can arrive.
    if (m_listening || !m_messenger)
        return;
    m_listening = true;
    // The callback is in place before the plug-in is told, so no link can pass unseen.
    qe_messenger_set_callback(m_messenger, DEEP_LINK_PLUGIN_EVENT_CHANNEL,
                              &ChannelDeepLinkSource::onEvent, this);
    // A refusal is only logged; the callback stays installed either way.
    core::detach([](EngineChannel &channel) -> QCoro::Task<> {
        QString name = QStringLiteral(DEEP_LINK_PLUGIN_CHANNEL);
        QByteArray message = request("listen");
        try {
            co_await channel.send(std::move(name), std::move(message));
        } catch (...) {
            core::KxLogger::warning(
                QStringLiteral("[DeepLink] The plug-in did not confirm listening: %1")
                    .arg(core::describeException(std::current_exception()).message));
        }
    }(*m_channel));
}

void ChannelDeepLinkSource::onEvent(QeMessenger *messenger, const uint8_t *message, size_t size,
                                    QeResponseHandle *response, void *self)
{
    const QByteArray event(reinterpret_cast<const char *>(message), qsizetype(size));
    // Sends an empty acknowledgement before handling the event.
    qe_messenger_send_response(messenger, response, nullptr, 0);
    static_cast<ChannelDeepLinkSource *>(self)->takeEvent(event);
}

void ChannelDeepLinkSource::takeEvent(const QByteArray &event)
{
    const QJsonObject object = QJsonDocument::fromJson(event).object();
    // Events other than "link" are ignored.
    if (object.value(QLatin1String("event")).toString() != QLatin1String("link"))
        return;
    const QJsonValue link = object.value(QLatin1String("link"));
    if (link.isString())
        emit linkReceived(link.toString());
}

} // namespace quorrel::app
