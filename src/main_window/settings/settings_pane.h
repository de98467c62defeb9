#pragma once

class QWidget;

namespace quorrel::main_window {

struct MainWindowContext;

// The settings section's pane (it does not wait for the snapshot).
// SEAM: the settings work replaces the body.
QWidget *buildSettingsPane(const MainWindowContext &context, QWidget *parent);

} // namespace quorrel::main_window
