#pragma once

#include <QObject>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {

class MainWindowActivator;

// Where the tray asks the main window to go. The main window ignores mainWindow.
enum class TrayNavigationTarget {
    mainWindow,
    developerSetup,
    settings,
    projects,
};

// Brings the main window forward and holds the tray's navigation target. There is no tray icon
// on this platform, so nothing sets the target but the main window resetting it.
class TrayIconService final : public QObject
{
    Q_OBJECT
public:
    explicit TrayIconService(MainWindowActivator &activator, QObject *parent = nullptr);
    ~TrayIconService() override;

    // The tray set-up: completes at once and does nothing.
    QCoro::Task<> initialize();

    // Shows, raises and activates the program's top-level window; nothing when there is none.
    void showMainWindow();

    const std::optional<TrayNavigationTarget> &navigationTarget() const
    {
        return m_navigationTarget;
    }
    // Emits navigationTargetChanged() only when the value changes.
    void setNavigationTarget(std::optional<TrayNavigationTarget> target);

signals:
    void navigationTargetChanged();

private:
    MainWindowActivator &m_activator;
    std::optional<TrayNavigationTarget> m_navigationTarget;
};

} // namespace quorrel::core
