/*
 * Builds the stand-alone settings screen: an app-bar title above the settings content, which
 * scrolls vertically. The constructor requires the switchable session and keeps a reference to it.
 * The content's logout action runs the screen's logout, which awaits the session's logout and then
 * replaces the route with "/".
 */
#include "main_window/settings/settings_screen.h"

#include "main_window/settings/settings_ids.h"

#include "account/auth_session_service.h"
#include "core/errors.h"
#include "core/l10n/app_localizations.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// This runs in the member-initialiser list. A missing session therefore throws core::StateError
// before any widget is built.
account::AuthSessionService &requireSession(const SettingsContentServices &services)
{
    if (!services.switchableSession)
        throw core::StateError(u"The settings screen has no session."_s);
    return *services.switchableSession;
}

} // namespace

SettingsScreen::SettingsScreen(SettingsContentServices services,
                               std::function<void(QString)> replaceRoute, QWidget *parent)
    : QWidget(parent)
    , m_session(requireSession(services))
    , m_replaceRoute(std::move(replaceRoute))
{
    setObjectName(settings_ids::screen);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new QLabel(core::AppLocalizations::current().local_tab_settings(), this);
    title->setObjectName(u"settings-screen-title"_s);
    title->setProperty("role", u"appBarTitle"_s);
    title->setContentsMargins(24, 16, 24, 8);
    layout->addWidget(title);

    // Only logout is wired up here. The organisation-switcher and workspace-root actions are left
    // empty.
    SettingsContentActions actions{
        .onLogout = [this] { return logout(); },
        .onOpenOrganizationSwitcher = {},
        .onWorkspaceRootChanged = {},
    };
    m_content = new SettingsContent(services, std::move(actions));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"settings_screen_scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_content);
    layout->addWidget(scroll, 1);
}

SettingsScreen::~SettingsScreen() = default;

QCoro::Task<> SettingsScreen::logout()
{
    // The token is taken before the await. After the await it tells whether the screen still
    // exists, and the route is replaced only if it does and a callback was given.
    const auto alive = m_lifetime.token();
    QCoro::Task<> ending = m_session.logout();
    co_await ending;
    if (alive && m_replaceRoute)
        m_replaceRoute(u"/"_s);
}

} // namespace quorrel::main_window
