#include "route_placeholders.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/local_client_launch_body.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorrel::app {

MainScaffoldPlaceholder::MainScaffoldPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("main-scaffold-placeholder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new core::LocalClientLaunchBody(
        core::AppLocalizations::current().local_startup_preparing(), this));
}

SettingsScreenPlaceholder::SettingsScreenPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-screen-placeholder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    auto *title = new QLabel(core::AppLocalizations::current().local_tab_settings(), this);
    title->setProperty("role", QStringLiteral("appBarTitle"));
    layout->addWidget(title);
    layout->addStretch(1);
}

} // namespace quorrel::app
