#include "main_window/install/docker_desktop_dialog.h"

#include <QWidget>

namespace quorrel::main_window {

QCoro::Task<> showDockerDesktopConfirmDialog(QWidget *, std::function<void()>)
{
    co_return;
}

void closeDockerDesktopWaitingDialog(QWidget *) {}

QWidget *buildDockerDesktopWaitingBanner(std::function<void()>, QWidget *parent)
{
    return new QWidget(parent);
}

} // namespace quorrel::main_window
