/*
 * Holds the settings' decisions for the workspace, the update check and the remote desktop
 * section, and speaks to the rest of the program only through SettingsWorkspace,
 * RdpGatewaySettings and SettingsPort. DeveloperWorkspaceSettings forwards each workspace call to
 * the workspace service and its launch tools. The controller keeps copies of the root, the default
 * tool, the installed tools and the port text, and emits changed() whenever a busy flag or a copy
 * moves. Each coroutine takes a lifetime token before its first wait and returns without touching
 * members once the token is gone.
 */
#include "main_window/settings/settings_controller.h"

#include "main_window/projects/project_icon.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "remote/rdp_gateway_settings.h"
#include "workspace/developer_workspace_service.h"

namespace quorrel::main_window {

QString initialsFromUser(const QString &text)
{
    // The project initials follow the same rules; without a slug nothing stands in for a blank
    // name, so a text without letters or digits gives their "ZV" too.
    return projectInitials(text, QString());
}

// The text is trimmed and read in base 10 only, so " 3389 " gives 3389, while "0", "70000", "0x10"
// and "33a" all give none.
std::optional<int> parseRdpPort(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// --- the workspace service ----------------------------------------------------------------------

DeveloperWorkspaceSettings::DeveloperWorkspaceSettings(
    workspace::DeveloperWorkspaceService &service)
    : m_service(service)
{}

QString DeveloperWorkspaceSettings::workspaceRoot() const
{
    return m_service.workspaceRoot();
}

QString DeveloperWorkspaceSettings::defaultTool() const
{
    return m_service.launchTools().defaultProjectToolOption().executable;
}

QCoro::Task<> DeveloperWorkspaceSettings::reconcileDefaultToolWithInstalled()
{
    return m_service.launchTools().reconcileDefaultProjectToolWithInstalled();
}

QCoro::Task<QList<workspace::ProjectLaunchToolOption>>
DeveloperWorkspaceSettings::installedLaunchTools()
{
    return m_service.launchTools().installedProjectLaunchTools();
}

QCoro::Task<> DeveloperWorkspaceSettings::setDefaultTool(QString executable)
{
    return m_service.launchTools().setDefaultProjectToolExecutable(std::move(executable));
}

QCoro::Task<bool> DeveloperWorkspaceSettings::setWorkspaceRoot(QString path)
{
    return m_service.setWorkspaceRoot(std::move(path));
}

// --- the controller -----------------------------------------------------------------------------

SettingsController::SettingsController(SettingsWorkspace &workspace,
                                       remote::RdpGatewaySettings &rdpGateway, SettingsPort &port,
                                       std::function<void()> onWorkspaceRootChanged,
                                       QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_rdp(rdpGateway)
    , m_port(port)
    , m_onWorkspaceRootChanged(std::move(onWorkspaceRootChanged))
    , m_rdpPortText(QString::number(rdpGateway.port()))
    , m_workspaceRoot(workspace.workspaceRoot())
    , m_defaultTool(workspace.defaultTool())
{
    // Forwarding the gateway's own change notice means a flag or port changed anywhere also
    // redraws the settings.
    connect(&m_rdp, &core::ChangeNotifier::changed, this, &SettingsController::changed);
}

SettingsController::~SettingsController() = default;

std::optional<workspace::ProjectLaunchToolOption> SettingsController::selectedInstalledTool() const
{
    // The default is matched by executable against the installed list, and the first match wins; a
    // default that is not installed gives none.
    for (const workspace::ProjectLaunchToolOption &tool : m_installedTools) {
        if (tool.executable == m_defaultTool)
            return tool;
    }
    return std::nullopt;
}

void SettingsController::setRdpPortText(const QString &text)
{
    // The same text changes nothing, so text the view hands back after a replace does not count as
    // typed.
    if (text == m_rdpPortText)
        return;
    m_rdpPortText = text;
    // Marks the field as the user's, which stops loadWorkspaceSettings from overwriting it with
    // the stored port.
    m_rdpPortTyped = true;
    emit changed();
}

bool SettingsController::canSaveRdpPort() const
{
    // Saving is refused while a save runs and for any text parseRdpPort rejects.
    return !m_savingRdpPort && parseRdpPort(m_rdpPortText).has_value();
}

void SettingsController::replaceRdpPortText(const QString &text)
{
    // Clears the typed mark and emits rdpPortTextReplaced rather than changed, so the view can put
    // the text into the field.
    m_rdpPortText = text;
    m_rdpPortTyped = false;
    emit rdpPortTextReplaced(text);
}

void SettingsController::takeDefaultToolAndTools(QList<workspace::ProjectLaunchToolOption> tools)
{
    // Root and default are read again from the workspace because the reconcile step before this
    // can change the stored default.
    m_workspaceRoot = m_workspace.workspaceRoot();
    m_defaultTool = m_workspace.defaultTool();
    m_installedTools = std::move(tools);
}

QCoro::Task<> SettingsController::loadWorkspaceSettings()
{
    // The token is taken before the first wait; every check of it below guards the members after a
    // resumption.
    const auto alive = m_lifetime.token();
    QList<workspace::ProjectLaunchToolOption> tools;
    try {
        // Reconciling runs before the installed tools are read, so the list and the default agree.
        co_await m_workspace.reconcileDefaultToolWithInstalled();
        if (!alive)
            co_return;
        tools = co_await m_workspace.installedLaunchTools();
    } catch (...) {
        // On failure the loading flag is cleared only while the controller lives, and the error
        // still reaches the caller.
        if (alive) {
            m_loadingWorkspace = false;
            emit changed();
        }
        throw;
    }
    if (!alive)
        co_return;
    // Digits typed while the load ran are the user's; only an untouched field takes the port.
    if (!m_rdpPortTyped)
        replaceRdpPortText(QString::number(m_rdp.port()));
    takeDefaultToolAndTools(std::move(tools));
    m_loadingWorkspace = false;
    emit changed();
}

QCoro::Task<> SettingsController::checkForUpdates()
{
    // A second call while a check runs returns at once, without waiting for the first one.
    if (m_checkingForUpdates)
        co_return;
    const auto alive = m_lifetime.token();
    m_checkingForUpdates = true;
    emit changed();
    try {
        const std::optional<account::AppVersionCheckResult> result =
            co_await m_port.checkVersionStatus();
        if (!alive)
            co_return;
        if (result) {
            // The result is copied before the dialog is awaited, and the dialog's close is awaited
            // inside the busy period.
            const account::AppVersionCheckResult shown = *result;
            co_await m_port.showVersionCheckResult(shown);
        } else {
            // No result means the check found nothing, which is reported as a failure in a snack
            // bar.
            m_port.showSnackBar(core::AppLocalizations::current().local_version_check_failed());
        }
    } catch (...) {
        if (alive) {
            m_checkingForUpdates = false;
            emit changed();
        }
        throw;
    }
    if (!alive)
        co_return;
    m_checkingForUpdates = false;
    emit changed();
}

QCoro::Task<> SettingsController::selectDefaultTool()
{
    // Without installed tools there is nothing to offer, so no dialog opens.
    if (m_installedTools.isEmpty())
        co_return;
    const auto alive = m_lifetime.token();
    // The list and the current default are copied before the wait, so the dialog gets the values
    // as they were at the tap.
    const QList<workspace::ProjectLaunchToolOption> offered = m_installedTools;
    const QString current = m_defaultTool;
    const std::optional<QString> chosen = co_await m_port.chooseDefaultTool(offered, current);
    // A cancelled dialog, or the tool that is already the default, writes nothing.
    if (!alive || !chosen || *chosen == m_defaultTool)
        co_return;
    const QString executable = *chosen;
    co_await m_workspace.setDefaultTool(executable);
    if (!alive)
        co_return;
    // The default is read back from the workspace rather than taken from the choice, together with
    // a fresh tool list.
    QList<workspace::ProjectLaunchToolOption> tools = co_await m_workspace.installedLaunchTools();
    if (!alive)
        co_return;
    m_defaultTool = m_workspace.defaultTool();
    m_installedTools = std::move(tools);
    emit changed();
}

QCoro::Task<> SettingsController::openWorkspaceRoot()
{
    const auto alive = m_lifetime.token();
    const QString root = m_workspaceRoot;
    const bool opened = co_await m_port.openInFileManager(root);
    // Only a failed open is reported; a successful one shows nothing.
    if (alive && !opened) {
        m_port.showSnackBar(core::LocalClientMessages::workspaceRootOpenFailureMessage(
            core::AppLocalizations::current()));
    }
}

QCoro::Task<> SettingsController::copyWorkspaceRoot()
{
    const auto alive = m_lifetime.token();
    const QString root = m_workspaceRoot;
    // The snack bar follows every finished copy; the copy gives no result to check.
    co_await m_port.copyText(root);
    if (alive)
        m_port.showSnackBar(
            core::AppLocalizations::current().local_settings_workspace_root_copied());
}

QCoro::Task<> SettingsController::editWorkspaceRoot()
{
    const auto alive = m_lifetime.token();
    const QString initial = m_workspaceRoot;
    const QString prompt =
        core::AppLocalizations::current().local_settings_workspace_root_picker_prompt();
    const std::optional<QString> picked = co_await m_port.pickDirectory(initial, prompt);
    // A cancelled picker or an all-blank path leaves the root as it was.
    if (!alive || !picked || picked->trimmed().isEmpty())
        co_return;
    // The busy flag is raised before the write and is lowered on both the normal path and the
    // error path.
    m_workspaceRootBusy = true;
    emit changed();
    const QString folder = picked->trimmed();
    try {
        co_await m_workspace.setWorkspaceRoot(folder);
    } catch (...) {
        if (alive) {
            m_workspaceRootBusy = false;
            emit changed();
        }
        throw;
    }
    if (!alive)
        co_return;
    // The root is read back from the workspace instead of using the picked folder.
    m_workspaceRoot = m_workspace.workspaceRoot();
    m_workspaceRootBusy = false;
    emit changed();
    // The callback runs after changed(), and the guard is checked again afterwards because code
    // outside the controller runs inside it.
    if (m_onWorkspaceRootChanged)
        m_onWorkspaceRootChanged();
    if (alive)
        m_port.showSnackBar(
            core::AppLocalizations::current().local_settings_workspace_root_updated());
}

QCoro::Task<> SettingsController::setGatewayEnabled(bool enabled)
{
    const auto alive = m_lifetime.token();
    const bool accepted = co_await m_rdp.setGatewayEnabled(enabled);
    if (!alive)
        co_return;
    // A refused switch-on changed no flag, so nothing notified: the switch springs back here.
    emit changed();
    if (!accepted)
        co_await m_port.showRdpPortClosed(m_rdp.port());
}

QCoro::Task<> SettingsController::setBrowserEnabled(bool enabled)
{
    const auto alive = m_lifetime.token();
    // Same steps as setGatewayEnabled, for the browser flag.
    const bool accepted = co_await m_rdp.setBrowserEnabled(enabled);
    if (!alive)
        co_return;
    emit changed();
    if (!accepted)
        co_await m_port.showRdpPortClosed(m_rdp.port());
}

QCoro::Task<> SettingsController::saveRdpPort()
{
    // Text that does not parse, or a save already running, ends the call before anything is
    // stored.
    const std::optional<int> port = parseRdpPort(m_rdpPortText);
    if (!port || m_savingRdpPort)
        co_return;
    const auto alive = m_lifetime.token();
    m_savingRdpPort = true;
    emit changed();
    const int value = *port;
    co_await m_rdp.setPort(value);
    if (!alive)
        co_return;
    // The port is probed only after it has been stored, and the probe's answer is kept for
    // rdpPortListening().
    const bool listening = co_await remote::RdpGatewaySettings::portIsListening(value);
    if (!alive)
        co_return;
    m_savingRdpPort = false;
    m_rdpPortListening = listening;
    // The field is rewritten with the parsed number, so "03390" becomes "3390" and the typed mark
    // is cleared.
    replaceRdpPortText(QString::number(value));
    emit changed();
}

} // namespace quorrel::main_window
