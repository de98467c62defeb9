/*
 * Feeds links from a DeepLinkSource through parsePlatformAppDeepLink into the pending slot and the
 * handler. initialize awaits the start link and handles it, then connects linkReceived to
 * handleUri and starts the source listening. handleUri stores each parsed link as pending before
 * it hands a copy to the handler.
 */
#include "platform_deep_link_service.h"

#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/deep_link_source.h"

#include <QPointer>
#include <QUrl>

#include <exception>
#include <utility>

namespace quorrel::core {

PlatformDeepLinkService::PlatformDeepLinkService(DeepLinkSource &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{}

PlatformDeepLinkService::~PlatformDeepLinkService() = default;

QCoro::Task<> PlatformDeepLinkService::initialize()
{
    // The service may be destroyed while startLink is awaited; the guard stops the rest of the
    // coroutine from touching a dead object.
    QPointer<PlatformDeepLinkService> self(this);
    std::optional<QString> startLink;
    try {
        startLink = co_await m_source.startLink();
    } catch (const std::exception &error) {
        // The source promises not to throw; a broken one must not stop the start.
        KxLogger::warning(QStringLiteral("[DeepLink] Start link unavailable: %1")
                              .arg(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return;
    if (startLink)
        handleUri(*startLink);
    // A second call still fetches and handles the start link again, but it skips the connect, so
    // later links are not delivered twice.
    if (m_subscribed)
        co_return;
    m_subscribed = true;
    connect(&m_source, &DeepLinkSource::linkReceived, this, &PlatformDeepLinkService::handleUri);
    m_source.listen();
}

std::optional<PlatformAppDeepLink> PlatformDeepLinkService::consumePendingLink()
{
    return std::exchange(m_pendingLink, std::nullopt);
}

void PlatformDeepLinkService::setLinkHandler(LinkHandler handler)
{
    m_linkHandler = std::move(handler);
}

void PlatformDeepLinkService::handleUri(const QString &uri)
{
    std::optional<PlatformAppDeepLink> link = parsePlatformAppDeepLink(QUrl(uri));
    if (!link)
        return;
    // The link is stored even when a handler exists, so it stays pending until consumePendingLink;
    // a newer link replaces one nobody consumed.
    m_pendingLink = link;
    if (!m_linkHandler)
        return;
    // A copy: the handler may replace itself while it runs.
    const LinkHandler handler = m_linkHandler;
    try {
        // detach starts the task without waiting for it. The catch only sees what the handler
        // throws synchronously.
        detach(handler(*std::move(link)));
    } catch (...) {
        // A handler that throws before its first suspension.
        reportUncaughtError(std::current_exception());
    }
}

} // namespace quorrel::core
