/*
 * Turns an install-tools deep link into a sequence of installs. It waits for the window's
 * workspace snapshot, finds the linked project, orders the project's required tools, and marks
 * each one installed or pending. It then reports the whole plan to the platform and installs the
 * pending tools one at a time, reporting before and after each install, and reports once more at
 * the end. Install requests and waits go through ToolInstallRequests and the InstallWait function.
 * After each await, a lifetime token and the controller pointer decide whether to go on.
 */
#include "main_window/install_plan.h"

#include "main_window/main_scaffold_controller.h"

#include "account/auth_session_service.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "workspace/project_tool_requirements.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// The index in the fixed list, or its size (4) for any other tool, so all unlisted tools share the
// last rank. Example: "brew" gives 1, any unlisted executable gives 4.
int priorityOf(const QString &executable)
{
    static const QStringList first = {u"git"_s, u"brew"_s, u"asdf"_s, u"zv"_s};
    const qsizetype index = first.indexOf(executable);
    return index < 0 ? int(first.size()) : int(index);
}

InstallPlanEntry entryFor(const workspace::DeveloperToolStatus &tool, QStringView status)
{
    return InstallPlanEntry{tool.executable, tool.name, status.toString()};
}

QList<account::ProjectSetupToolReport> reportsOf(const QList<InstallPlanEntry> &entries)
{
    QList<account::ProjectSetupToolReport> reports;
    reports.reserve(entries.size());
    for (const InstallPlanEntry &entry : entries)
        reports.append(account::ProjectSetupToolReport{entry.id, entry.name, entry.status});
    return reports;
}

} // namespace

// For a remote link, each extra key is appended only when it is not already collected and the
// snapshot has it, so this step adds no duplicates.
QList<workspace::DeveloperToolStatus>
orderedProjectTools(const workspace::DeveloperWorkspaceSnapshot &snapshot,
                    const workspace::WorkspaceProject &project, bool remote)
{
    QList<workspace::DeveloperToolStatus> tools =
        workspace::ProjectToolRequirements::toolsForProject(snapshot, project);
    if (remote) {
        for (const QString &key : {u"code-server"_s, u"olmuth-extension"_s}) {
            const bool collected = std::any_of(tools.cbegin(), tools.cend(), [&](const auto &tool) {
                return tool.executable == key;
            });
            if (collected)
                continue;
            if (std::optional<workspace::DeveloperToolStatus> status =
                    snapshot.toolByExecutable(key))
                tools.append(*std::move(status));
        }
    }
    // The stable sort keeps the requirements' own order wherever the comparator sees no
    // difference.
    std::stable_sort(tools.begin(), tools.end(), [](const auto &left, const auto &right) {
        const int leftPriority = priorityOf(left.executable);
        const int rightPriority = priorityOf(right.executable);
        if (leftPriority != rightPriority)
            return leftPriority < rightPriority;
        // QString's operator< compares UTF-16 code units: upper case before lower case.
        return leftPriority == priorityOf(QString()) && left.name < right.name;
    });
    return tools;
}

bool setupToolsReady(const QList<InstallPlanEntry> &entries)
{
    // An empty plan is never ready, even though all_of would hold for it.
    return !entries.isEmpty() &&
           std::all_of(entries.cbegin(), entries.cend(), [](const InstallPlanEntry &entry) {
               return entry.status == install_plan_status::installed;
           });
}

// Its arguments are by-value parameters, so they live in the coroutine frame while the report is
// awaited. Creating the task inside the try also catches a throw while it starts.
QCoro::Task<> reportSetupTools(account::AuthSessionService &session, QString projectId,
                               QList<InstallPlanEntry> entries)
{
    const bool ready = setupToolsReady(entries);
    QList<account::ProjectSetupToolReport> reports = reportsOf(entries);
    try {
        QCoro::Task<> reporting =
            session.reportProjectSetupTools(std::move(projectId), ready, std::move(reports));
        co_await reporting;
    } catch (...) {
        core::KxLogger::dropped(u"[InstallPlan] the set-up report did not reach the platform"_s);
    }
}

