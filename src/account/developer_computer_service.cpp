/*
 * Registers this computer with the platform backend and keeps it announced. A device id is made
 * once and kept in the preferences. ensureRegistered() sends it with the organisation and a
 * display name. storeRegistration() puts the agent token in the credential store and the
 * computer's ids and addresses in the preferences, where loadRegistration() reads them back.
 * announceSignedIn() chains registration, one heartbeat and a presence timer, while
 * markRemoteDevEnabled() switches to or stops the periodic remote-development heartbeat and
 * registers anew when the backend no longer knows the computer. Most awaiting methods take a
 * lifetime token first and stop once the service is gone.
 */
#include "developer_computer_service.h"

#include "auth_session_service.h"
#include "backend_client.h"

#include "core/app_version_info.h"
#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/preferences_store.h"

#include <QDir>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

constexpr QLatin1StringView kPlatformFolderName{"olmuth"};

// Turns a key name given as a C string into the QString the preference and credential stores take.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// A version-4 UUID (RFC 4122) from 16 secure random bytes, in lower case, with the suffix that
// marks a desktop client.
QString createStableDeviceId()
{
    quint8 bytes[16];
    QRandomGenerator::system()->generate(std::begin(bytes), std::end(bytes));
    // Byte 6's high nibble becomes 4 (the version) and byte 8's top two bits become 10 (the RFC
    // 4122 variant); the other 122 bits stay random.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
    // The 32 hex digits are grouped 8-4-4-4-12 with hyphens, and the suffix follows the last
    // group.
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12)) +
           "-local-client"_L1;
}

// An absent value and a blank one both become the empty string, which callers test as "not set".
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

} // namespace

DeveloperComputerService::DeveloperComputerService(
    BackendClient &backend, std::function<std::optional<QString>()> selectedOrganizationId,
    core::PreferencesStore &preferences, core::CredentialStore &credentials, core::Clock &clock,
    const core::PlatformInfo &platform, const core::PlatformPaths &paths)
    : m_backend(backend)
    , m_selectedOrganizationId(std::move(selectedOrganizationId))
    , m_preferences(preferences)
    , m_credentials(credentials)
    , m_clock(clock)
    , m_platform(platform)
    , m_paths(paths)
{}

// The organisation callback captures the session by reference, so the session must outlive this
// service.
DeveloperComputerService::DeveloperComputerService(AuthSessionService &session,
                                                   core::PreferencesStore &preferences,
                                                   core::CredentialStore &credentials,
                                                   core::Clock &clock,
                                                   const core::PlatformInfo &platform,
                                                   const core::PlatformPaths &paths)
    : DeveloperComputerService(
          session.backend(), [&session] { return session.selectedOrganizationId(); }, preferences,
          credentials, clock, platform, paths)
{}

DeveloperComputerService::~DeveloperComputerService() = default;

QCoro::Task<QString> DeveloperComputerService::deviceId()
{
    // Owes nothing of the service after its wait: the id is a local.
    const QString stored = trimmedOrEmpty(m_preferences.string(key(deviceIdKey)));
    // A blank stored id counts as none and is replaced by a new one.
    if (!stored.isEmpty())
        co_return stored;
    const QString created = createStableDeviceId();
    try {
        co_await m_preferences.setString(key(deviceIdKey), created);
    } catch (const core::Error &error) {
        // The id is in memory for this run; the next start makes another one.
        core::KxLogger::warning(
            u"[DeveloperComputer] could not store the device id: %1"_s.arg(error.message()));
    }
    co_return created;
}

QString
DeveloperComputerService::resolveOrganizationId(const std::optional<QString> &organizationId) const
{
    // An explicit non-blank organisation wins; otherwise the selected one is used. With no
    // callback or no selection the result is empty. E.g. " " with selection "org-1" gives "org-1".
    const QString given = trimmedOrEmpty(organizationId);
    if (!given.isEmpty())
        return given;
    return trimmedOrEmpty(m_selectedOrganizationId ? m_selectedOrganizationId() : std::nullopt);
}

QCoro::Task<DeveloperComputerRegistration>
DeveloperComputerService::ensureRegistered(QString organizationId,
                                           std::optional<QString> displayName)
{
    const QString organization = resolveOrganizationId(organizationId);
    // Checked before any wait, so nothing is sent or stored without an organisation.
    if (organization.isEmpty())
        throw core::StateError(u"Keine Organisation ausgewählt."_s);
    const auto alive = m_lifetime.token();
    QString name = trimmedOrEmpty(displayName);
    // A blank display name falls back to the computer's host name.
    if (name.isEmpty())
        name = m_platform.hostName();
    const QString device = co_await deviceId();
    // After each wait the service must still exist; throwIfGone() ends the call before members are
    // used again.
    alive.throwIfGone();
    const DeveloperComputerRegistration registration = co_await m_backend.registerDeveloperComputer(
        device, name, organization, core::AppVersionInfo::versionLabel());
    alive.throwIfGone();
    // The registration is stored before it is returned, so loadRegistration() can find it on a
    // later start.
    co_await storeRegistration(registration);
    co_return registration;
}

