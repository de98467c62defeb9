#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream headers) unless a Qt header
// came before it.
#include <QList>
#include <QString>

#include "account/account_models.h"
#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "workspace/tool_check_progress.h"
#include "workspace/workspace_model.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class Environment;
class FileSystem;
class PlatformInfo;
class WorkspaceContextService;
} // namespace quorrel::core

// What the start-up sequence needs of the services around it, each as a small interface, so that
// the sequence can be driven by recording fakes and the services that are not built yet can be
// stood in for without the sequence noticing.
namespace quorrel::app {

// The signed-in session.
class StartupSession
{
public:
    virtual ~StartupSession() = default;

    // A bearer token and a user are both present.
    virtual bool isSignedIn() const = 0;
    // The user's name and e-mail address, each trimmed; empty texts without a user.
    virtual workspace::GitIdentity userIdentity() const = 0;
    virtual std::optional<account::UserOrganization> selectedOrganization() const = 0;
    virtual QList<account::UserProject> projects() const = 0;

    virtual QCoro::Task<> configureWorkspaceBackendUrl(core::WorkspaceContextService &context) = 0;
    // True when the backend took the token and a session exists now.
    virtual QCoro::Task<bool> restoreWorkspaceBootstrapSession(QString bootstrapToken,
                                                               QString deviceId) = 0;
    virtual QCoro::Task<> restoreSession() = 0;
    virtual QCoro::Task<bool> selectOrganizationForWorkspacePlatformId(QString workspaceId) = 0;
};

// The developer workspace: tool check, first-run steps and the workspace snapshot.
class StartupWorkspace
{
public:
    using ToolList = QList<workspace::DeveloperToolStatus>;

    virtual ~StartupWorkspace() = default;

    // True when a valid tool status cache written by this version exists.
    virtual QCoro::Task<bool> hasPersistedToolStatuses() = 0;
    // Starts a tool check and returns its events at once.
    virtual workspace::ToolCheckSession
    inspectToolsWithProgress(std::optional<workspace::GitIdentity> expectedGitIdentity) = 0;
    virtual QCoro::Task<ToolList> autoInstallZvCliIfNeeded(ToolList tools) = 0;
    virtual QCoro::Task<ToolList> autoConfigureGitIfNeeded(QString email,
                                                           QString gitlabAccountLabel, QString name,
                                                           ToolList tools) = 0;
    virtual QCoro::Task<> ensureWorkspaceDefaults() = 0;
    virtual QCoro::Task<workspace::DeveloperWorkspaceSnapshot>
    loadSnapshot(std::optional<account::UserOrganization> organization,
                 QList<account::UserProject> projects) = 0;
};

// The editors' trust settings; made for one use.
class StartupEditorTrust
{
public:
    virtual ~StartupEditorTrust() = default;
    virtual QCoro::Task<> ensureConfigured() = 0;
};

// Local remote development of a cloud workspace. A second start joins or repeats the first.
class StartupRemoteDevelopment
{
public:
    virtual ~StartupRemoteDevelopment() = default;
    virtual QCoro::Task<>
    startIfNeeded(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) = 0;
};

// The program's own version check. The returned task must not depend on this object once it
// was returned: the sequence may stop waiting for it.
class StartupVersionCheck
{
public:
    virtual ~StartupVersionCheck() = default;
    // A result only when a newer version exists.
    virtual QCoro::Task<std::optional<account::AppVersionCheckResult>> checkForUpdate() = 0;
};

// The program's self-update.
class StartupSelfUpdate
{
public:
    virtual ~StartupSelfUpdate() = default;
    virtual account::AppUpdateSession install(account::RemoteAppUpdateAsset asset,
                                              QString latestLabel) = 0;
    // The failure a previous attempt recorded, once.
    virtual std::optional<account::AppUpdateFailureInfo> consumePendingUpdateFailure() = 0;
    // The result log of the update script.
    virtual QString updateResultLogPath() const = 0;
};

// Where the sequence lives: its screen and the root navigator. Everything here runs on the event
// loop; nothing is called on a screen that is gone, the sequence asks isShown() first.
class StartupView
{
public:
    virtual ~StartupView() = default;

    // The start-up screen still exists.
    virtual bool isShown() const = 0;
    virtual void setStatusText(const QString &text) = 0;
    // Runs the callback after the window's next frame, never inside this call. The callback does
    // not depend on the start-up screen: it also runs when the screen is gone by then, and is
    // dropped only with the root view.
    virtual void afterNextFrame(std::function<void()> callback) = 0;
    virtual void replaceRoute(const QString &route) = 0;
    // A root navigator is running, so dialogs and snack bars have somewhere to go.
    virtual bool hasNavigatorContext() const = 0;
    virtual void showVersionCheckResultDialog(const account::AppVersionCheckResult &result) = 0;
    virtual void showSnackBar(const QString &text, std::chrono::milliseconds duration) = 0;
};

// Finds the collaborators when the sequence first needs them; a lookup may throw, which the
// sequence treats like any other failure of its step.
class StartupServices
{
public:
    virtual ~StartupServices() = default;

    virtual StartupSession &session() = 0;
    virtual StartupVersionCheck &versionCheck() = 0;
    virtual core::WorkspaceContextService &workspaceContext() = 0;
    virtual StartupWorkspace &workspace() = 0;
    virtual std::unique_ptr<StartupEditorTrust> makeEditorTrust() = 0;
    virtual StartupRemoteDevelopment &remoteDevelopment() = 0;
    virtual StartupSelfUpdate &selfUpdate() = 0;

    // For the bootstrap token file and the device id of workspace mode.
    virtual core::FileSystem &files() = 0;
    virtual const core::Environment &environment() = 0;
    virtual const core::PlatformInfo &platformInfo() = 0;
};

} // namespace quorrel::app
