#pragma once

#include "main_window/dev_setup/tool_settings_dialog.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorrel::core {
class NativePlatformShell;
}
namespace quorrel::workspace {
class DeveloperWorkspaceService;
class ToolInstallQueueService;
} // namespace quorrel::workspace

namespace quorrel::main_window {

struct MainWindowContext;

// What the set-up section reaches outside the controller. The pointers may be null (then the
// gear opens nothing and no check time is shown); all must outlive the window.
struct DevSetupPaneServices
{
    QWidget *window = nullptr;
    ToolSettingsWorkspace *toolSettings = nullptr;
    workspace::DeveloperWorkspaceService *developerWorkspace = nullptr;
    core::NativePlatformShell *platformShell = nullptr;
    workspace::ToolInstallQueueService *installQueue = nullptr;
    std::function<void(QString)> showSnackBar;
};

// The tool's picture from the set-up view's icon tables: its image when it has one, else its
// line icon in the tint.
QPixmap drawSetupToolPicture(const QString &executableKey, bool installed, const QColor &tint,
                             int size, qreal devicePixelRatio);

// The set-up section's content: the set-up view on a panel surface, following the controller.
QWidget *buildDevSetupPane(const MainWindowContext &context, DevSetupPaneServices services,
                           QWidget *parent);

} // namespace quorrel::main_window
