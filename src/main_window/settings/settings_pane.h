#pragma once

#include <QWidget>

#include <memory>

namespace quorrel::main_window {

class SettingsContent;
class SettingsWorkspace;
struct MainWindowContext;

// The pane of the main window's settings section: the settings content, scrolled. It does not
// wait for the snapshot. Without the window's workspace, shell, remote desktop and update
// services it shows the section's placeholder.
class SettingsPane final : public QWidget
{
    Q_OBJECT
public:
    SettingsPane(const MainWindowContext &context, QWidget *parent = nullptr);
    ~SettingsPane() override;

    // Null when the placeholder is shown.
    SettingsContent *content() const { return m_content; }

private:
    std::unique_ptr<SettingsWorkspace> m_workspace;
    SettingsContent *m_content = nullptr;
};

QWidget *buildSettingsPane(const MainWindowContext &context, QWidget *parent);

} // namespace quorrel::main_window
