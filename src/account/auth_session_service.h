#pragma once

#include "account_models.h"
#include "backend_client.h"
#include "project_clone_repositories.h"

#include "core/async/lifetime_guard.h"
#include "core/async/shared_task.h"
#include "core/change_notifier.h"
#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorrel::core {
class Clock;
class CredentialStore;
class HttpClient;
class PreferencesStore;
class UrlOpener;
class WorkspaceContextService;
} // namespace quorrel::core

namespace quorrel::account {

// Where a session came from, which decides whether the program refreshes it.
enum class SessionType {
    Oidc,     // tokens of the identity provider, refreshed with the refresh token
    Platform, // issued by the backend itself (workspace bootstrap); never refreshed here
};

// The signed-in session: tokens, user, organisations, the selected organisation and its
// projects. Screens listen to changed() and read the state directly. Tokens are kept in the
// credential store only; tokens an earlier version left in the preferences are moved there on
// restore. The selection is not kept across starts.
//
//     co_await session.restoreSession();            // start-up
//     if (!session.isSignedIn()) co_await session.startSignIn();
//     co_await session.selectOrganization(id);      // reloads that organisation's projects
//
// Token refresh is single-flight: every request that finds the bearer within 300 s of its
// expiry waits for the same refresh. A project list that arrives for an organisation that is
// no longer selected is dropped. All collaborators must outlive the service.
class AuthSessionService final : public core::ChangeNotifier, private AccessTokenProvider
{
    Q_OBJECT
public:
    // Names of the stored session.
    static constexpr auto accessTokenKey = "platform_access_token";
    static constexpr auto refreshTokenKey = "platform_refresh_token";
    static constexpr auto idTokenKey = "platform_oidc_id_token";
    // In the preferences: "oidc" or "platform"; not a secret.
    static constexpr auto sessionTypeKey = "platform_session_type";

    AuthSessionService(core::HttpClient &http, core::CredentialStore &credentials,
                       core::PreferencesStore &preferences, core::Clock &clock,
                       core::UrlOpener &urlOpener, QObject *parent = nullptr);
    ~AuthSessionService() override;