QCoro::Task<>
DeveloperComputerService::storeRegistration(DeveloperComputerRegistration registration)
{
    const auto alive = m_lifetime.token();
    // The token goes to the credential store first; if that write throws, the plain-text copy
    // below is not removed, so a failed write leaves any older copy in place.
    co_await m_credentials.write(key(agentTokenKey), registration.agentToken);
    // Once the service is gone the remaining keys are left as they were and the call ends quietly,
    // without throwing.
    if (!alive)
        co_return;
    // A copy an earlier version kept in plain text must not outlive the new token.
    co_await m_preferences.remove(key(agentTokenKey));
    if (!alive)
        co_return;
    co_await m_preferences.setString(key(computerIdKey), registration.id);
    if (!alive)
        co_return;
    co_await m_preferences.setString(key(randomHostnameKey), registration.randomHostname);
    if (!alive)
        co_return;
    co_await m_preferences.setString(key(publicHostnameKey), registration.publicHostname);
    if (!alive)
        co_return;
    co_await m_preferences.setString(key(overviewUrlKey), registration.overviewUrl);
}

QCoro::Task<std::optional<QString>> DeveloperComputerService::readAgentToken()
{
    const auto alive = m_lifetime.token();
    // The preferences are looked at only when the credential store holds no token.
    const std::optional<QString> stored = co_await m_credentials.read(key(agentTokenKey));
    if (stored || !alive)
        co_return stored;
    const std::optional<QString> legacy = m_preferences.string(key(agentTokenKey));
    if (!legacy)
        co_return std::nullopt;
    // A token found only in the preferences is moved: written to the credential store, then
    // removed from the preferences. A failing write throws and leaves the old copy.
    co_await m_credentials.write(key(agentTokenKey), *legacy);
    // The token is still returned when the service goes away mid-move; the plain copy then stays
    // for a later read to move.
    if (!alive)
        co_return legacy;
    co_await m_preferences.remove(key(agentTokenKey));
    co_return legacy;
}

QCoro::Task<std::optional<DeveloperComputerRegistration>>
DeveloperComputerService::loadRegistration()
{
    const auto alive = m_lifetime.token();
    const QString id = trimmedOrEmpty(m_preferences.string(key(computerIdKey)));
    const QString token = trimmedOrEmpty(co_await readAgentToken());
    // A registration needs both a non-blank computer id and a non-blank agent token; either
    // missing gives none.
    if (!alive || id.isEmpty() || token.isEmpty())
        co_return std::nullopt;
    DeveloperComputerRegistration registration;
    registration.id = id;
    registration.agentToken = token;
    registration.publicHostname = m_preferences.string(key(publicHostnameKey)).value_or(QString());
    registration.overviewUrl = m_preferences.string(key(overviewUrlKey)).value_or(QString());
    // With no stored overview address, one is derived from the public host name.
    if (registration.overviewUrl.isEmpty())
        registration.overviewUrl =
            DeveloperComputerRegistration::overviewUrlFor(registration.publicHostname);
    registration.randomHostname = m_preferences.string(key(randomHostnameKey)).value_or(QString());
    co_return registration;
}

QCoro::Task<> DeveloperComputerService::announceSignedIn(QString organizationId)
{
    const auto alive = m_lifetime.token();
    // Registration, one immediate heartbeat, then the repeating presence timer, in that order; a
    // registration failure ends the call before any heartbeat.
    const DeveloperComputerRegistration registration = co_await ensureRegistered(organizationId);
    alive.throwIfGone();
    co_await reportHeartbeat(registration);
    alive.throwIfGone();
    startPresenceHeartbeat(registration);
}

QCoro::Task<> DeveloperComputerService::reportHeartbeat(DeveloperComputerRegistration registration,
                                                        std::optional<bool> remoteDevEnabled)
{
    // Nothing of the service is touched after the call: a tick's heartbeat may outlive it.
    const auto alive = m_lifetime.token();
    // Failures are logged, never thrown, so a timer tick or announceSignedIn() goes on after a
    // failed heartbeat.
    try {
        co_await m_backend.sendComputerHeartbeat(registration.id, registration.agentToken,
                                                 core::AppVersionInfo::versionLabel(),
                                                 remoteDevEnabled);
    } catch (...) {
        // A heartbeat cut off because the program is ending is no failure.
        if (alive)
            core::KxLogger::error(u"[DeveloperComputer] heartbeat failed"_s,
                                  std::current_exception());
        else
            core::KxLogger::info(u"[DeveloperComputer] heartbeat ended with the service"_s);
    }
}

