#include "main_window/install/install_tool_dialog.h"

#include "core/logging/kx_logger.h"

namespace quorrel::main_window {

QCoro::Task<bool> showInstallToolDialog(QWidget *, QString title, workspace::ToolInstallSession,
                                        std::function<void()>)
{
    core::KxLogger::info(QStringLiteral("[Install] dialog %1 not shown").arg(title));
    co_return false;
}

QCoro::Task<bool> confirmInstallCancel(QWidget *, QString)
{
    co_return false;
}

} // namespace quorrel::main_window
