// Set-up and workspace root of DeveloperWorkspaceService.

#include "developer_workspace_service.h"

#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/platform/preferences_store.h"

#include <exception>
#include <utility>

namespace quorrel::workspace {

using core::KxLogger;

// The stored root override and the default tool are loaded before the first await, so
// workspaceRoot() answers from preferences from the start. A failure in either awaited step is
// logged and dropped, so start-up still finishes.
QCoro::Task<> DeveloperWorkspaceService::initialize()
{
    const auto alive = m_lifetime.token();
    m_rootOverride = m_preferences.string(workspaceRootKey);
    m_launchTools.loadDefaultProjectTool();
    // A tool check that cannot be read must not stop the start; the default stays as stored.
    try {
        co_await m_launchTools.reconcileDefaultProjectToolWithInstalled();
    } catch (...) {
        // This is checked before logging, so a service destroyed during the await ends the
        // coroutine instead of being used.
        alive.throwIfGone();
        KxLogger::dropped(QString::fromUtf8("[Workspace] Standard-Tool konnte beim Start nicht "
                                            "mit den installierten Tools abgeglichen werden"));
    }
    const QString gitConfig = m_git.platformGitConfigPath();
    // Without a Git config file, hook set-up is skipped here; setWorkspaceRoot runs it again after
    // each change.
    if (gitConfig.isEmpty() || !m_files.exists(gitConfig))
        co_return;
    // A broken ~/.gitconfig must not stop every start; the next set-up tries again.
    try {
        co_await m_gitSetup.ensureWorkspaceGitHooksConfigured();
    } catch (...) {
        alive.throwIfGone();
        KxLogger::dropped(QString::fromUtf8("[Workspace] Git-Hooks und Workspace-Bereich konnten "
                                            "beim Start nicht erneut eingerichtet werden"));
    }
}

QCoro::Task<> DeveloperWorkspaceService::ensureWorkspaceDefaults()
{
    // Outside the workspace runtime the flag stays false, so workspaceRoot() falls back to the
    // Documents-based suggestion.
    if (!isWorkspaceRuntime()) {
        m_workspaceModeDefaults = false;
        co_return;
    }
    m_workspaceModeDefaults = true;
    const QString stored = m_preferences.string(workspaceRootKey).value_or(QString()).trimmed();
    // A stored root always wins over the workspace-mode suggestion, and it is not created on disk
    // here.
    if (!stored.isEmpty()) {
        m_rootOverride = stored;
        co_return;
    }
    const QString root = workspaceModeSuggestedRoot();
    if (root.isEmpty()) {
        // Without a home there is no place for it; a root in the working folder would be wrong.
        KxLogger::error(QString::fromUtf8("[Workspace] Benutzerordner unbekannt; kein "
                                          "Workspace-Ordner angelegt"));
        co_return;
    }
    m_rootOverride = root;
    // The suggestion is stored, so later starts take the stored-root branch above, and its folder
    // is created.
    co_await m_preferences.setString(workspaceRootKey, root);
    m_files.createFolders(root);
}

QCoro::Task<bool> DeveloperWorkspaceService::setWorkspaceRoot(QString path)
{
    const auto alive = m_lifetime.token();
    const QString trimmed = path.trimmed();
    // A blank path, or one equal to suggestedWorkspaceRoot(), clears the override instead of
    // storing it, so the root keeps following the home folder.
    if (!trimmed.isEmpty() && trimmed != suggestedWorkspaceRoot()) {
        m_rootOverride = trimmed;
        co_await m_preferences.setString(workspaceRootKey, trimmed);
    } else {
        m_rootOverride.reset();
        co_await m_preferences.remove(workspaceRootKey);
    }
    alive.throwIfGone();
    // Hooks are configured again for the new root; unlike in initialize(), a failure here reaches
    // the caller.
    co_await m_gitSetup.ensureWorkspaceGitHooksConfigured();
    co_return true;
}

QString DeveloperWorkspaceService::workspaceRoot() const
{
    // An override made only of spaces counts as none.
    if (m_rootOverride && !m_rootOverride->trimmed().isEmpty())
        return *m_rootOverride;
    // Workspace mode gives <home>/workspace, otherwise the Documents-based folder; both are empty
    // when no home is known.
    return m_workspaceModeDefaults ? workspaceModeSuggestedRoot() : suggestedWorkspaceRoot();
}

QString DeveloperWorkspaceService::suggestedWorkspaceRoot() const
{
    const QString home = homeFolder();
    if (home.isEmpty())
        return {};
    return join(join(home, QString::fromUtf8("Documents")), QString::fromUtf8("Trelvix"));
}

QString DeveloperWorkspaceService::workspaceModeSuggestedRoot() const
{
    const QString home = homeFolder();
    if (home.isEmpty())
        return {};
    return join(home, QString::fromUtf8("workspace"));
}

QString DeveloperWorkspaceService::homeFolder() const
{
    // USERPROFILE is asked first, then the platform's home folder; a value of only whitespace
    // counts as empty.
    const QString profile =
        m_environment.value(QString::fromUtf8("USERPROFILE")).value_or(QString()).trimmed();
    if (!profile.isEmpty())
        return profile;
    return m_paths.homeFolder().trimmed();
}

bool DeveloperWorkspaceService::isWorkspaceRuntime() const
{
    // An unset callback counts as not being a workspace runtime.
    return m_isWorkspaceRuntime && m_isWorkspaceRuntime();
}

} // namespace quorrel::workspace
