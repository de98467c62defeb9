#pragma once

#include "account_models.h"

#include "core/async/lifetime_guard.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class ClockTimer;
class CredentialStore;
class PlatformInfo;
class PlatformPaths;
class PreferencesStore;
} // namespace quorrel::core

namespace quorrel::account {

class AuthSessionService;
class BackendClient;

// This computer's record at the backend: registration per organisation, the stored
// registration, the 30-second heartbeat and the remote-development flag.
//
//     co_await computers.announceSignedIn(organizationId);  // register, beat once, keep beating
//     co_await computers.markRemoteDevEnabled(true, std::nullopt, registration);
//     computers.stopPeriodicHeartbeat();                    // the main window closes
//
// One timer runs at a time: the presence heartbeat (no flag) or the remote-development
// heartbeat ("remoteDevEnabled" true). The presence heartbeat never replaces a running
// remote-development heartbeat. Each timer keeps sending the registration it was started with.
//
// The agent token lives in the credential store, never in the preferences; a token an earlier
// version left in the preferences moves to the credential store when it is read. Neither the
// agent token nor a bearer appears in a log line or an error text.
//
// The collaborators must outlive the service; heartbeats still in flight when it is destroyed
// end on their own.
class DeveloperComputerService final
{
public:
    static constexpr std::chrono::seconds heartbeatInterval{30};

    // Names of the stored registration.
    static constexpr auto computerIdKey = "developer_computer_id";
    static constexpr auto agentTokenKey = "developer_computer_agent_token"; // credential store
    static constexpr auto randomHostnameKey = "developer_computer_random_hostname";
    static constexpr auto publicHostnameKey = "developer_computer_public_hostname";
    static constexpr auto overviewUrlKey = "developer_computer_overview_url";
    static constexpr auto deviceIdKey = "developer_computer_stable_device_id";

    // `selectedOrganizationId` gives the session's selected organisation (none when there is
    // none); `backend` makes the computer calls with the session's bearer.
    DeveloperComputerService(BackendClient &backend,
                             std::function<std::optional<QString>()> selectedOrganizationId,
                             core::PreferencesStore &preferences,
                             core::CredentialStore &credentials, core::Clock &clock,
                             const core::PlatformInfo &platform, const core::PlatformPaths &paths);
    // The same, with the session's backend calls and selection.
    DeveloperComputerService(AuthSessionService &session, core::PreferencesStore &preferences,
                             core::CredentialStore &credentials, core::Clock &clock,
                             const core::PlatformInfo &platform, const core::PlatformPaths &paths);
    ~DeveloperComputerService();
    DeveloperComputerService(const DeveloperComputerService &) = delete;
    DeveloperComputerService &operator=(const DeveloperComputerService &) = delete;

    // The stable id of this computer: a random version-4 UUID followed by "-local-client",
    // made once and kept in the preferences.
    QCoro::Task<QString> deviceId();

    // Registers this computer for the organisation (blank: the selected one; none known:
    // core::StateError "Keine Organisation ausgewählt.") under the display name (blank: the
    // host name), stores the registration and returns it. Backend failures are thrown, and so is
    // a credential store that cannot take the agent token.
    QCoro::Task<DeveloperComputerRegistration>
    ensureRegistered(QString organizationId, std::optional<QString> displayName = std::nullopt);
    // The stored registration; none when its id or agent token is empty. Throws core::Error
    // when the credential store cannot be read.
    QCoro::Task<std::optional<DeveloperComputerRegistration>> loadRegistration();

    // Registers, sends one heartbeat and starts the presence heartbeat. A failed registration
    // is thrown and starts nothing; so is the service's end while it waited, so a caller that
    // returns normally knows the service is still there.
    QCoro::Task<> announceSignedIn(QString organizationId);

    // One heartbeat; "remoteDevEnabled" is sent only when given. Never throws: a failure is
    // logged.
    QCoro::Task<> reportHeartbeat(DeveloperComputerRegistration registration,
                                  std::optional<bool> remoteDevEnabled = std::nullopt);

    // No change while the remote-development heartbeat runs; else (re)starts the presence one.
    void startPresenceHeartbeat(const DeveloperComputerRegistration &registration);
    // Replaces any running heartbeat by the remote-development one.
    void startPeriodicHeartbeat(const DeveloperComputerRegistration &registration);
    void stopPeriodicHeartbeat();
    bool isHeartbeatRunning() const;
    // True while the running heartbeat is the presence heartbeat.
    bool isPresenceHeartbeat() const { return m_presenceHeartbeat; }

    // Switches the backend's remote-development flag. A computer the backend no longer knows
    // (404, or "Computer nicht gefunden") is registered again once when an organisation is known
    // (given or selected). Then starts (enabled) or stops the heartbeat and sends one heartbeat
    // with the flag. Other failures are thrown.
    QCoro::Task<> markRemoteDevEnabled(bool enabled, std::optional<QString> organizationId,
                                       DeveloperComputerRegistration registration);

    // The user text for a failed remote-development backend step.
    static QString formatRemoteDevBackendError(std::exception_ptr error);
    // True for a backend failure that says the computer is unknown.
    static bool isComputerNotFound(std::exception_ptr error);

    // The per-user configuration folder of the platform tools: "olmuth" in the roaming
    // application data folder; empty when that folder is unknown.
    QString configDirectory() const;

private:
    QString resolveOrganizationId(const std::optional<QString> &organizationId) const;
    QCoro::Task<std::optional<QString>> readAgentToken();
    QCoro::Task<> storeRegistration(DeveloperComputerRegistration registration);
    void startTimer(const DeveloperComputerRegistration &registration,
                    std::optional<bool> remoteDevEnabled);

    BackendClient &m_backend;
    std::function<std::optional<QString>()> m_selectedOrganizationId;
    core::PreferencesStore &m_preferences;
    core::CredentialStore &m_credentials;
    core::Clock &m_clock;
    const core::PlatformInfo &m_platform;
    const core::PlatformPaths &m_paths;
    std::unique_ptr<core::ClockTimer> m_heartbeatTimer;
    bool m_presenceHeartbeat = false;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::account
