/*
 * Holds the workspace-mode steps that are shared by the start-up sequence and a bootstrap run
 * before the UI: taking over a session from a bootstrap token file, selecting the organisation the
 * workspace context names, and starting remote development with a freshly loaded snapshot. Order
 * matters: the backend URL is configured before the token is sent, organisation and snapshot are
 * only loaded once signed in, and the token file is deleted only after the backend accepted it.
 * bootstrapWorkspaceAgentBeforeUi runs the same chain as the sequence's workspace branch, without
 * first-run preparation or updates, and only logs its failures.
 */
#include "workspace_start.h"

#include "startup_ports.h"

#include "core/logging/kx_logger.h"
#include "core/logging/stack_trace.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_info.h"
#include "core/workspace_context.h"
#include "core/workspace_context_service.h"

#include <exception>

namespace quorrel::app {

std::optional<QString> readBootstrapToken(core::FileSystem &files,
                                          const std::optional<QString> &path)
{
    // An absent or whitespace-only path counts as no token; "  " trims to empty and returns
    // nullopt without touching the file system.
    const QString trimmed = path.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || !files.exists(trimmed))
        return std::nullopt;
    // The content is trimmed as well, so a trailing newline is not part of the token; an empty
    // file gives an empty string, which the caller treats as no token.
    return QString::fromUtf8(files.readFile(trimmed)).trimmed();
}

void deleteBootstrapToken(core::FileSystem &files, const std::optional<QString> &path)
{
    const QString trimmed = path.value_or(QString()).trimmed();
    if (!trimmed.isEmpty() && files.exists(trimmed))
        files.remove(trimmed);
}

QString bootstrapDeviceId(const core::PlatformInfo &platform, const core::Environment &environment)
{
    // USER wins, then USERNAME, then the literal "user"; host build01 with USER=dev gives
    // "build01-dev-local-client".
    const QString user =
        environment.value(QStringLiteral("USER"))
            .value_or(
                environment.value(QStringLiteral("USERNAME")).value_or(QStringLiteral("user")));
    return platform.hostName() + QLatin1Char('-') + user + QStringLiteral("-local-client");
}

QCoro::Task<> takeOverWorkspaceSession(StartupServices &services, StartupSession &session,
                                       core::WorkspaceContext context)
{
    // The URL is configured even when no token file exists.
    co_await session.configureWorkspaceBackendUrl(services.workspaceContext());

    core::FileSystem &files = services.files();
    const std::optional<QString> token = readBootstrapToken(files, context.bootstrapTokenPath());
    // With no token the session stays as it was, and the caller then restores a stored one.
    if (!token || token->isEmpty())
        co_return;
    QString device = bootstrapDeviceId(services.platformInfo(), services.environment());
    QString tokenText = *token;
    const bool accepted =
        co_await session.restoreWorkspaceBootstrapSession(std::move(tokenText), std::move(device));
    // A rejected token stays on disk, so a later start reads and tries it again.
    if (accepted)
        deleteBootstrapToken(files, context.bootstrapTokenPath());
}

QCoro::Task<> selectWorkspaceOrganization(StartupSession &session, core::WorkspaceContext context)
{
    if (!session.isSignedIn())
        co_return;
    QString platformId = context.workspacePlatformId().value_or(QString()).trimmed();
    if (platformId.isEmpty())
        co_return;
    // Which organisation it found does not matter here: the session holds the selection.
    co_await session.selectOrganizationForWorkspacePlatformId(std::move(platformId));
}

QCoro::Task<> startWorkspaceRemoteDevelopment(StartupServices &services, StartupSession &session)
{
    StartupWorkspace &workspace = services.workspace();
    co_await workspace.ensureWorkspaceDefaults();
    std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot;
    // When signed out, remote development still starts, but with no snapshot.
    if (session.isSignedIn()) {
        std::optional<account::UserOrganization> organization = session.selectedOrganization();
        QList<account::UserProject> projects = session.projects();
        snapshot = co_await workspace.loadSnapshot(std::move(organization), std::move(projects));
    }
    co_await services.remoteDevelopment().startIfNeeded(std::move(snapshot));
}

QCoro::Task<> bootstrapWorkspaceAgentBeforeUi(StartupServices &services)
{
    try {
        const core::WorkspaceContext context = co_await services.workspaceContext().load();
        // Outside a workspace nothing else happens, not even the session lookup.
        if (!context.isWorkspace())
            co_return;
        StartupSession &session = services.session();
        co_await takeOverWorkspaceSession(services, session, context);
        if (!session.isSignedIn())
            co_await session.restoreSession();
        co_await selectWorkspaceOrganization(session, context);
        co_await startWorkspaceRemoteDevelopment(services, session);
    } catch (...) {
        core::KxLogger::error(
            QStringLiteral(
                "[main] Workspace agent pre-UI bootstrap failed; StartupScreen may retry"),
            std::current_exception(), core::currentStackTrace(1));
    }
}

} // namespace quorrel::app
