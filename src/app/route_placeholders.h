#pragma once

#include <QWidget>

namespace quorrel::app {

// PLACEHOLDER for the settings screen (route "/settings") until it exists: an empty page with
// the settings title.
class SettingsScreenPlaceholder final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreenPlaceholder(QWidget *parent = nullptr);
};

} // namespace quorrel::app
