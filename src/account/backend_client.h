#pragma once

#include "account_models.h"
#include "project_clone_repositories.h"

#include "core/async/lifetime_guard.h"
#include "core/errors.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorrel::core {
class HttpClient;
struct HttpResponse;
} // namespace quorrel::core

namespace quorrel::account {

struct OidcClientConfig;

// A failed backend call: the backend's error status, or a reply of the wrong shape found here
// (then without a status). Its text is the message, which callers show to the user.
class BackendRequestException : public core::Error
{
public:
    explicit BackendRequestException(QString message, std::optional<int> statusCode = std::nullopt);
    const std::optional<int> &statusCode() const noexcept { return m_statusCode; }
    QString typeName() const override { return QStringLiteral("BackendRequestException"); }

private:
    std::optional<int> m_statusCode;
};

// "Die Verbindung zum Backend unter <address> konnte nicht hergestellt werden.": the user text
// for a backend that gave no usable answer (unreachable, timed out, not JSON).
QString backendConnectionFailureText(const QString &backendUrl);

// The decoded JSON of a reply, or none for an empty body. The body is decoded by the charset
// of its Content-Type (UTF-8 when none is named) and parsed before the status is looked at.
// A status outside 200..299 throws BackendRequestException with the reply's "message" (a text,
// or the first element of a list), else "Backend request failed with status <n>.". Throws
// core::FormatError for bytes or JSON that do not parse; that text never quotes the body.
// Each of `secrets` (what the request carried) is masked wherever a message would repeat it.
std::optional<core::Json> decodeResponse(const core::HttpResponse &response,
                                         const QStringList &secrets = {});
// decodeResponse() for calls that expect an object: anything else, an empty body included,
// throws BackendRequestException "Unexpected backend response." without a status.
core::Json decodeObjectResponse(const core::HttpResponse &response,
                                const QStringList &secrets = {});

// What the client needs from the signed-in session to authorise a request. The session
// implements it; its refresh is single-flight, so overlapping requests share one refresh.
class AccessTokenProvider
{
public:
    virtual ~AccessTokenProvider() = default;
    // The bearer for the next request, after waiting for a refresh when the token is due (or
    // one is running). None when signed out. Throws when the refresh fails, e.g.
    // BackendRequestException "Die Authentik-Session ist abgelaufen.".
    virtual QCoro::Task<std::optional<QString>> validAccessToken() = 0;
    // True when a 401 may be answered by one forced refresh: a non-blank refresh token is held.
    virtual bool canRefreshAfterUnauthorized() const = 0;
    // Forces a refresh and gives the bearer held afterwards.
    virtual QCoro::Task<std::optional<QString>> refreshedAccessToken() = 0;
};

// A tool state of a project as the main window reports it.
struct ProjectSetupToolReport
{
    QString id;
    QString name;
    QString status;
};

// The platform backend's calls on behalf of the signed-in user. Paths are appended to the base
// address as text; every id placed in a path is percent-encoded as one path segment. Calls
// with a bearer go through one sender: wait for a due token refresh, send, and on a 401 with a
// refresh token held, refresh by force and send once more (that answer stands); the GitLab token
// call is the exception and is sent once.
//
// Every call has a time limit; passing it throws core::TimeoutError (a core::NetworkError, so
// callers treat it as an unreachable backend). A reply over maxReplyBytes fails the same way.
// A call that carries a secret (the bearer, a refresh, bootstrap or agent token) follows
// redirects only to the same scheme, host and port. No call logs anything but the failure that
// fetchGitlabPublicConfig() drops, and no token, code or verifier appears in a log or an error
// text. Failures: BackendRequestException (error status or a reply of the wrong shape),
// core::FormatError (a body that is not JSON or a value of the wrong kind), core::NetworkError
// (no answer).
//
// The HTTP client and the token provider must outlive the client.
class BackendClient final
{
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{std::chrono::seconds(60)};
    // Far above any real reply; only a broken or hostile server sends more.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    BackendClient(core::HttpClient &http, AccessTokenProvider &tokens,
                  std::function<QString()> baseUrl,
                  std::chrono::milliseconds timeLimit = defaultTimeLimit);
    BackendClient(const BackendClient &) = delete;
    BackendClient &operator=(const BackendClient &) = delete;

    QString baseUrl() const { return m_baseUrl(); }
    // The base address with the path appended as text.
    QUrl urlFor(const QString &path) const;
    // An id as one percent-encoded path segment ("a/b" → "a%2Fb").
    static QString pathSegment(const QString &id);

