#pragma once

#include <QWidget>

namespace quorrel::app {

// PLACEHOLDER for the main window (route "/home") until it exists: the launch view with the
// "preparing" line, which is what the main window shows while it prepares its content.
class MainScaffoldPlaceholder final : public QWidget
{
    Q_OBJECT
public:
    explicit MainScaffoldPlaceholder(QWidget *parent = nullptr);
};

// PLACEHOLDER for the settings screen (route "/settings") until it exists: an empty page with
// the settings title.
class SettingsScreenPlaceholder final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreenPlaceholder(QWidget *parent = nullptr);
};

} // namespace quorrel::app
