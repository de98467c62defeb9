#pragma once

#include "core/platform/main_window_activator.h"

#include <QPointer>
#include <QWidget>

namespace quorrel::app {

// Brings forward the top-level window that holds the application's root widget (the engine's
// view, or the window it was put into).
class WidgetMainWindowActivator final : public core::MainWindowActivator
{
public:
    explicit WidgetMainWindowActivator(QWidget *rootWidget);

    bool activateMainWindow() override;

private:
    QPointer<QWidget> m_rootWidget;
};

} // namespace quorrel::app
