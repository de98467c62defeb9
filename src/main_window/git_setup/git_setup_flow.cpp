/*
 * Drives the Git set-up through the GitSetupPort. configureGit checks the account identity, runs
 * the identity session in the install dialog, shows the set-up dialog, then re-inspects Git into
 * the window's snapshot. Before each step it checks isShown, so a window that closed during an
 * earlier dialog gets nothing more. Each coroutine takes a token from m_lifetime before its first
 * await and ends when that token tests false after an await, without touching the port or members.
 * showGitlabTokenInfo restarts the snapshot only when the token dialog was closed with Close.
 */
#include "main_window/git_setup/git_setup_flow.h"

#include "main_window/git_setup/git_setup_workspace.h"

#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// Outside the coroutines: their literals are miscompiled inside one.
void logPatchDropped(std::exception_ptr error)
{
    core::KxLogger::dropped(u"[Git] could not re-inspect Git; the snapshot stays"_s, error);
}

} // namespace

// The port is held by reference, so it must outlive the flow.
GitSetupFlow::GitSetupFlow(std::shared_ptr<GitSetupWorkspace> workspace, GitSetupPort &port,
                           UserSource user)
    : m_workspace(std::move(workspace))
    , m_port(port)
    , m_user(std::move(user))
{}

workspace::GitIdentity GitSetupFlow::accountIdentity() const
{
    // An empty UserSource counts as no user, which gives empty name and e-mail address.
    const std::optional<account::AuthenticatedUser> user =
        m_user ? m_user() : std::optional<account::AuthenticatedUser>();
    if (!user)
        return {};
    return workspace::GitIdentity{user->name.trimmed(), user->email.trimmed()};
}

QCoro::Task<> GitSetupFlow::configureGit()
{
    const auto alive = m_lifetime.token();
    const workspace::GitIdentity identity = accountIdentity();
    // Trimming decides this: a user with name " Ann " and e-mail address "   " has an empty e-mail
    // address, so only the snack bar shows.
    if (identity.name.isEmpty() || identity.email.isEmpty()) {
        m_port.showSnackBar(core::AppLocalizations::current().local_git_identity_missing());
        co_return;
    }
    // Called without the emptiness check: reaching here means accountIdentity found a user, so the
    // source is set. The label prefers the untrimmed e-mail address and falls back to the trimmed
    // one if this second call finds no user.
    const std::optional<account::AuthenticatedUser> user = m_user();
    const QString accountLabel = user ? user->email : identity.email;
    if (m_port.isShown()) {
        const QString title = core::AppLocalizations::current().local_git_configure_title();
        const workspace::ToolInstallSession session =
            m_workspace->configureGitIdentitySession(identity.email, accountLabel, identity.name);
        co_await m_port.runInstallDialog(title, session);
        if (!alive)
            co_return;
    }
    if (m_port.isShown()) {
        co_await m_port.showGitSetupDialog();
        if (!alive)
            co_return;
    }
    if (m_port.isShown())
        co_await patchGitToolInSnapshot();
}

QCoro::Task<> GitSetupFlow::patchGitToolInSnapshot()
{
    const auto alive = m_lifetime.token();
    // Without a snapshot there is nothing to patch.
    const std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot = m_port.snapshot();
    if (!snapshot)
        co_return;
    const workspace::GitIdentity identity = accountIdentity();
    // The local copy of the shared pointer keeps the service alive across the await, even if the
    // flow is destroyed meanwhile.
    const std::shared_ptr<GitSetupWorkspace> service = m_workspace;
    std::optional<workspace::DeveloperWorkspaceSnapshot> patched;
    try {
        patched = co_await service->refreshGitToolStatus(*snapshot, identity);
    } catch (...) {
        // A failed refresh is logged and leaves patched empty, so the snapshot already held stays.
        logPatchDropped(std::current_exception());
    }
    if (!alive || !patched || !m_port.isShown())
        co_return;
    m_port.applySnapshot(std::move(*patched));
}

QCoro::Task<> GitSetupFlow::showGitlabTokenInfo()
{
    const auto alive = m_lifetime.token();
    const bool closed = co_await m_port.showGitlabTokenDialog();
    if (!alive)
        co_return;
    // A click outside returns false and leaves the snapshot as it is.
    if (closed && m_port.isShown())
        m_port.restartSnapshot();
}

} // namespace quorrel::main_window
