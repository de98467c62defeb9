/*
 * Gives the remote development feature one object that forwards each query and action to the
 * agent, tunnel, code server, configuration, session or computer service held in m_services, and a
 * window port for its dialogs and messages. The coroutine methods await the service's task,
 * passing on any result, so callers resume only once the service has finished. The window port
 * keeps one loading dialog at a time: each new one replaces the last, and destroying the port
 * dismisses whichever is still open.
 */
#include "main_window/remote_development/remote_development_adapters.h"

#include "main_window/remote_development/remote_development_dialogs.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/snack_bar_host.h"
#include "core/workspace_context_service.h"
#include "remote/workspace_agent_service.h"

namespace quorrel::main_window {

bool RemoteDevelopmentServiceAdapters::isRunning() const
{
    return m_services.agent.isRunning();
}

bool RemoteDevelopmentServiceAdapters::isStarted() const
{
    return m_services.agent.isStarted();
}

void RemoteDevelopmentServiceAdapters::updateLocalSnapshot(
    const workspace::DeveloperWorkspaceSnapshot &snapshot)
{
    m_services.agent.updateLocalSnapshot(snapshot);
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::startLocalRemoteDevelopment(
    workspace::DeveloperWorkspaceSnapshot snapshot)
{
    // The snapshot is moved into an optional, so on this path the agent is always handed one that
    // holds a value.
    const std::optional<workspace::DeveloperWorkspaceSnapshot> given = std::move(snapshot);
    co_await m_services.agent.startLocalRemoteDevelopment(given);
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::stopLocalRemoteDevelopment()
{
    co_await m_services.agent.stopLocalRemoteDevelopment();
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::restartForNetworkAccessChange(
    workspace::DeveloperWorkspaceSnapshot snapshot)
{
    // The snapshot is moved into the call, not copied, because the adapter keeps no use for it.
    co_await m_services.agent.restartForNetworkAccessChange(std::move(snapshot));
}

bool RemoteDevelopmentServiceAdapters::isTunnelConnected() const
{
    return m_services.tunnel.isConnected();
}

remote::RemoteDevelopmentTunnelConnectionState
RemoteDevelopmentServiceAdapters::connectionState() const
{
    return m_services.tunnel.connectionState();
}

QList<remote::CodeServerInstance> RemoteDevelopmentServiceAdapters::listInstances() const
{
    return m_services.codeServers.listInstances();
}

QCoro::Task<bool> RemoteDevelopmentServiceAdapters::isCodeServerInstalled()
{
    // The installed check's answer is passed through unchanged once the code server service
    // resolves it.
    co_return co_await m_services.codeServers.isCodeServerInstalled();
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::startLocal(QString projectId, QString projectSlug)
{
    // Both identifiers are moved on, since the adapter keeps neither after the call.
    co_await m_services.codeServers.startLocal(std::move(projectId), std::move(projectSlug));
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::stopLocal(QString projectId, QString projectSlug)
{
    co_await m_services.codeServers.stopLocal(std::move(projectId), std::move(projectSlug));
}

remote::RemoteDevelopmentNetworkAccess RemoteDevelopmentServiceAdapters::networkAccess() const
{
    return m_services.config.networkAccess();
}

QCoro::Task<>
RemoteDevelopmentServiceAdapters::setNetworkAccess(remote::RemoteDevelopmentNetworkAccess access)
{
    co_await m_services.config.setNetworkAccess(access);
}

QCoro::Task<>
RemoteDevelopmentServiceAdapters::setCloudPublicHostname(std::optional<QString> hostname)
{
    // An empty optional is forwarded as it is, leaving the configuration service to decide what no
    // hostname means.
    co_await m_services.config.setCloudPublicHostname(std::move(hostname));
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::setCloudOverviewUrl(std::optional<QString> url)
{
    co_await m_services.config.setCloudOverviewUrl(std::move(url));
}

QString RemoteDevelopmentServiceAdapters::overviewUrl(const QString &language) const
{
    return m_services.config.overviewUrl(language);
}

QString RemoteDevelopmentServiceAdapters::serverDomainLabel() const
{
    return m_services.config.serverDomainLabel();
}

std::optional<QString> RemoteDevelopmentServiceAdapters::selectedOrganizationId() const
{
    return m_services.session.selectedOrganizationId();
}

QCoro::Task<account::DeveloperComputerRegistration>
RemoteDevelopmentServiceAdapters::ensureRegistered(QString organizationId)
{
    // No display name: the service takes the computer's host name.
    co_return co_await m_services.computers.ensureRegistered(std::move(organizationId));
}

QCoro::Task<std::optional<account::DeveloperComputerRegistration>>
RemoteDevelopmentServiceAdapters::loadRegistration()
{
    co_return co_await m_services.computers.loadRegistration();
}

QCoro::Task<> RemoteDevelopmentServiceAdapters::markRemoteDevEnabled(
    bool enabled, std::optional<QString> organizationId,
    account::DeveloperComputerRegistration registration)
{
    co_await m_services.computers.markRemoteDevEnabled(enabled, std::move(organizationId),
                                                       std::move(registration));
}

QString
RemoteDevelopmentServiceAdapters::formatRemoteDevBackendError(std::exception_ptr error) const
{
    // A static call: the message is built from the exception alone, with no state from this
    // adapter or its services.
    return account::DeveloperComputerService::formatRemoteDevBackendError(error);
}

// --- the window -----------------------------------------------------------------------------

RemoteDevelopmentWindowPort::RemoteDevelopmentWindowPort(QWidget *window,
                                                         core::SnackBarHost *snackBars)
    : m_window(window)
    , m_snackBars(snackBars)
{}

RemoteDevelopmentWindowPort::~RemoteDevelopmentWindowPort()
{
    // Dismisses a loading dialog still open, so it does not stay on the window after its port is
    // gone.
    closeLoading();
}

void RemoteDevelopmentWindowPort::showLoading(bool enabling, std::function<void()> onClose)
{
    // Dismissing any current dialog first keeps at most one loading dialog open; calling this
    // twice in a row closes the first before the second appears.
    closeLoading();
    m_loading = openRemoteDevelopmentLoadingDialog(m_window, enabling, std::move(onClose));
}

void RemoteDevelopmentWindowPort::closeLoading()
{
    // Dismissing happens only when a dialog is held, and the pointer is then cleared, so a second
    // call finds nothing and does nothing.
    if (m_loading)
        m_loading->dismiss();
    m_loading = nullptr;
}

QCoro::Task<std::optional<bool>> RemoteDevelopmentWindowPort::confirmLocalNetwork()
{
    QWidget *window = m_window;
    // The optional answer from the confirmation dialog is returned unchanged to the caller.
    co_return co_await confirmLocalNetworkActivation(window);
}

QCoro::Task<> RemoteDevelopmentWindowPort::showOrganizationRequired()
{
    QWidget *window = m_window;
    // The caller resumes only after the organisation dialog's task completes.
    co_await showOrganizationRequiredDialog(window);
}

void RemoteDevelopmentWindowPort::showSnackBar(QString message)
{
    // Without a snack bar host the message is dropped silently rather than failing.
    if (m_snackBars)
        m_snackBars->showSnackBar(message);
}

} // namespace quorrel::main_window
