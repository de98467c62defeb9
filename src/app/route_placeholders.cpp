/*
 * Builds a page for the settings route that shows only the settings title over empty space.
 */
#include "route_placeholders.h"

#include "core/l10n/app_localizations.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorrel::app {

SettingsScreenPlaceholder::SettingsScreenPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-screen-placeholder"));
    auto *layout = new QVBoxLayout(this);
    // The stretch below the title pushes it to the top.
    layout->setContentsMargins(32, 24, 32, 24);
    auto *title = new QLabel(core::AppLocalizations::current().local_tab_settings(), this);
    title->setProperty("role", QStringLiteral("appBarTitle"));
    layout->addWidget(title);
    layout->addStretch(1);
}

} // namespace quorrel::app
