/*
 * Implements every remote-development port the section takes in one object, so services() can pass
 * *this for each port. Most awaited calls go through step(), which logs the call name, may park on
 * the gate, may press the loading dialog's close button, and throws StateError for names marked as
 * failing. start, stop, restart and ensureRegistered change their fields only after their step
 * succeeds, whereas setNetworkAccess stores the new mode before its step. Tests check calls,
 * snackBars and opened afterwards to verify the order and outcome of the section's work.
 */
#pragma once

// Recording stand-ins of the remote-development services the section works with: every call in
// order, scripted failures, a cancel of the loading dialog at a chosen call, and holds that let a
// test act while a step waits.

#include "main_window/remote_development/remote_development_ports.h"
#include "main_window/remote_development/remote_development_section.h"

#include "core/async/resume.h"
#include "core/errors.h"
#include "main_window/release_gate.h"

#include <QStringList>

#include <coroutine>
#include <set>
#include <vector>

namespace quorrel::test {

class RecordingRemoteServices final : public main_window::RemoteDevelopmentAgentPort,
                                      public main_window::RemoteDevelopmentSupervisorPort,
                                      public main_window::RemoteCodeServersPort,
                                      public main_window::RemoteDevelopmentSettingsPort,
                                      public main_window::RemoteDevelopmentComputersPort,
                                      public main_window::RemoteDevelopmentSectionPort
{
public:
    // What the services do.
    bool running = false;
    bool started = false;
    bool tunnelConnected = false;
    remote::RemoteDevelopmentTunnelConnectionState tunnel =
        remote::RemoteDevelopmentTunnelConnectionState::disconnected;
    bool codeServerInstalled = true;
    QList<remote::CodeServerInstance> instances;
    remote::RemoteDevelopmentNetworkAccess access =
        remote::RemoteDevelopmentNetworkAccess::localhost;
    // Set to an empty optional to model no selected organisation.
    std::optional<QString> organizationId = QStringLiteral("org-1");
    std::optional<account::DeveloperComputerRegistration> registration;
    // An empty optional models a confirm dialog that was dismissed without an answer.
    std::optional<bool> confirmAnswer = true;
    // Switches loadContext from the local context to a workspace context.
    bool workspaceMode = false;
    // Call names ("start", "markRemoteDevEnabled:true", ...) that throw, and the one during
    // which the loading dialog's close button is pressed.
    std::set<QString> failing;
    QString cancelDuring;
    // Call names that wait for the gate.
    std::set<QString> holding;
    ReleaseGate gate;

    // What happened.
    QStringList calls;
    QStringList snackBars;
    int snapshotsHandedIn = 0;
    // Holds the close callback from the last showLoading; pressLoadingClose consumes it.
    std::function<void()> loadingClose;
    bool loadingOpen = false;

    static account::DeveloperComputerRegistration sampleRegistration()
    {
        account::DeveloperComputerRegistration value;
        value.id = QStringLiteral("computer-1");
        value.agentToken = QStringLiteral("agent-token");
        value.publicHostname = QStringLiteral("ada.gateway.test");
        value.overviewUrl = QStringLiteral("https://ada.gateway.test/");
        return value;
    }

    // Passes this object for each of the six port slots, then a context loader that goes through
    // step("context"), an empty project list, and a default final member.
    main_window::RemoteDevelopmentSectionServices services()
    {
        return main_window::RemoteDevelopmentSectionServices{
            *this,
            *this,
            *this,
            *this,
            *this,
            *this,
            [this] { return loadContext(); },
            [] { return QList<account::UserProject>(); },
            {}};
    }

    // --- agent
    bool isRunning() const override { return running; }
    bool isStarted() const override { return started; }
    void updateLocalSnapshot(const workspace::DeveloperWorkspaceSnapshot &) override
    {
        ++snapshotsHandedIn;
    }
    QCoro::Task<> startLocalRemoteDevelopment(workspace::DeveloperWorkspaceSnapshot) override
    {
        co_await step(QStringLiteral("start"));
        running = true;
        started = true;
    }
    QCoro::Task<> stopLocalRemoteDevelopment() override
    {
        co_await step(QStringLiteral("stop"));
        running = false;
        started = false;
    }
    // Restores started and running to their values from before the call, so a restart leaves a
    // stopped agent stopped; a failing step leaves both unchanged.
    QCoro::Task<> restartForNetworkAccessChange(workspace::DeveloperWorkspaceSnapshot) override
    {
        const bool wasStarted = started;
        co_await step(QStringLiteral("restart"));
        started = wasStarted;
        running = wasStarted;
    }

    // --- supervisor
    bool isTunnelConnected() const override { return tunnelConnected; }
    remote::RemoteDevelopmentTunnelConnectionState connectionState() const override
    {
        return tunnel;
    }

    // --- code-servers
    QList<remote::CodeServerInstance> listInstances() const override { return instances; }
    QCoro::Task<bool> isCodeServerInstalled() override
    {
        co_await step(QStringLiteral("codeServerAvailable"));
        co_return bool(codeServerInstalled);
    }
    // The call name includes the id and slug, for example startLocal:p1:shop-p1. failing can name
    // the full call or just startLocal through the prefix rule, while holding must name the call
    // in full.
    QCoro::Task<> startLocal(QString projectId, QString projectSlug) override
    {
        co_await step(QStringLiteral("startLocal:") + projectId + u':' + projectSlug);
    }
    QCoro::Task<> stopLocal(QString projectId, QString projectSlug) override
    {
        co_await step(QStringLiteral("stopLocal:") + projectId + u':' + projectSlug);
    }

    // --- settings
    remote::RemoteDevelopmentNetworkAccess networkAccess() const override { return access; }
    QCoro::Task<> setNetworkAccess(remote::RemoteDevelopmentNetworkAccess mode) override
    {
        // The mode is stored before the step runs, so it sticks even when the step throws.
        access = mode;
        co_await step(QStringLiteral("setNetworkAccess:") + remote::networkAccessName(mode));
    }
    QCoro::Task<> setCloudPublicHostname(std::optional<QString> hostname) override
    {
        co_await step(QStringLiteral("setCloudPublicHostname:") + hostname.value_or(QString()));
    }
    QCoro::Task<> setCloudOverviewUrl(std::optional<QString> url) override
    {
        co_await step(QStringLiteral("setCloudOverviewUrl:") + url.value_or(QString()));
    }
    QString overviewUrl(const QString &language) const override
    {
        // The language is appended as the lang query value, so each language gives its own
        // address.
        return QStringLiteral("https://overview.test/?lang=") + language;
    }
    QString serverDomainLabel() const override { return QStringLiteral("https://overview.test"); }

    // --- computers
    std::optional<QString> selectedOrganizationId() const override { return organizationId; }
    QCoro::Task<account::DeveloperComputerRegistration>
    ensureRegistered(QString organization) override
    {
        // The sample is stored only after the step succeeds, so a later loadRegistration returns
        // it, while a failed ensureRegistered leaves registration unset.
        co_await step(QStringLiteral("ensureRegistered:") + organization);
        registration = sampleRegistration();
        co_return sampleRegistration();
    }
    QCoro::Task<std::optional<account::DeveloperComputerRegistration>> loadRegistration() override
    {
        co_await step(QStringLiteral("loadRegistration"));
        co_return std::optional<account::DeveloperComputerRegistration>(registration);
    }
    QCoro::Task<> markRemoteDevEnabled(bool enabled, std::optional<QString> organization,
                                       account::DeveloperComputerRegistration value) override
    {
        // For example, enabling for org-1 with the sample registration gives
        // markRemoteDevEnabled:true:org-1:computer-1, which the failing entry
        // "markRemoteDevEnabled:true" matches through the prefix rule.
        co_await step(QStringLiteral("markRemoteDevEnabled:") +
                      (enabled ? QStringLiteral("true") : QStringLiteral("false")) + u':' +
                      organization.value_or(QString()) + u':' + value.id);
    }
    QString formatRemoteDevBackendError(std::exception_ptr error) const override
    {
        // Wraps the described message in formatted(...), so a test can tell a formatted error from
        // a raw one.
        return QStringLiteral("formatted(") + core::describeException(error).message + u')';
    }

    // --- dialogs
    void showLoading(bool enabling, std::function<void()> onClose) override
    {
        // Opening and closing the dialog are recorded without going through step(), so neither can
        // fail or be held.
        calls.append(enabling ? QStringLiteral("loading:enable")
                              : QStringLiteral("loading:disable"));
        loadingClose = std::move(onClose);
        loadingOpen = true;
    }
    void closeLoading() override
    {
        calls.append(QStringLiteral("closeLoading"));
        loadingOpen = false;
    }
    QCoro::Task<std::optional<bool>> confirmLocalNetwork() override
    {
        co_await step(QStringLiteral("confirmLocalNetwork"));
        co_return std::optional<bool>(confirmAnswer);
    }
    QCoro::Task<> showOrganizationRequired() override
    {
        co_await step(QStringLiteral("organizationRequired"));
    }
    void showSnackBar(QString message) override { snackBars.append(message); }

    // Loading the context is itself a step named context, so it can be held or failed like any
    // service call.
    QCoro::Task<core::WorkspaceContext> loadContext()
    {
        co_await step(QStringLiteral("context"));
        if (workspaceMode)
            co_return core::WorkspaceContext(core::WorkspaceRuntimeMode::workspace,
                                             QStringLiteral("ws-1"), std::nullopt, std::nullopt,
                                             std::nullopt);
        co_return core::WorkspaceContext::local();
    }

    // The user closes the loading dialog.
    void pressLoadingClose()
    {
        // exchange clears the stored callback before calling it, so a second press does nothing
        // unless showLoading has run again in between.
        if (std::function<void()> close = std::exchange(loadingClose, {}))
            close();
    }

    // The section's callbacks, recorded as calls too.
    QList<QPair<QString, QString>> opened;
    // Each callback that returns a task goes through step(), so refresh, both missing-tool prompts
    // and both openers can be held or failed; onCreateProject is only recorded.
    main_window::RemoteDevelopmentSectionCallbacks callbacks()
    {
        main_window::RemoteDevelopmentSectionCallbacks value;
        value.onRefreshSnapshot = [this] { return step(QStringLiteral("refresh")); };
        value.onCreateProject = [this] { calls.append(QStringLiteral("createProject")); };
        value.onShowPrerequisitesMissing = [this](QList<workspace::DeveloperToolStatus> tools) {
            return step(QStringLiteral("prerequisites:") + describe(tools));
        };
        value.onShowProjectMissingTools = [this](workspace::WorkspaceProject project,
                                                 QList<workspace::DeveloperToolStatus> tools) {
            return step(QStringLiteral("projectMissingTools:") + project.id + u':' +
                        describe(tools));
        };
        value.onOpenUrl = [this](QString url, QString label) {
            opened.append({QStringLiteral("url"), url + u'|' + label});
            return step(QStringLiteral("openUrl"));
        };
        value.onOpenOverview = [this](QString url, QString label) {
            opened.append({QStringLiteral("overview"), url + u'|' + label});
            return step(QStringLiteral("openOverview"));
        };
        return value;
    }

    // Each tool becomes executable/name/versionLabel, joined with commas; a tool named code with
    // no version gives code/code/.
    static QString describe(const QList<workspace::DeveloperToolStatus> &tools)
    {
        QStringList parts;
        for (const workspace::DeveloperToolStatus &tool : tools)
            parts.append(tool.executable + u'/' + tool.name + u'/' + tool.versionLabel);
        return parts.join(u',');
    }

private:
    // The order matters: the call is logged, then held, then the cancel fires, and only then may
    // the step throw. A test that both cancels and fails one call therefore sees the close
    // callback run before the error.
    QCoro::Task<> step(QString name)
    {
        calls.append(name);
        if (holding.count(name) > 0) {
            ReleaseGate::Awaiter waited = gate.wait();
            co_await waited;
        }
        if (name == cancelDuring)
            pressLoadingClose();
        // An entry matches the exact name or any name that continues it after a colon; failing
        // "start" does not match startLocal:..., because that would need the prefix "start:".
        for (const QString &failure : failing) {
            if (name == failure || name.startsWith(failure + u':'))
                throw core::StateError(name + QStringLiteral(" failed"));
        }
    }
};

} // namespace quorrel::test
