/*
 * Builds the main window's settings-section pane. If the host has the developer workspace,
 * platform shell, RDP gateway, version check and updates services, and the window parts have an
 * image loader, it wraps the developer workspace in a settings adapter that the pane owns. It then
 * builds the settings content over those services, with actions that call into the scaffold
 * controller. Otherwise the section placeholder is shown. Either body sits in a frameless area
 * that scrolls only vertically. The destructor takes the content down before the adapter.
 */
#include "main_window/settings/settings_pane.h"

#include "main_window/main_scaffold.h"
#include "main_window/main_window_parts.h"
#include "main_window/settings/settings_content.h"
#include "main_window/workspace_pane.h"

#include "core/async/detached_task.h"
#include "core/ui/empty_state.h"
#include "core/ui/image_loader.h"

#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

SettingsPane::SettingsPane(const MainWindowContext &context, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"settings-pane"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MainScaffoldHost &host = context.host;
    QWidget *body = nullptr;
    // Each of these pointers is dereferenced below. So one missing service sends the pane to the
    // placeholder rather than to half-built content.
    if (host.developerWorkspace && host.platformShell && host.rdpGateway && host.versionCheck &&
        host.updates && context.parts.images) {
        m_workspace = std::make_unique<DeveloperWorkspaceSettings>(*host.developerWorkspace);
        MainScaffoldController &controller = context.controller;
        // switchableSession stays null here. Logout and the organisation switcher go through the
        // controller by way of the actions below.
        SettingsContentServices services{
            .session = controller.session(),
            .switchableSession = nullptr,
            .http = host.http,
            .urlOpener = host.urlOpener,
            .images = *context.parts.images,
            .workspace = *m_workspace,
            .shell = *host.platformShell,
            .rdpGateway = *host.rdpGateway,
            .versionCheck = *host.versionCheck,
            .updates = *host.updates,
            .snackBars = &context.snackBars,
        };
        SettingsContentActions actions{
            .onLogout = [&controller] { return controller.logout(); },
            .onOpenOrganizationSwitcher =
                [&controller] { return controller.showOrganizationSwitcher(); },
            // A new root changes every project's folder: the snapshot starts again in full.
            .onWorkspaceRootChanged =
                [&controller] {
                    core::detach(controller.restartWorkspaceSnapshot(false, false, false));
                },
        };
        m_content = new SettingsContent(services, std::move(actions));
        body = m_content;
    } else {
        body = new core::PanelSurface(buildSectionPlaceholder(DesktopSection::settings, nullptr));
        // The same text as settings_ids::content, so a lookup by that name also finds the
        // placeholder body.
        body->setObjectName(u"settings_content"_s);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"workspace_settings_scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the body follows the viewport's width, and with the horizontal bar
    // off the content can only scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    layout->addWidget(scroll);
}

// The members, m_workspace included, are destroyed when this body ends, but Qt deletes the child
// widgets only later in ~QWidget. Deleting the content here keeps it from outliving the adapter it
// refers to.
SettingsPane::~SettingsPane()
{
    // The content uses the workspace adapter until it goes.
    delete m_content;
    // Keeps content() from handing out the deleted widget for the rest of the teardown.
    m_content = nullptr;
}

QWidget *buildSettingsPane(const MainWindowContext &context, QWidget *parent)
{
    return new SettingsPane(context, parent);
}

} // namespace quorrel::main_window
