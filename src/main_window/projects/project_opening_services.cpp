/*
 * Forwards each ProjectOpeningServices call to one of the workspace, launch, shell, GitLab or
 * session services held in the parts, and answers on its own when that pointer is null. The
 * fallback depends on the call. Queries return an empty list, the project as given, no token or a
 * default config. Actions the user asked for (starting a tool, cloning, file manager, terminal)
 * log a warning and report failure. Refreshing and marking as opened simply finish. The parts are
 * copied once at construction, so later changes to another parts struct are not seen here.
 */
#include "main_window/projects/project_opening_services.h"

#include "account/auth_session_service.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/shell/native_platform_shell.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/gitlab_access.h"
#include "workspace/project_launch.h"

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// Only the four user-triggered operations call this, so queries with empty fallbacks stay silent.
void logMissing(const char *what)
{
    core::KxLogger::warning(u"[Projects] "_s + QString::fromUtf8(what) +
                            u" is not available in this window"_s);
}

} // namespace

ProjectOpeningServiceAdapter::ProjectOpeningServiceAdapter(ProjectOpeningServiceParts parts)
    : m_parts(parts)
{}

workspace::ProjectLaunchToolOption ProjectOpeningServiceAdapter::defaultProjectToolOption() const
{
    // Without a workspace service the first entry of the built-in option list is returned; this
    // call expects that list to hold at least one option.
    if (m_parts.workspace)
        return m_parts.workspace->launchTools().defaultProjectToolOption();
    return workspace::projectLaunchToolOptions().first();
}

QList<workspace::DeveloperToolStatus> ProjectOpeningServiceAdapter::missingToolsForProject(
    const workspace::DeveloperWorkspaceSnapshot &snapshot,
    const workspace::WorkspaceProject &project) const
{
    if (!m_parts.workspace)
        return {};
    return m_parts.workspace->missingToolsForProject(snapshot, project);
}

QCoro::Task<bool> ProjectOpeningServiceAdapter::launchToolForProject(QString toolId, QString folder)
{
    if (!m_parts.launch) {
        logMissing("starting a tool");
        // Answers false, the same answer as a tool that did not start.
        co_return false;
    }
    co_return co_await m_parts.launch->launchToolForProject(toolId, folder);
}

QCoro::Task<> ProjectOpeningServiceAdapter::markProjectOpened(QString projectId)
{
    if (m_parts.workspace)
        co_await m_parts.workspace->markProjectOpened(projectId);
}

QCoro::Task<workspace::WorkspaceProject>
ProjectOpeningServiceAdapter::inspectProjectForDetails(workspace::WorkspaceProject project)
{
    // The project comes back as given, without its repositories being read again.
    if (!m_parts.workspace)
        co_return project;
    co_return co_await m_parts.workspace->inspectProjectForDetails(project);
}

QCoro::Task<std::optional<QString>>
ProjectOpeningServiceAdapter::resolveGitAccessTokenForOperations()
{
    // No workspace gives the same nullopt as having neither a local nor a backend token, and
    // nothing is thrown here.
    if (!m_parts.workspace)
        co_return std::nullopt;
    co_return co_await m_parts.workspace->gitSetup().resolveGitAccessTokenForOperations();
}

workspace::ToolInstallSession
ProjectOpeningServiceAdapter::cloneProjectGroup(workspace::WorkspaceProject project, QString token)
{
    if (!m_parts.workspace) {
        logMissing("cloning");
        // The reporter ends the session as failed when it goes.
        workspace::ToolInstallReporter reporter;
        // The reporter is destroyed when this block ends, while its session is returned by value,
        // so the caller gets a session that has already ended as failed.
        return reporter.session();
    }
    // The texts of the current language are taken when the clone starts and handed to it.
    return m_parts.workspace->cloneProjectGroup(std::move(project), std::move(token),
                                                core::AppLocalizations::current());
}

QCoro::Task<bool> ProjectOpeningServiceAdapter::openPathInFileManager(QString path)
{
    // The file manager is the only operation served by the shell part.
    if (!m_parts.shell) {
        logMissing("the file manager");
        co_return false;
    }
    co_return co_await m_parts.shell->openPathInFileManager(path);
}

QCoro::Task<bool> ProjectOpeningServiceAdapter::openPathInTerminal(QString path)
{
    // The terminal goes through the workspace's launch tools, not the shell, so it is the
    // workspace that must be present.
    if (!m_parts.workspace) {
        logMissing("the terminal");
        co_return false;
    }
    co_return co_await m_parts.workspace->launchTools().openPathInTerminal(path);
}

QCoro::Task<workspace::GitlabPublicConfig>
ProjectOpeningServiceAdapter::ensureGitlabPublicConfigLoaded()
{
    // A default-constructed config is returned, which keeps the interface's promise not to throw.
    if (!m_parts.gitlab)
        co_return workspace::GitlabPublicConfig{};
    co_return co_await m_parts.gitlab->ensureGitlabPublicConfigLoaded();
}

QCoro::Task<> ProjectOpeningServiceAdapter::refreshProjectsForSelectedOrganization()
{
    // Without a session there is nothing to refresh, and the task completes at once.
    if (m_parts.session)
        co_await m_parts.session->refreshProjectsForSelectedOrganization();
}

QList<account::UserProject> ProjectOpeningServiceAdapter::sessionProjects() const
{
    if (!m_parts.session)
        return {};
    return m_parts.session->projects();
}

} // namespace quorrel::main_window
