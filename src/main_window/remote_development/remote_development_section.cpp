/*
 * Drives the remote-development section. It keeps the current workspace snapshot, a cached
 * workspace context and busy flags, and combines them with the service ports into a
 * RemoteDevelopmentViewState. viewStateChanged is emitted only when that state differs from the
 * last one. rebuildSection also recomputes whether remote development counts as active and pushes
 * the snapshot to a running agent, while rebuildViews only recomputes the state. The operations
 * (enable or disable, access change, code-server start and stop) are coroutines. They copy the
 * references and callbacks they need before their first await, hold keepAlive, and check a
 * lifetime token before touching the section again.
 */
#include "main_window/remote_development/remote_development_section.h"

#include "main_window/projects/project_icon.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "workspace/project_tool_requirements.h"
#include "workspace/remote_development_tools.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace texts = remote_development_texts;
using remote::RemoteDevelopmentNetworkAccess;

namespace {

// Executable name used to find code-server in the snapshot and in missing-tool lists.
const QString kCodeServer = u"code-server"_s;

enum class CodeServerChange { start, stop };

// Outside the coroutines: their literals are miscompiled inside one.
void logCodeServerFailure(CodeServerChange kind, std::exception_ptr error)
{
    // Only the exception's type is logged, not its message.
    core::KxLogger::warning(u"[RemoteDev] code-server %1 failed: %2"_s.arg(
        kind == CodeServerChange::start ? u"start"_s : u"stop"_s,
        core::describeException(error).type));
}

QString codeServerFailureText(CodeServerChange kind, std::exception_ptr error)
{
    const QStringView lead = kind == CodeServerChange::start ? texts::codeServerStartFailed
                                                             : texts::codeServerStopFailed;
    // The localized lead is followed directly by the exception message, with nothing inserted
    // between them.
    return lead.toString() + core::describeException(error).message;
}

// One project's code-server started or stopped; a failure is logged and, while the section
// lives, shown in a snack bar. True when it went through.
QCoro::Task<bool> changeCodeServer(std::function<QCoro::Task<>()> change, CodeServerChange kind,
                                   RemoteDevelopmentSectionPort &port,
                                   core::LifetimeGuard::Token alive)
{
    std::exception_ptr failure;
    try {
        // Calling change inside the try catches an exception thrown while creating the task, not
        // only one thrown while awaiting it.
        QCoro::Task<> pending = change();
        co_await pending;
    } catch (...) {
        failure = std::current_exception();
        logCodeServerFailure(kind, failure);
    }
    // The snack bar needs the section alive, but the failure is logged and reported as false
    // either way.
    if (failure && alive)
        port.showSnackBar(codeServerFailureText(kind, failure));
    co_return !failure;
}

} // namespace

