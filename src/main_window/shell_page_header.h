#pragma once

#include "main_window/main_scaffold_controller.h"

#include <QWidget>

class QToolButton;

namespace quorrel::core {
class ClampedText;
class IconTextButton;
} // namespace quorrel::core

namespace quorrel::main_window {

// The row above the section pane: the section's title, the downloads button and help.
class ShellPageHeader final : public QWidget
{
    Q_OBJECT
public:
    ShellPageHeader(MainScaffoldController &controller, QWidget *parent = nullptr);
    ~ShellPageHeader() override;

    // Follows the shown section.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    MainScaffoldController &m_controller;
    core::ClampedText *m_title;
    QToolButton *m_downloads;
    core::IconTextButton *m_help;
};

} // namespace quorrel::main_window
