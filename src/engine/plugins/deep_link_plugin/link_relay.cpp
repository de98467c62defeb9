/*
 * Adapts LinkRelayCore to Qt types by converting QString and QByteArray to and from UTF-8
 * std::string. It also keeps the process-wide start link that the host remembers before the engine
 * exists.
 */
#include "deep_link_plugin_internal.h"

#include <string>
#include <utility>

namespace quorrel::engine::deep_links {

namespace {

std::optional<std::string> utf8(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

// A function-local static: one per process, created on first use.
std::optional<QString> &startLinkSlot()
{
    static std::optional<QString> link;
    return link;
}

} // namespace

// m_startLink is declared before m_core, so it is already set when utf8 reads it here. A null
// sender turns every event into a no-op.
LinkRelay::LinkRelay(std::optional<QString> startLink, EventSender sendEvent)
    : m_startLink(std::move(startLink))
    , m_core(utf8(m_startLink),
             [sendEvent = std::move(sendEvent)](const std::string &event) {
                 if (sendEvent)
                     sendEvent(QByteArray::fromStdString(event));
             })
{}

QByteArray LinkRelay::answer(const QByteArray &request)
{
    return QByteArray::fromStdString(
        m_core.answer(std::string_view(request.constData(), size_t(request.size()))));
}

void LinkRelay::deliver(const QString &link)
{
    m_core.deliver(link.toStdString());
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