RemoteDevelopmentSection::RemoteDevelopmentSection(RemoteDevelopmentSectionServices services,
                                                   RemoteDevelopmentSectionCallbacks callbacks,
                                                   workspace::DeveloperWorkspaceSnapshot snapshot,
                                                   QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_callbacks(std::move(callbacks))
    , m_snapshot(std::move(snapshot))
{
    // The first rebuild runs before the context is loaded, so workspaceMode starts false.
    rebuildSection();
    // The workspace mode decides whether the access mode is offered at all.
    core::detach([](RemoteDevelopmentSection *self) -> QCoro::Task<> {
        // Taken before the first await; if the section is destroyed while the context loads, the
        // rebuild is skipped.
        const auto alive = self->m_lifetime.token();
        try {
            co_await self->context();
        } catch (...) {
            // A failed load leaves m_context unset, so workspaceMode stays false and a later
            // context() call tries to load again.
            core::KxLogger::dropped(u"[RemoteDev] loading the workspace context"_s);
        }
        if (alive)
            self->rebuildViews();
    }(this));
}

RemoteDevelopmentSection::~RemoteDevelopmentSection() = default;

QCoro::Task<core::WorkspaceContext> RemoteDevelopmentSection::context()
{
    // Once cached, the context is returned as a copy without calling loadContext again.
    if (m_context)
        co_return std::as_const(*m_context);
    const auto alive = m_lifetime.token();
    // Copied before the await so the function survives if the section is destroyed meanwhile. With
    // no loader, a default-constructed context is returned and cached.
    std::function<QCoro::Task<core::WorkspaceContext>()> load = m_services.loadContext;
    core::WorkspaceContext loaded;
    if (load)
        loaded = co_await load();
    // The result is cached only while the section lives, but it is returned to the caller either
    // way.
    if (alive)
        m_context = loaded;
    co_return loaded;
}

void RemoteDevelopmentSection::setSnapshot(workspace::DeveloperWorkspaceSnapshot snapshot)
{
    m_snapshot = std::move(snapshot);
    rebuildSection();
}

void RemoteDevelopmentSection::servicesChanged()
{
    rebuildViews();
}

void RemoteDevelopmentSection::rebuildSection()
{
    const bool running = m_services.agent.isRunning();
    // An enable still under way does not yet count as active, even if the agent already runs,
    // while a disable under way stays active until the agent stops. For example, running true with
    // m_busy and m_pendingEnable both true gives false.
    m_active = running && !(m_busy && m_pendingEnable);
    // The agent receives the snapshot only while it runs.
    if (running)
        m_services.agent.updateLocalSnapshot(m_snapshot);
    rebuildViews();
}

void RemoteDevelopmentSection::rebuildViews()
{
    RemoteDevelopmentViewState next = takeViewState();
    // Equal states emit nothing, so views are not told to update for rebuilds that change nothing.
    if (next == m_viewState)
        return;
    m_viewState = std::move(next);
    emit viewStateChanged();
}

RemoteDevelopmentViewState RemoteDevelopmentSection::takeViewState() const
{
    using Kind = RemoteDevelopmentViewState::Kind;
    RemoteDevelopmentViewState state;
    // An empty project list wins over the active flag: with no projects the kind is noProjects
    // even while running.
    state.kind = m_snapshot.projects.isEmpty() ? Kind::noProjects
                 : m_active                    ? Kind::active
                                               : Kind::disabled;
    state.busy = m_busy;
    state.access = m_services.settings.networkAccess();
    // The access mode may change only while inactive and while no code-server instance reports
    // running.
    state.accessChangeable = !m_active && !anyCodeServerRunning();
    state.workspaceMode = m_context && m_context->isWorkspace();
    const bool cloud = state.access == RemoteDevelopmentNetworkAccess::cloud;
    // Outside cloud mode the overview is always ready. In cloud mode it needs a connected tunnel,
    // and the tunnel state is reported only in cloud mode.
    state.overviewReady = !cloud || m_services.supervisor.isTunnelConnected();
    if (cloud)
        state.tunnelState = m_services.supervisor.connectionState();
    if (state.kind == Kind::active)
        state.serverLabel = m_services.settings.serverDomainLabel();
    // Project cards, the server label and the account's project list are computed only for the
    // active kind.
    if (state.kind == Kind::active) {
        const QList<account::UserProject> accountProjects = m_services.accountProjects
                                                                ? m_services.accountProjects()
                                                                : QList<account::UserProject>();
        const QList<remote::CodeServerInstance> instances = m_services.codeServers.listInstances();
        for (const workspace::WorkspaceProject &project : m_snapshot.projects) {
            RemoteProjectCardState card;
            card.project = project;
            // The icon address is looked up by project id in the account's projects; without an
            // accountProjects function the list is empty.
            card.iconUrl = projectIconUrlForProject(project.id, accountProjects);
            // With several for one slug, the last one counts.
            for (const remote::CodeServerInstance &instance : instances) {
                if (instance.projectSlug == project.slug)
                    card.instance = instance;
            }
            state.projects.append(std::move(card));
        }
    }
    return state;
}

bool RemoteDevelopmentSection::anyCodeServerRunning() const
{
    for (const remote::CodeServerInstance &instance : m_services.codeServers.listInstances()) {
        // Matches the status string exactly, so any other status, including a differently cased
        // one, counts as not running.
        if (instance.status == u"running"_s)
            return true;
    }
    return false;
}

std::optional<remote::CodeServerInstance>
RemoteDevelopmentSection::instanceFor(const QString &projectSlug) const
{
    std::optional<remote::CodeServerInstance> found;
    // As in the card loop, a later instance with the same slug replaces an earlier one.
    for (const remote::CodeServerInstance &instance : m_services.codeServers.listInstances()) {
        if (instance.projectSlug == projectSlug)
            found = instance;
    }
    return found;
}

// Closes the loading dialog only if this section still marks it shown, so a dialog already closed
// by its own button is not closed twice.
void RemoteDevelopmentSection::endOperation()
{
    if (m_loadingShown) {
        m_loadingShown = false;
        m_services.port.closeLoading();
    }
    m_busy = false;
    m_pendingEnable = false;
    rebuildSection();
}

QCoro::Task<QList<workspace::DeveloperToolStatus>>
RemoteDevelopmentSection::missingRemoteDevelopmentPrerequisites()
{
    RemoteCodeServersPort &codeServers = m_services.codeServers;
    // Read before the await, so the status used comes from the snapshot at call time.
    const std::optional<workspace::DeveloperToolStatus> known =
        m_snapshot.toolByExecutable(kCodeServer);
    const bool usable = co_await codeServers.isCodeServerInstalled();
    // When the CLI reports code-server usable, nothing is missing, whatever the snapshot says.
    if (usable)
        co_return QList<workspace::DeveloperToolStatus>();
    workspace::DeveloperToolStatus status;
    // A known status is reused with installed cleared, keeping its label unless that label is
    // blank; otherwise a placeholder status is built. Either way the result is a one-element list.
    if (known) {
        status = *known;
        status.installed = false;
        if (status.versionLabel.trimmed().isEmpty())
            status.versionLabel = texts::notInstalled.toString();
    } else {
        status = workspace::codeServerPlaceholderStatus();
        status.versionLabel = texts::notInstalled.toString();
    }
    co_return QList<workspace::DeveloperToolStatus>{status};
}

QCoro::Task<bool> RemoteDevelopmentSection::ensureCloudRegistration()
{
    const std::shared_ptr<void> keep = m_services.keepAlive;
    const auto alive = m_lifetime.token();
    RemoteDevelopmentComputersPort &computers = m_services.computers;
    RemoteDevelopmentSettingsPort &settings = m_services.settings;
    RemoteDevelopmentSectionPort &port = m_services.port;
    // A missing organisation id and a whitespace-only one both become empty and end the
    // registration.
    const QString organizationId = computers.selectedOrganizationId().value_or(QString()).trimmed();
    if (organizationId.isEmpty()) {
        if (alive)
            co_await port.showOrganizationRequired();
        co_return false;
    }
    std::exception_ptr failure;
    try {
        // Registration, then hostname, then overview address; a throw at any step skips the rest
        // and lands in the catch.
        const account::DeveloperComputerRegistration registration =
            co_await computers.ensureRegistered(organizationId);
        const std::optional<QString> hostname = registration.publicHostname;
        co_await settings.setCloudPublicHostname(hostname);
        const std::optional<QString> overview = registration.overviewUrl;
        co_await settings.setCloudOverviewUrl(overview);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
        core::KxLogger::warning(u"[RemoteDev] cloud registration failed: %1"_s.arg(
            core::describeException(failure).type));
    }
    // The snack bar is shown outside the handler, only while the section lives, with the backend
    // error formatted by the computers port.
    if (alive)
        port.showSnackBar(computers.formatRemoteDevBackendError(failure));
    co_return false;
}

QCoro::Task<> RemoteDevelopmentSection::setRemoteDevelopmentEnabled(bool enable)
{
    // A second enable or disable is ignored while one runs.
    if (m_busy)
        co_return;
    const auto alive = m_lifetime.token();
    const std::shared_ptr<void> keep = m_services.keepAlive;
    // The services outlive the section; an operation goes on without it.
    RemoteDevelopmentAgentPort &agent = m_services.agent;
    RemoteDevelopmentComputersPort &computers = m_services.computers;
    RemoteDevelopmentSectionPort &port = m_services.port;
    const RemoteDevelopmentNetworkAccess access = m_services.settings.networkAccess();
    // Only enabling with all-interfaces access asks for confirmation. True is required, so false
    // and a dismissed dialog both abandon the operation.
    if (enable && access == RemoteDevelopmentNetworkAccess::allInterfaces) {
        const std::optional<bool> confirmed = co_await port.confirmLocalNetwork();
        // m_busy is checked again because another operation may have started while the dialog was
        // open; it is read only when the section is still alive.
        if (!alive || confirmed != true || m_busy)
            co_return;
    }

    // Shared between this coroutine and the loading dialog's close callback, which cancels it.
    auto token = std::make_shared<RemoteDevelopmentOperationCancelToken>();
    m_loadingShown = true;
    m_busy = true;
    // The flags are set and the section rebuilt before the dialog opens, so an enable in progress
    // already shows as inactive and busy.
    m_pendingEnable = enable;
    rebuildSection();
    port.showLoading(enable, [this, alive, token] {
        token->cancel();
        // The callback may run after the section is gone, so it touches members only when alive;
        // the token is cancelled in any case.
        if (alive && m_loadingShown) {
            m_loadingShown = false;
            m_services.port.closeLoading();
        }
    });

    // Copied now, so the operation keeps the snapshot and callbacks it started with even if the
    // section changes or goes away.
    const workspace::DeveloperWorkspaceSnapshot snapshot = m_snapshot;
    std::function<QCoro::Task<>()> refresh = m_callbacks.onRefreshSnapshot;
    std::function<QCoro::Task<>(QList<workspace::DeveloperToolStatus>)> showPrerequisites =
        m_callbacks.onShowPrerequisitesMissing;
    bool started = false;
    std::exception_ptr failure;
    try {
        const core::WorkspaceContext context = co_await this->context();
        // Backend registration and the remote-dev flag apply only to cloud access outside a
        // workspace context.
        const bool cloudAccount =
            access == RemoteDevelopmentNetworkAccess::cloud && !context.isWorkspace();
        // Without the section nothing has started yet that would need undoing.
        bool proceed = bool(alive);
        if (enable && proceed) {
            const QList<workspace::DeveloperToolStatus> missing =
                co_await missingRemoteDevelopmentPrerequisites();
            // A cancel during the prerequisite check stops here, before anything has started.
            if (token->cancelled()) {
                proceed = false;
            } else if (!missing.isEmpty()) {
                proceed = false;
                if (alive && showPrerequisites)
                    co_await showPrerequisites(missing);
            } else if (cloudAccount) {
                bool registered = false;
                if (alive)
                    registered = co_await ensureCloudRegistration();
                // A cancel during registration also abandons the start.
                proceed = registered && !token->cancelled();
            }
            if (proceed) {
                co_await agent.startLocalRemoteDevelopment(snapshot);
                started = true;
                // A cancel that arrived while the agent was starting is undone by stopping it
                // again.
                if (token->cancelled()) {
                    co_await agent.stopLocalRemoteDevelopment();
                    proceed = false;
                }
            }
            // After a successful start, the backend flag is set only when this computer has a
            // registration.
            if (proceed && cloudAccount) {
                const std::optional<account::DeveloperComputerRegistration> registration =
                    co_await computers.loadRegistration();
                if (registration) {
                    const std::optional<QString> organizationId =
                        computers.selectedOrganizationId();
                    co_await computers.markRemoteDevEnabled(true, organizationId, *registration);
                }
            }
        } else if (!enable) {
            // Unlike the enabling branch, this branch does not require the section to be alive.
            std::optional<QString> flagFailure;
            if (cloudAccount) {
                const std::optional<account::DeveloperComputerRegistration> registration =
                    co_await computers.loadRegistration();
                if (registration) {
                    const std::optional<QString> organizationId =
                        computers.selectedOrganizationId();
                    try {
                        co_await computers.markRemoteDevEnabled(false, organizationId,
                                                                *registration);
                    } catch (...) {
                        // Disabling goes on: the computer must stop serving either way.
                        flagFailure =
                            computers.formatRemoteDevBackendError(std::current_exception());
                        core::KxLogger::dropped(u"[RemoteDev] clearing the backend flag"_s);
                    }
                }
            }
            // A cancelled disable leaves the agent running, although the backend flag may already
            // have been cleared.
            if (token->cancelled()) {
                proceed = false;
            } else {
                co_await agent.stopLocalRemoteDevelopment();
                if (flagFailure && alive)
                    port.showSnackBar(*flagFailure);
            }
        }
        // A cancel that lands after the steps above still undoes a started enable.
        if (proceed && token->cancelled()) {
            if (enable && started)
                co_await agent.stopLocalRemoteDevelopment();
            proceed = false;
        }
        if (proceed) {
            // Refreshes the tool statuses, then rebuilds the section if it still lives.
            if (refresh)
                co_await refresh();
            if (alive)
                rebuildSection();
        }
    } catch (...) {
        failure = std::current_exception();
        core::KxLogger::warning(u"[RemoteDev] %1 failed: %2"_s.arg(
            enable ? u"enabling"_s : u"disabling"_s, core::describeException(failure).type));
    }
    // Cleanup happens outside the handler because a coroutine cannot co_await inside a catch
    // block; a failure of this stop is only logged.
    if (failure) {
        if (started) {
            try {
                co_await agent.stopLocalRemoteDevelopment();
            } catch (...) {
                core::KxLogger::dropped(u"[RemoteDev] stopping after a failed enable"_s);
            }
        }
        // After a cancel, no failure message is shown, though the error was still logged.
        if (alive && !token->cancelled())
            port.showSnackBar(texts::changeFailed.toString() +
                              computers.formatRemoteDevBackendError(failure));
    }
    // endOperation clears the flags and closes the dialog it still marks shown. Without the
    // section, the port is told to close the loading dialog directly.
    if (alive)
        endOperation();
    else
        port.closeLoading(); // the window may still show it
}

QCoro::Task<> RemoteDevelopmentSection::setNetworkAccess(RemoteDevelopmentNetworkAccess access)
{
    const std::shared_ptr<void> keep = m_services.keepAlive;
    // Ignored while the supervisor runs, while any code-server runs, or when the mode is
    // unchanged.
    if (m_services.supervisor.isRunning() || anyCodeServerRunning() ||
        access == m_services.settings.networkAccess())
        co_return;
    const auto alive = m_lifetime.token();
    RemoteDevelopmentAgentPort &agent = m_services.agent;
    RemoteDevelopmentSettingsPort &settings = m_services.settings;
    RemoteDevelopmentComputersPort &computers = m_services.computers;
    RemoteDevelopmentSectionPort &port = m_services.port;
    const workspace::DeveloperWorkspaceSnapshot snapshot = m_snapshot;
    // The cached context and the loader are copied before the first await, so the heartbeat step
    // needs nothing from the section.
    const std::optional<core::WorkspaceContext> knownContext = m_context;
    std::function<QCoro::Task<core::WorkspaceContext>()> loadContext = m_services.loadContext;
    std::exception_ptr failure;
    try {
        co_await settings.setNetworkAccess(access);
        co_await agent.restartForNetworkAccessChange(snapshot);
        // The restart's stop ended the computer's heartbeat; a restarted cloud service needs it
        // again, or the platform reads this computer as offline.
        if (agent.isStarted() && access == RemoteDevelopmentNetworkAccess::cloud) {
            // A context not cached yet is loaded here; without a loader it is treated as local.
            core::WorkspaceContext context = knownContext.value_or(core::WorkspaceContext::local());
            if (!knownContext && loadContext)
                context = co_await loadContext();
            if (!context.isWorkspace()) {
                const std::optional<account::DeveloperComputerRegistration> registration =
                    co_await computers.loadRegistration();
                if (registration) {
                    const std::optional<QString> organizationId =
                        computers.selectedOrganizationId();
                    co_await computers.markRemoteDevEnabled(true, organizationId, *registration);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
        core::KxLogger::warning(u"[RemoteDev] changing the access mode failed: %1"_s.arg(
            core::describeException(failure).type));
    }
    // Once the section is gone, a failure is only logged; nothing is shown or rebuilt.
    if (!alive)
        co_return;
    if (failure)
        port.showSnackBar(texts::changeFailed.toString() +
                          computers.formatRemoteDevBackendError(failure));
    rebuildSection();
}

QCoro::Task<> RemoteDevelopmentSection::openOverview()
{
    const QString language = core::AppLocalizations::current().localeName();
    // The overview address is built for the current locale's name.
    const QString url = m_services.settings.overviewUrl(language);
    const QString label =
        core::AppLocalizations::current().local_remote_development_open_overview();
    std::function<QCoro::Task<>(QString, QString)> open = m_callbacks.onOpenOverview;
    if (open)
        co_await open(url, label);
}

QCoro::Task<> RemoteDevelopmentSection::startProjectCodeServer(workspace::WorkspaceProject project)
{
    const std::shared_ptr<void> keep = m_services.keepAlive;
    const auto alive = m_lifetime.token();
    RemoteDevelopmentAgentPort &agent = m_services.agent;
    RemoteCodeServersPort &codeServers = m_services.codeServers;
    RemoteDevelopmentSectionPort &port = m_services.port;
    QList<workspace::DeveloperToolStatus> missing =
        workspace::ProjectToolRequirements::missingRemoteDevelopmentToolsForProject(m_snapshot,
                                                                                    project);
    const bool needsCodeServer = std::any_of(
        missing.cbegin(), missing.cend(),
        [](const workspace::DeveloperToolStatus &tool) { return tool.executable == kCodeServer; });
    // The CLI brings its own code-server when it can run one.
    if (needsCodeServer && co_await codeServers.isCodeServerInstalled()) {
        // code-server is dropped from the missing list when the CLI can run it, so only other
        // missing tools block the start.
        missing.removeIf([](const workspace::DeveloperToolStatus &tool) {
            return tool.executable == kCodeServer;
        });
    }
    // Checked after the await, so a destroyed section shows no prompt and starts nothing.
    if (!alive)
        co_return;
    // Any remaining missing tool shows the project's prompt and ends the operation without
    // starting anything.
    if (!missing.isEmpty()) {
        std::function<QCoro::Task<>(workspace::WorkspaceProject,
                                    QList<workspace::DeveloperToolStatus>)>
            show = m_callbacks.onShowProjectMissingTools;
        if (show)
            co_await show(project, missing);
        co_return;
    }
    // Captures the service port by reference; keep holds the object behind it while this task
    // runs.
    std::function<QCoro::Task<>()> start = [&codeServers, project] {
        return codeServers.startLocal(project.id, project.slug);
    };
    const bool started = co_await changeCodeServer(start, CodeServerChange::start, port, alive);
    if (!alive || !started)
        co_return;
    // After a successful start, the agent receives the current snapshot again.
    agent.updateLocalSnapshot(m_snapshot);
    rebuildSection();
}

QCoro::Task<> RemoteDevelopmentSection::stopProjectCodeServer(workspace::WorkspaceProject project)
{
    const std::shared_ptr<void> keep = m_services.keepAlive;
    const auto alive = m_lifetime.token();
    RemoteCodeServersPort &codeServers = m_services.codeServers;
    std::function<QCoro::Task<>()> stop = [&codeServers, project] {
        return codeServers.stopLocal(project.id, project.slug);
    };
    // The result is ignored: the section rebuilds whether the stop succeeded or not.
    co_await changeCodeServer(stop, CodeServerChange::stop, m_services.port, alive);
    if (alive)
        rebuildSection();
}

QCoro::Task<> RemoteDevelopmentSection::openProjectCodeServer(workspace::WorkspaceProject project)
{
    const std::optional<remote::CodeServerInstance> instance = instanceFor(project.slug);
    // No instance, or an address that is blank after trimming, opens nothing.
    const QString url = instance ? instance->url.trimmed() : QString();
    std::function<QCoro::Task<>(QString, QString)> open = m_callbacks.onOpenUrl;
    if (url.isEmpty() || !open)
        co_return;
    const QString label = project.name;
    co_await open(url, label);
}

void RemoteDevelopmentSection::createProject()
{
    // Does nothing when no create-project callback was provided.
    if (m_callbacks.onCreateProject)
        m_callbacks.onCreateProject();
}

} // namespace quorrel::main_window
