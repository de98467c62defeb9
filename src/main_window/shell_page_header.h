#pragma once

#include "main_window/main_scaffold_controller.h"

#include <QWidget>

namespace quorrel::core {
class ClampedText;
class IconTextButton;
} // namespace quorrel::core

namespace quorrel::main_window {

class DownloadsToolbarButton;
struct MainWindowContext;

// The row above the section pane: the section's title, the downloads button and help.
class ShellPageHeader final : public QWidget
{
    Q_OBJECT
public:
    ShellPageHeader(const MainWindowContext &context, QWidget *parent = nullptr);
    ~ShellPageHeader() override;

    // Follows the shown section and the install queue.
    void refresh();
    DownloadsToolbarButton *downloadsButton() const { return m_downloads; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    const MainWindowContext &m_context;
    MainScaffoldController &m_controller;
    core::ClampedText *m_title;
    DownloadsToolbarButton *m_downloads;
    core::IconTextButton *m_help;
};

} // namespace quorrel::main_window
