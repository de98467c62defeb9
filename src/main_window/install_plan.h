#pragma once

#include "main_window/main_window_actions.h"

#include "core/async/lifetime_guard.h"
#include "core/deep_links/platform_app_deep_link.h"
#include "workspace/workspace_model.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace quorrel::account {
class AuthSessionService;
}

namespace quorrel::main_window {

class MainScaffoldController;

// The states a tool of the plan reaches the platform with.
namespace install_plan_status {
inline constexpr QStringView installed = u"installed";
inline constexpr QStringView pending = u"pending";
inline constexpr QStringView installing = u"installing";
inline constexpr QStringView missing = u"missing";
} // namespace install_plan_status

// One tool of the plan as the platform sees it; replaced whole when its status changes.
struct InstallPlanEntry
{
    QString id; // the tool's executable key
    QString name;
    QString status; // one of install_plan_status

    bool operator==(const InstallPlanEntry &) const = default;
};

// The project's required tools, with "code-server" and then "olmuth-extension" added for a
// remote link when the snapshot has them; "git", "brew", "asdf", "zv" first in this order, then
// the rest by name, compared by code units.
QList<workspace::DeveloperToolStatus>
orderedProjectTools(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                    const workspace::WorkspaceProject &project, bool remote);

// Ready when there is at least one tool and every one is installed.
bool setupToolsReady(const QList<InstallPlanEntry> &entries);

// Sends the plan as it stands to the platform; never fails (a failure is logged and dropped,
// the plan goes on).
QCoro::Task<> reportSetupTools(account::AuthSessionService &session, QString projectId,
                               QList<InstallPlanEntry> entries);

// Waits until an install task has finished; waitForInstall in the window.
using InstallWait = std::function<QCoro::Task<>(workspace::ToolInstallTaskPtr task)>;

// An install-tools link: installs what the project lacks, one tool after the other, and keeps
// the platform told of every tool's state (before the first install, around each, at the end).
class InstallPlan final
{
public:
    InstallPlan(MainScaffoldController &controller, account::AuthSessionService &session,
                ToolInstallRequests &install, std::function<void(QString)> showSnackBar,
                InstallWait wait = waitForInstall);
    ~InstallPlan();
    InstallPlan(const InstallPlan &) = delete;
    InstallPlan &operator=(const InstallPlan &) = delete;

    // Ends silently without a snapshot (25 s) or once the window goes; a project the snapshot
    // lacks gives local_install_plan_project_missing and no report. With k tools to install it
    // sends 2 + 2k reports; a window closed mid-plan sends the current tool's and stops.
    QCoro::Task<> showInstallPlanFromDeepLink(core::PlatformAppDeepLink link);

private:
    bool shown(const core::LifetimeGuard::Token &alive) const;

    QPointer<MainScaffoldController> m_controller;
    account::AuthSessionService &m_session;
    ToolInstallRequests &m_install;
    std::function<void(QString)> m_showSnackBar;
    InstallWait m_wait;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
