#pragma once

#include "account/account_models.h"
#include "core/workspace_context.h"
#include "remote/code_server_controller.h"
#include "remote/remote_dev_cli.h"
#include "remote/remote_development_config.h"
#include "workspace/developer_tool_status.h"
#include "workspace/workspace_model.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// What the remote-development section needs of the remote-development services, each cut to the
// calls it makes, so that its operations can be followed step by step over recording fakes.
namespace quorrel::main_window {

// Starts and stops remote development as one unit (the workspace agent).
class RemoteDevelopmentAgentPort
{
public:
    virtual ~RemoteDevelopmentAgentPort() = default;
    // The CLI's service is healthy and has a child.
    virtual bool isRunning() const = 0;
    // Started and not stopped since (stays true when the child ended by itself).
    virtual bool isStarted() const = 0;
    virtual void updateLocalSnapshot(const workspace::DeveloperWorkspaceSnapshot &snapshot) = 0;
    virtual QCoro::Task<>
    startLocalRemoteDevelopment(workspace::DeveloperWorkspaceSnapshot snapshot) = 0;
    virtual QCoro::Task<> stopLocalRemoteDevelopment() = 0;
    virtual QCoro::Task<>
    restartForNetworkAccessChange(workspace::DeveloperWorkspaceSnapshot snapshot) = 0;
};

// The supervisor's state and the tunnel it reports.
class RemoteDevelopmentSupervisorPort
{
public:
    virtual ~RemoteDevelopmentSupervisorPort() = default;
    // Healthy with a child.
    virtual bool isRunning() const = 0;
    virtual bool isTunnelConnected() const = 0;
    virtual remote::RemoteDevelopmentTunnelConnectionState connectionState() const = 0;
};

// The code-server instances, one per project.
class RemoteCodeServersPort
{
public:
    virtual ~RemoteCodeServersPort() = default;
    virtual QList<remote::CodeServerInstance> listInstances() const = 0;
    // Whether the CLI can run code-server here.
    virtual QCoro::Task<bool> isCodeServerInstalled() = 0;
    virtual QCoro::Task<> startLocal(QString projectId, QString projectSlug) = 0;
    virtual QCoro::Task<> stopLocal(QString projectId, QString projectSlug) = 0;
};

// The settings of remote development and the addresses derived from them.
class RemoteDevelopmentSettingsPort
{
public:
    virtual ~RemoteDevelopmentSettingsPort() = default;
    virtual remote::RemoteDevelopmentNetworkAccess networkAccess() const = 0;
    virtual QCoro::Task<> setNetworkAccess(remote::RemoteDevelopmentNetworkAccess access) = 0;
    virtual QCoro::Task<> setCloudPublicHostname(std::optional<QString> hostname) = 0;
    virtual QCoro::Task<> setCloudOverviewUrl(std::optional<QString> url) = 0;
    // Throws when a gateway host needs a port the build does not name.
    virtual QString overviewUrl(const QString &language) const = 0;
    virtual QString serverDomainLabel() const = 0;
};

// This computer's record at the backend.
class RemoteDevelopmentComputersPort
{
public:
    virtual ~RemoteDevelopmentComputersPort() = default;
    // The account's selected organisation.
    virtual std::optional<QString> selectedOrganizationId() const = 0;
    // Registers under the computer's host name.
    virtual QCoro::Task<account::DeveloperComputerRegistration>
    ensureRegistered(QString organizationId) = 0;
    virtual QCoro::Task<std::optional<account::DeveloperComputerRegistration>>
    loadRegistration() = 0;
    virtual QCoro::Task<>
    markRemoteDevEnabled(bool enabled, std::optional<QString> organizationId,
                         account::DeveloperComputerRegistration registration) = 0;
    virtual QString formatRemoteDevBackendError(std::exception_ptr error) const = 0;
};

// The dialogs and snack bars of the section, over the window.
class RemoteDevelopmentSectionPort
{
public:
    virtual ~RemoteDevelopmentSectionPort() = default;
    // Shown until closeLoading; its own close button calls onClose (and closes it).
    virtual void showLoading(bool enabling, std::function<void()> onClose) = 0;
    virtual void closeLoading() = 0;
    // True from its button, false from its close button, none when dismissed.
    virtual QCoro::Task<std::optional<bool>> confirmLocalNetwork() = 0;
    // Returns when it is closed.
    virtual QCoro::Task<> showOrganizationRequired() = 0;
    virtual void showSnackBar(QString message) = 0;
};

// Where the section's actions lead outside it: the main window's prompts, the browser and the
// snapshot's reload.
struct RemoteDevelopmentSectionCallbacks
{
    // The quiet reload that refreshes the tool statuses only; returns when done.
    std::function<QCoro::Task<>()> onRefreshSnapshot;
    std::function<void()> onCreateProject;
    std::function<QCoro::Task<>(workspace::WorkspaceProject, QList<workspace::DeveloperToolStatus>)>
        onShowProjectMissingTools;
    std::function<QCoro::Task<>(QList<workspace::DeveloperToolStatus>)> onShowPrerequisitesMissing;
    // (address, label)
    std::function<QCoro::Task<>(QString, QString)> onOpenUrl;
    std::function<QCoro::Task<>(QString, QString)> onOpenOverview;
};

// Everything the section works with. All must outlive it.
struct RemoteDevelopmentSectionServices
{
    RemoteDevelopmentAgentPort &agent;
    RemoteDevelopmentSupervisorPort &supervisor;
    RemoteCodeServersPort &codeServers;
    RemoteDevelopmentSettingsPort &settings;
    RemoteDevelopmentComputersPort &computers;
    RemoteDevelopmentSectionPort &port;
    // The workspace context, loaded once by the section.
    std::function<QCoro::Task<core::WorkspaceContext>()> loadContext;
    // The icon addresses of the account's projects.
    std::function<QList<account::UserProject>()> accountProjects;
    // Kept by every operation under way, so that what the references above point to stays
    // while an operation outlives the section.
    std::shared_ptr<void> keepAlive;
};

} // namespace quorrel::main_window