    // State.
    bool isRestored() const { return m_isRestored; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &accessToken() const { return m_accessToken; }
    bool hasRefreshToken() const;
    const std::optional<AuthenticatedUser> &user() const { return m_user; }
    // Signed in: a bearer and a user.
    bool isSignedIn() const { return m_accessToken.has_value() && m_user.has_value(); }
    const QList<UserOrganization> &organizations() const { return m_organizations; }
    const QList<UserProject> &projects() const { return m_projects; }
    const std::optional<QString> &selectedOrganizationId() const
    {
        return m_selectedOrganizationId;
    }
    std::optional<UserOrganization> selectedOrganization() const;

    // The backend base address: the workspace context's when configured, else the built-in one.
    QString backendUrl() const;
    // Takes the address the workspace context resolves for the built-in one.
    QCoro::Task<> configureWorkspaceBackendUrl(core::WorkspaceContextService &context);
    // "" for a blank path; absolute http(s)/file addresses unchanged; else joined to the base.
    QString resolveBackendMediaUrl(const std::optional<QString> &path) const;
    // The backend calls, for services that make calls of their own (computer registration,
    // heartbeat, remote development).
    BackendClient &backend() { return *m_backend; }

    // Start-up: takes the stored tokens and reloads the account. The stored tokens go only when
    // the backend refuses the session (401 or 403 after a refresh attempt, or a refused refresh
    // token) or the stored bearer is blank; after a passing failure (no answer, a time-out, a
    // 5xx) the session stays signed out for this run and the next start tries again.
    // isRestored() is true afterwards.
    QCoro::Task<> restoreSession();
    // Workspace mode: trades the bootstrap token for a platform session. False (nothing
    // changed) when the backend refuses it.
    QCoro::Task<bool> restoreWorkspaceBootstrapSession(QString bootstrapToken, QString deviceId);
    QCoro::Task<bool> selectOrganizationForWorkspacePlatformId(QString workspaceId);

    // The browser sign-in (OidcBrowserSignIn). True when signed in with the account loaded;
    // else false with errorMessage() set. Never throws.
    QCoro::Task<bool> startSignIn();
    // Takes the token reply of a sign-in, a refresh or the workspace exchange: the id token (or
    // else the access token) becomes the bearer; a reply without a refresh token keeps the old
    // one. Throws BackendRequestException "OIDC-Tokenantwort ohne JWT." when the reply holds
    // neither token; nothing changes then. The session type is worked out from the tokens when
    // none is given.
    QCoro::Task<> storeTokens(core::Json tokenResponse,
                              std::optional<SessionType> sessionType = std::nullopt);

    // Reloads user, organisations and the selected organisation's projects. Throws; what was
    // loaded before the failure stays (a user from "/auth/me" stands when the organisations
    // fail).
    QCoro::Task<> refreshSession();
    // Selects and loads the organisation's projects; nothing when it is already selected.
    // A failed load notifies and throws; the id stays selected, the old projects stay.
    QCoro::Task<> selectOrganization(QString organizationId);
    QCoro::Task<> refreshOrganizations();
    // True when the caller should rebuild: the list changed, or the reload failed (then
    // errorMessage() says why). Never throws.
    QCoro::Task<bool> refreshProjectsForSelectedOrganization();

    // Forgets the session and its stored tokens, then, when asked, opens the identity
    // provider's end-session address (hint: the stored id token only). Requests, refreshes and
    // reloads that started before it store nothing afterwards; those still running fail.
    QCoro::Task<> logout(bool openBrowser = true);

    // Calls of the backend that other layers make through the session.
    QCoro::Task<ProjectCloneRepositoriesPayload> fetchProjectCloneRepositories(QString projectId);
    QCoro::Task<> reportProjectSetupTools(QString projectId, bool ready,
                                          QList<ProjectSetupToolReport> tools);
    QCoro::Task<QString> establishRemoteDevelopmentBrowserSession(QString returnUrl);
    QCoro::Task<DeveloperComputerRegistration> registerDeveloperComputer(QString deviceId,
                                                                         QString displayName,
                                                                         QString organizationId,
                                                                         QString appVersion);
    QCoro::Task<> updateDeveloperComputer(QString computerId, bool remoteDevEnabled);

    // Token payload readers (no signature check: they only steer refresh decisions).
    static bool jwtHasPlatformSession(const QString &token);
    static std::optional<QDateTime> jwtExp(const QString &token);

private:
    // AccessTokenProvider
    QCoro::Task<std::optional<QString>> validAccessToken() override;
    bool canRefreshAfterUnauthorized() const override;
    QCoro::Task<std::optional<QString>> refreshedAccessToken() override;

    bool shouldRefreshJwt(const QString &token) const;
    bool isPlatformSession() const;
    QCoro::Task<> refreshTokenIfNeeded(bool force = false);
    QCoro::Task<> performTokenRefresh();
    // The projects of the organisation, or none when it stopped being selected meanwhile.
    QCoro::Task<std::optional<QList<UserProject>>> loadProjects(QString organizationId);
    // Takes the selected organisation's projects, then tells the listeners, also when loading
    // failed; the failure is thrown after that.
    QCoro::Task<> loadSelectedProjectsThenNotify();
    // A stored token: the credential store, else a value an earlier version left in the
    // preferences, which then moves to the credential store.
    QCoro::Task<std::optional<QString>> readStoredToken(QString name);
    QCoro::Task<> forgetStoredSession();
    // The session in memory only; the stored tokens stay.
    void forgetSessionInMemory();
    // Whether the session a step started in is still the current one.
    bool isCurrent(quint64 generation) const { return generation == m_sessionGeneration; }
    QCoro::Task<std::optional<QUrl>> endSessionUrl();

    core::CredentialStore &m_credentials;
    core::PreferencesStore &m_preferences;
    core::Clock &m_clock;
    core::UrlOpener &m_urlOpener;
    core::HttpClient &m_http;
    std::unique_ptr<BackendClient> m_backend;

    mutable std::optional<QString> m_compiledBackendUrl;
    std::optional<QString> m_backendUrlOverride;
    bool m_isRestored = false;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::optional<AuthenticatedUser> m_user;
    QList<UserOrganization> m_organizations;
    QList<UserProject> m_projects;
    std::optional<QString> m_selectedOrganizationId;
    core::SharedTask<void> m_refreshInFlight;
    // Counts sign-outs, so a reload that outlived its session is dropped.
    quint64 m_sessionGeneration = 0;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::account
