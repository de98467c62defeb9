#pragma once

#include "main_window/settings/settings_content.h"

#include "core/async/lifetime_guard.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace quorrel::main_window {

// The stand-alone settings of the route "/settings": an app bar and the settings content, which
// opens the organisation switcher itself. Logging out leads to the sign-in screen ("/") in place
// of this one, so nothing is left to go back to.
class SettingsScreen final : public QWidget
{
    Q_OBJECT
public:
    // `services.switchableSession` is the session; `replaceRoute` puts a route in place of this
    // screen's.
    SettingsScreen(SettingsContentServices services, std::function<void(QString)> replaceRoute,
                   QWidget *parent = nullptr);
    ~SettingsScreen() override;

    SettingsContent &content() const { return *m_content; }

private:
    QCoro::Task<> logout();

    account::AuthSessionService &m_session;
    std::function<void(QString)> m_replaceRoute;
    SettingsContent *m_content = nullptr;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
