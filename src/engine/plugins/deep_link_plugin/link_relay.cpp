#include "deep_link_plugin_internal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace quorrel::engine::deep_links {

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> &startLinkSlot()
{
    static std::optional<QString> link;
    return link;
}

} // namespace

LinkRelay::LinkRelay(std::optional<QString> startLink, EventSender sendEvent)
    : m_startLink(std::move(startLink))
    , m_sendEvent(std::move(sendEvent))
{}

QByteArray LinkRelay::answer(const QByteArray &request)
{
    const QString method =
        QJsonDocument::fromJson(request).object().value(QLatin1String("method")).toString();
    if (method == QLatin1String("getInitialLink")) {
        const QJsonValue link =
            m_startLink ? QJsonValue(*m_startLink) : QJsonValue(QJsonValue::Null);
        return compact({{QLatin1String("link"), link}});
    }
    if (method == QLatin1String("listen")) {
        if (!m_listening) {
            m_listening = true;
            const QList<QString> kept = std::exchange(m_kept, {});
            for (const QString &link : kept)
                send(link);
        }
        return compact({{QLatin1String("listening"), true}});
    }
    return compact({{QLatin1String("error"), QLatin1String("unknown method")}});
}

void LinkRelay::deliver(const QString &link)
{
    if (m_listening)
        send(link);
    else
        m_kept.append(link);
}

void LinkRelay::send(const QString &link)
{
    if (m_sendEvent)
        m_sendEvent(compact(
            {{QLatin1String("event"), QLatin1String("link")}, {QLatin1String("link"), link}}));
}

void rememberStartLink(std::optional<QString> link)
{
    startLinkSlot() = std::move(link);
}

std::optional<QString> rememberedStartLink()
{
    return startLinkSlot();
}

} // namespace quorrel::engine::deep_links