// The controller is held as a QPointer, so shown can tell when it has been deleted.
InstallPlan::InstallPlan(MainScaffoldController &controller, account::AuthSessionService &session,
                         ToolInstallRequests &install, std::function<void(QString)> showSnackBar,
                         InstallWait wait)
    : m_controller(&controller)
    , m_session(session)
    , m_install(install)
    , m_showSnackBar(std::move(showSnackBar))
    , m_wait(std::move(wait))
{}

InstallPlan::~InstallPlan() = default;

// The token is tested first, so a dead plan stops before its members are read; then the controller
// must exist and not be disposed.
bool InstallPlan::shown(const core::LifetimeGuard::Token &alive) const
{
    return alive && m_controller && !m_controller->isDisposed();
}

QCoro::Task<> InstallPlan::showInstallPlanFromDeepLink(core::PlatformAppDeepLink link)
{
    // Taken before the first await, so every later check refers to this object's lifetime.
    const core::LifetimeGuard::Token alive = m_lifetime.token();
    if (!shown(alive))
        co_return;
    QCoro::Task<std::optional<workspace::DeveloperWorkspaceSnapshot>> waiting =
        m_controller->awaitWorkspaceSnapshot();
    const std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot = co_await waiting;
    // An empty optional means no snapshot came in time; the plan ends without a report.
    if (!alive || !shown(alive) || !snapshot)
        co_return;
    const auto project = std::find_if(snapshot->projects.cbegin(), snapshot->projects.cend(),
                                      [&](const workspace::WorkspaceProject &candidate) {
                                          return candidate.id == link.projectId;
                                      });
    if (project == snapshot->projects.cend()) {
        if (m_showSnackBar)
            m_showSnackBar(core::AppLocalizations::current().local_install_plan_project_missing());
        co_return;
    }

    const QList<workspace::DeveloperToolStatus> tools =
        orderedProjectTools(*snapshot, *project, link.remote);
    QList<InstallPlanEntry> entries;
    entries.reserve(tools.size());
    for (const workspace::DeveloperToolStatus &tool : tools) {
        // A tool with an update available counts as installed, so only tools that are absent get
        // installed.
        const bool installed = tool.installed || tool.hasUpdateAvailable();
        entries.append(entryFor(tool, installed ? install_plan_status::installed
                                                : install_plan_status::pending));
    }

    // The window may go while a tool installs; its task is still waited for and reported,
    // so nothing below the loop's test may reach this object.
    account::AuthSessionService &session = m_session;
    ToolInstallRequests &install = m_install;
    const InstallWait wait = m_wait;
    const QString projectId = link.projectId;

    // The first report lists every tool as installed or pending.
    co_await reportSetupTools(session, projectId, entries);
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // The token first: this object may be gone, and then it must not be reached at all.
        if (!alive || !shown(alive))
            co_return;
        if (entries.at(index).status == install_plan_status::installed)
            continue;
        const workspace::DeveloperToolStatus &tool = tools.at(index);
        // The entry is replaced whole and reported before the request, so the platform sees
        // "installing" during the wait.
        entries[index] = entryFor(tool, install_plan_status::installing);
        co_await reportSetupTools(session, projectId, entries);

        // Stays null when the request throws; the tool is then not waited for and ends as missing.
        workspace::ToolInstallTaskPtr task;
        try {
            QCoro::Task<workspace::ToolInstallTaskPtr> requesting = install.installTool(tool, true);
            task = co_await requesting;
        } catch (...) {
            core::KxLogger::dropped(
                u"[InstallPlan] the install of %1 was not requested"_s.arg(tool.executable));
        }
        if (task) {
            try {
                QCoro::Task<> finishing = wait(task);
                co_await finishing;
            } catch (...) {
                core::KxLogger::dropped(
                    u"[InstallPlan] the install of %1 was not waited for"_s.arg(tool.executable));
            }
        }
        // The queue hands back whatever task it holds for the tool, an uninstall included:
        // that one ending well leaves the tool missing.
        const bool installed = task && !task->isUninstall() &&
                               task->status() == workspace::ToolInstallTaskStatus::success;
        entries[index] = entryFor(tool, installed ? install_plan_status::installed
                                                  : install_plan_status::missing);
        co_await reportSetupTools(session, projectId, entries);
    }
    // Sent even when nothing needed installing, so such a plan reports the same list twice.
    co_await reportSetupTools(session, projectId, entries);
}

} // namespace quorrel::main_window
