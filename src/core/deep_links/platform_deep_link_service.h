#pragma once

#include "platform_app_deep_link.h"

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorrel::core {

class DeepLinkSource;

// Takes the links of the program's schemes, the start link and every later one, and keeps the
// last one pending until the main window consumes it. A link that does not parse is dropped
// silently.
//
//     service.setLinkHandler([window](PlatformAppDeepLink link) { return window->handle(link); });
//     co_await service.initialize();
//     if (auto link = service.consumePendingLink()) ...
class PlatformDeepLinkService final : public QObject
{
    Q_OBJECT
public:
    // Called with every link as it arrives, not waited for; what it throws goes to the
    // uncaught-error hook.
    using LinkHandler = std::function<QCoro::Task<>(PlatformAppDeepLink)>;

    explicit PlatformDeepLinkService(DeepLinkSource &source, QObject *parent = nullptr);
    ~PlatformDeepLinkService() override;

    // Handles the start link, then subscribes to later links (once, however often it is called).
    QCoro::Task<> initialize();

    // The last parsed link nobody has consumed.
    const std::optional<PlatformAppDeepLink> &pendingLink() const { return m_pendingLink; }
    // Returns the pending link and forgets it.
    std::optional<PlatformAppDeepLink> consumePendingLink();

    // An empty handler clears the slot.
    void setLinkHandler(LinkHandler handler);
    bool hasLinkHandler() const { return bool(m_linkHandler); }

private:
    void handleUri(const QString &uri);

    DeepLinkSource &m_source;
    bool m_subscribed = false;
    std::optional<PlatformAppDeepLink> m_pendingLink;
    LinkHandler m_linkHandler;
};

} // namespace quorrel::core
