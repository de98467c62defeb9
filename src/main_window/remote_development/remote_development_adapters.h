/*
 * Declares the glue between the remote-development section and the program's services.
 * RemoteDevelopmentServiceSet bundles references to eight services.
 * RemoteDevelopmentServiceAdapters holds one such set and implements all five service ports at
 * once, so a single object can be bound to every port reference of the section.
 * RemoteDevelopmentWindowPort implements the section's dialog and snack-bar port over a main
 * window and a snack-bar host. It tracks both, and the open loading overlay, through QPointer, so
 * each reads as null once deleted.
 */
#pragma once

#include "main_window/remote_development/remote_development_ports.h"

#include <QPointer>
#include <QWidget>

namespace quorrel::core {
class ModalOverlay;
class SnackBarHost;
class WorkspaceContextService;
} // namespace quorrel::core
namespace quorrel::account {
class AuthSessionService;
class DeveloperComputerService;
} // namespace quorrel::account
namespace quorrel::remote {
class WorkspaceAgentService;
} // namespace quorrel::remote

namespace quorrel::main_window {

// The program's remote-development services behind the section's ports.
struct RemoteDevelopmentServiceSet
{
    // Every member is a reference. Copying the set copies the references, not the services, and
    // each referenced service must outlive every copy.
    remote::WorkspaceAgentService &agent;
    remote::RemoteDevCliService &cli;
    remote::RemoteDevelopmentTunnelService &tunnel;
    remote::CodeServerControllerService &codeServers;
    remote::RemoteDevelopmentConfigService &config;
    account::DeveloperComputerService &computers;
    const account::AuthSessionService &session;
    core::WorkspaceContextService &context;
};

// One isRunning override serves both the agent port and the supervisor port, because both bases
// declare the same pure virtual signature.
class RemoteDevelopmentServiceAdapters final : public RemoteDevelopmentAgentPort,
                                               public RemoteDevelopmentSupervisorPort,
                                               public RemoteCodeServersPort,
                                               public RemoteDevelopmentSettingsPort,
                                               public RemoteDevelopmentComputersPort
{
public:
    // Takes the set by value; the copy still refers to the same services.
    explicit RemoteDevelopmentServiceAdapters(RemoteDevelopmentServiceSet services)
        : m_services(services)
    {}

    // Agent.
    bool isRunning() const override;
    bool isStarted() const override;
    void updateLocalSnapshot(const workspace::DeveloperWorkspaceSnapshot &snapshot) override;
    QCoro::Task<>
    startLocalRemoteDevelopment(workspace::DeveloperWorkspaceSnapshot snapshot) override;
    QCoro::Task<> stopLocalRemoteDevelopment() override;
    QCoro::Task<>
    restartForNetworkAccessChange(workspace::DeveloperWorkspaceSnapshot snapshot) override;

    // Supervisor (its running is the agent's).
    bool isTunnelConnected() const override;
    remote::RemoteDevelopmentTunnelConnectionState connectionState() const override;

    // Code-servers.
    QList<remote::CodeServerInstance> listInstances() const override;
    QCoro::Task<bool> isCodeServerInstalled() override;
    QCoro::Task<> startLocal(QString projectId, QString projectSlug) override;
    QCoro::Task<> stopLocal(QString projectId, QString projectSlug) override;

    // Settings.
    remote::RemoteDevelopmentNetworkAccess networkAccess() const override;
    QCoro::Task<> setNetworkAccess(remote::RemoteDevelopmentNetworkAccess access) override;
    QCoro::Task<> setCloudPublicHostname(std::optional<QString> hostname) override;
    QCoro::Task<> setCloudOverviewUrl(std::optional<QString> url) override;
    QString overviewUrl(const QString &language) const override;
    QString serverDomainLabel() const override;

    // Computers.
    std::optional<QString> selectedOrganizationId() const override;
    QCoro::Task<account::DeveloperComputerRegistration>
    ensureRegistered(QString organizationId) override;
    QCoro::Task<std::optional<account::DeveloperComputerRegistration>> loadRegistration() override;
    QCoro::Task<>
    markRemoteDevEnabled(bool enabled, std::optional<QString> organizationId,
                         account::DeveloperComputerRegistration registration) override;
    QString formatRemoteDevBackendError(std::exception_ptr error) const override;

    // Exposes the held set by const reference; the services themselves stay mutable through its
    // reference members.
    const RemoteDevelopmentServiceSet &services() const { return m_services; }

private:
    RemoteDevelopmentServiceSet m_services;
};

// The section's dialogs and snack bars over the main window; nothing once the window is gone.
class RemoteDevelopmentWindowPort final : public RemoteDevelopmentSectionPort
{
public:
    // Neither pointer is owned. Both are tracked, so calls made after either object is deleted
    // find null instead of a dangling pointer.
    RemoteDevelopmentWindowPort(QWidget *window, core::SnackBarHost *snackBars);
    ~RemoteDevelopmentWindowPort() override;

    void showLoading(bool enabling, std::function<void()> onClose) override;
    void closeLoading() override;
    QCoro::Task<std::optional<bool>> confirmLocalNetwork() override;
    QCoro::Task<> showOrganizationRequired() override;
    void showSnackBar(QString message) override;

private:
    QPointer<QWidget> m_window;
    QPointer<core::SnackBarHost> m_snackBars;
    // The overlay of the loading dialog currently shown, if any; null until one is stored and
    // again after that overlay is deleted.
    QPointer<core::ModalOverlay> m_loading;
};

} // namespace quorrel::main_window