void DeveloperComputerService::startTimer(const DeveloperComputerRegistration &registration,
                                          std::optional<bool> remoteDevEnabled)
{
    m_heartbeatTimer.reset();
    // The callback keeps its own copy of the registration and the flag; each tick detaches its
    // heartbeat rather than awaiting it.
    m_heartbeatTimer = m_clock.schedule(
        heartbeatInterval,
        [this, registration, remoteDevEnabled] {
            core::detach(reportHeartbeat(registration, remoteDevEnabled));
        },
        core::Clock::Repeat::Periodic);
}

void DeveloperComputerService::startPresenceHeartbeat(
    const DeveloperComputerRegistration &registration)
{
    // A running periodic remote-development heartbeat is not replaced by a presence one, while a
    // running presence timer is restarted with the new registration.
    if (isHeartbeatRunning() && !m_presenceHeartbeat)
        return;
    m_presenceHeartbeat = true;
    startTimer(registration, std::nullopt);
}

void DeveloperComputerService::startPeriodicHeartbeat(
    const DeveloperComputerRegistration &registration)
{
    // The periodic timer reports remoteDevEnabled as true on each tick and replaces whatever timer
    // ran before.
    m_presenceHeartbeat = false;
    startTimer(registration, true);
}

void DeveloperComputerService::stopPeriodicHeartbeat()
{
    m_heartbeatTimer.reset();
    m_presenceHeartbeat = false;
}

bool DeveloperComputerService::isHeartbeatRunning() const
{
    // A timer handle that exists but is no longer active counts as stopped.
    return m_heartbeatTimer && m_heartbeatTimer->isActive();
}

QCoro::Task<>
DeveloperComputerService::markRemoteDevEnabled(bool enabled, std::optional<QString> organizationId,
                                               DeveloperComputerRegistration registration)
{
    const auto alive = m_lifetime.token();
    const QString organization = resolveOrganizationId(organizationId);
    DeveloperComputerRegistration current = registration;
    bool stale = false;
    try {
        co_await m_backend.updateDeveloperComputer(current.id, enabled);
    } catch (const BackendRequestException &) {
        // Only a not-found failure with a known organisation is recovered; any other backend
        // error, and every other exception type, reaches the caller.
        if (!isComputerNotFound(std::current_exception()) || organization.isEmpty())
            throw;
        core::KxLogger::dropped(u"[DeveloperComputer] the backend no longer knows this computer"_s);
        stale = true;
    }
    if (!alive)
        co_return;
    if (stale) {
        // Registers afresh under the host name and retries the update once; a failure of the retry
        // is not caught.
        current = co_await ensureRegistered(organization, m_platform.hostName());
        if (!alive)
            co_return;
        co_await m_backend.updateDeveloperComputer(current.id, enabled);
        if (!alive)
            co_return;
    }
    // Enabling starts the periodic heartbeat and disabling stops any timer; either way one
    // heartbeat then reports the new state.
    if (enabled)
        startPeriodicHeartbeat(current);
    else
        stopPeriodicHeartbeat();
    co_await reportHeartbeat(current, enabled);
}

bool DeveloperComputerService::isComputerNotFound(std::exception_ptr error)
{
    try {
        // A null pointer is not rethrown and gives false.
        if (error)
            std::rethrow_exception(error);
    } catch (const BackendRequestException &backendError) {
        // Either counts: status 404 with any text, or any status (or none) with a message
        // containing that phrase.
        return backendError.statusCode() == 404 ||
               backendError.message().contains("Computer nicht gefunden"_L1);
    } catch (...) {
        // Only asked what the failure is; the caller still holds it and deals with it.
    }
    return false;
}

QString DeveloperComputerService::formatRemoteDevBackendError(std::exception_ptr error)
{
    if (isComputerNotFound(error))
        return u"Die lokale Computer-Registrierung ist veraltet. Bitte Remote-Entwicklung erneut "
               "einrichten."_s;
    return core::describeException(error).message;
}

QString DeveloperComputerService::configDirectory() const
{
    // A blank roaming folder gives an empty path rather than a path relative to the working
    // directory.
    QString root = m_paths.roamingAppDataFolder().trimmed();
    if (root.isEmpty())
        return {};
    // A separator is added only when the root lacks one, so "R" and "R/" both give "R/olmuth"
    // where the separator is '/'.
    if (!root.endsWith(u'/') && !root.endsWith(u'\\'))
        root += QDir::separator();
    return root + kPlatformFolderName;
}

} // namespace quorrel::account
