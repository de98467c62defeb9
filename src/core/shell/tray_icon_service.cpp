/*
 * Forwards showMainWindow to the activator given at construction and keeps the tray's optional
 * navigation target. initialize completes at once.
 */
#include "tray_icon_service.h"

#include "core/platform/main_window_activator.h"

namespace quorrel::core {

TrayIconService::TrayIconService(MainWindowActivator &activator, QObject *parent)
    : QObject(parent)
    , m_activator(activator)
{}

TrayIconService::~TrayIconService() = default;

QCoro::Task<> TrayIconService::initialize()
{
    co_return;
}

void TrayIconService::showMainWindow()
{
    m_activator.activateMainWindow();
}

void TrayIconService::setNavigationTarget(std::optional<TrayNavigationTarget> target)
{
    // An empty target equals an empty one, so clearing a target that is already clear emits
    // nothing.
    if (m_navigationTarget == target)
        return;
    m_navigationTarget = target;
    emit navigationTargetChanged();
}

} // namespace quorrel::core