    // Sign-in and tokens; no bearer, no refresh and resend.
    // GET "/auth/oidc/config?native=1".
    QCoro::Task<OidcClientConfig> fetchOidcConfig();
    // The authorisation code is exchanged by OidcBrowserSignIn, which holds code and verifier.
    // POST the form grant_type=refresh_token: the token reply object.
    QCoro::Task<core::Json> refreshTokens(OidcClientConfig config, QString refreshToken);
    // POST "/auth/workspace-bootstrap/exchange": the token object for a 2xx reply that holds
    // an object; none for another status or a reply that is no object. Throws for a 2xx body
    // that is not JSON and when the backend gives no answer.
    QCoro::Task<std::optional<core::Json>> exchangeWorkspaceBootstrap(QString bootstrapToken,
                                                                      QString deviceId);

    // GitLab, for the Git set-up.
    // GET "/auth/gitlab/config" without a bearer: the object of a 2xx answer. None for any other
    // status, an answer that is no JSON object and no answer at all (the failure is logged), so
    // the caller falls back to the build setting. Never throws.
    QCoro::Task<std::optional<core::Json>> fetchGitlabPublicConfig();
    // POST "/my/gitlab-tokens/ensure-native-app" with the bearer and {"hostname", "hasLocalToken"},
    // sent once: no refresh and resend on a 401, so the backend never prepares a token twice.
    // The object of a 2xx answer. BackendRequestException "Nicht angemeldet." without a bearer
    // (nothing is sent), "Unerwartete Backend-Antwort." for a 2xx answer that is no JSON object,
    // else the answer's non-blank "message" or "GitLab Token konnte nicht vorbereitet werden
    // (HTTP <n>)." with the status; an error body that is not JSON throws core::FormatError.
    // The bearer and any "token" of the answer are masked in every text.
    QCoro::Task<core::Json> ensureNativeAppGitToken(QString hostname, bool hasLocalToken);

    // Account, with the bearer.
    QCoro::Task<AuthenticatedUser> fetchCurrentUser();         // GET /auth/me
    QCoro::Task<QList<UserOrganization>> fetchOrganizations(); // GET /my/organizations
    QCoro::Task<QList<UserProject>> fetchProjects(QString organizationId);
    QCoro::Task<QList<UserWorkspace>> fetchWorkspaces(); // GET /my/workspaces

    // Developer computer. Registering sends "displayName" and "platformAppVersion" only when
    // not blank (trimmed) and "operatingSystem" "windows".
    QCoro::Task<DeveloperComputerRegistration> registerDeveloperComputer(QString deviceId,
                                                                         QString displayName,
                                                                         QString organizationId,
                                                                         QString appVersion);
    // PATCH "/my/computers/<id>/update-computer" with {"remoteDevEnabled"}.
    QCoro::Task<> updateDeveloperComputer(QString computerId, bool remoteDevEnabled);
    // POST "/computer-agent/<id>/heartbeat" without a bearer: the agent token travels in the
    // body. Any status counts as sent; only a missing answer throws.
    QCoro::Task<> sendComputerHeartbeat(QString computerId, QString agentToken, QString version,
                                        std::optional<bool> remoteDevEnabled);

    // Projects and remote development.
    // The trimmed "establishUrl"; BackendRequestException "Remote-Entwicklungs-Session konnte
    // nicht erstellt werden." when it is empty or absent.
    QCoro::Task<QString> establishRemoteDevelopmentSession(QString returnUrl);
    // Sends nothing for a blank project id.
    QCoro::Task<> reportProjectSetupTools(QString projectId, bool ready,
                                          QList<ProjectSetupToolReport> tools);
    // BackendRequestException "Projekt-ID fehlt." at once for a blank project id.
    QCoro::Task<ProjectCloneRepositoriesPayload> fetchProjectCloneRepositories(QString projectId);

    // The generic authorised requests other callers build on. The body is sent as JSON.
    QCoro::Task<core::Json> getJson(QString path);
    QCoro::Task<QList<core::Json>> getJsonList(QString path);
    QCoro::Task<core::Json> postJson(QString path, core::Json body);
    QCoro::Task<core::Json> patchJson(QString path, core::Json body);

private:
    struct Sent;
    QCoro::Task<Sent> sendAuthenticated(QByteArray method, QString path,
                                        std::optional<core::Json> body);
    QCoro::Task<core::HttpResponse> sendDirect(QByteArray method, QUrl url, QByteArray contentType,
                                               QByteArray body, bool carriesSecret);

    core::HttpClient &m_http;
    AccessTokenProvider &m_tokens;
    std::function<QString()> m_baseUrl;
    std::chrono::milliseconds m_timeLimit;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::account
