/*
 * Keeps the signed-in user's session: the bearer and refresh tokens in memory and in the
 * credential store, plus the user, organisations and projects loaded through a BackendClient that
 * asks this object for its access token. A stored session comes back through restoreSession, a new
 * one through startSignIn or the workspace bootstrap exchange; each hands its token response to
 * storeTokens and then reloads everything with refreshSession. Token refreshes go through
 * m_refreshInFlight, which refreshTokenIfNeeded checks for a refresh already under way. A session
 * generation, raised by logout, lets each awaiting step see that the session it began with has
 * ended. A token from m_lifetime, tested after every await, makes a step return without touching
 * members once it reads false.
 */
#include "auth_session_service.h"

#include "oidc_sign_in.h"

#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/platform/url_opener.h"
#include "core/workspace_backend_url.h"
#include "core/workspace_context_service.h"

#include <nlohmann/json.hpp>
#include <QUrlQuery>

#include <exception>
#include <utility>

namespace quorrel::account {

using namespace Qt::StringLiterals;
using core::Json;

namespace {

// A token is refreshed once the clock passes its exp minus 300 seconds: exp 12:00:00 means
// refreshing starts just after 11:55:00.
constexpr qint64 kRefreshMarginSeconds = 300;

// The provider refused the refresh token: the stored session cannot be refreshed any more.
class RefreshRefusedException final : public BackendRequestException
{
public:
    using BackendRequestException::BackendRequestException;
};

// What a step of a session that was signed out while it ran fails with.
core::StateError sessionEnded()
{
    return core::StateError(u"Signed out while the request was under way."_s);
}

// Meant for use inside a catch block, where std::current_exception holds the exception being
// handled.
QString describeCurrentException()
{
    return core::describeException(std::current_exception()).message;
}

// The key constants are C strings; Latin-1 turns each byte into one character, so they must be
// plain ASCII to match the stored names.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// An absent value reads as empty text, and trimming makes a blank value empty too, so callers test
// only isEmpty.
QString trimmedText(const Json &object, std::string_view key)
{
    return core::optionalString(object, key).value_or(QString()).trimmed();
}

// The first key's text unless it is absent or null; then the second's.
QString trimmedEither(const Json &object, std::string_view first, std::string_view second)
{
    std::optional<QString> value = core::optionalString(object, first);
    if (!value)
        value = core::optionalString(object, second);
    return value.value_or(QString()).trimmed();
}

// Returns the claims object of a JWT, or none when the token has no second segment, bad base64url
// or JSON that is no object.
std::optional<Json> jwtPayload(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    // A token without a '.' has no claims segment: "abc" splits into one part.
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray encoded = parts.at(1).toLatin1();
    // JWT segments drop base64 padding; a 22-character segment gets two '=' to reach 24, a length
    // the decoder accepts.
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // AbortOnBase64DecodingErrors makes any character outside the base64url alphabet fail the
    // whole decode instead of being skipped.
    if (!decoded)
        return std::nullopt;
    try {
        Json payload = core::parseJson(decoded.decoded);
        // Valid JSON that is an array or a number falls through to none without a log line.
        if (payload.is_object())
            return payload;
    } catch (...) {
        // Not a token this program can read the claims of; the caller treats it as opaque.
        core::KxLogger::dropped(u"[AuthSession] token claims unreadable"_s);
    }
    return std::nullopt;
}

// The query of the address with the parameter set to the value: earlier values of that
// parameter go, the others stay as they were.
void setQueryParameter(QUrl &url, const QString &name, const QString &value)
{
    // Names are compared after percent-decoding, so an encoded spelling of the same name is also
    // dropped; section(0, 0) takes the text before the first '=', or the whole pair when there is
    // none.
    QStringList kept;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString pairName = pair.section(QLatin1Char('='), 0, 0);
        if (QUrl::fromPercentEncoding(pairName.toLatin1()) != name)
            kept.append(pair);
    }
    // The new pair always goes last: "a=1&client_id=x&b=2" set to y becomes "a=1&b=2&client_id=y".
    kept.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // Every pair is already fully percent-encoded, so StrictMode can take the query as it stands.
    url.setQuery(kept.join(QLatin1Char('&')), QUrl::StrictMode);
}

} // namespace

// The BackendClient gets this object as its token provider and a lambda that calls backendUrl at
// each use, so requests made after configureWorkspaceBackendUrl go to the overriding address.
AuthSessionService::AuthSessionService(core::HttpClient &http, core::CredentialStore &credentials,
                                       core::PreferencesStore &preferences, core::Clock &clock,
                                       core::UrlOpener &urlOpener, QObject *parent)
    : core::ChangeNotifier(parent)
    , m_credentials(credentials)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_urlOpener(urlOpener)
    , m_http(http)
    , m_backend(std::make_unique<BackendClient>(http, static_cast<AccessTokenProvider &>(*this),
                                                [this] { return backendUrl(); }))
{}

AuthSessionService::~AuthSessionService() = default;

// True only for a refresh token in memory that is not blank.
bool AuthSessionService::hasRefreshToken() const
{
    return canRefreshAfterUnauthorized();
}

// An id that matches none of the loaded organisations gives none; refreshSession and
// refreshOrganizations take that as the cue to select the first organisation.
std::optional<UserOrganization> AuthSessionService::selectedOrganization() const
{
    if (!m_selectedOrganizationId)
        return std::nullopt;
    for (const UserOrganization &organization : m_organizations) {
        if (organization.id == *m_selectedOrganizationId)
            return organization;
    }
    return std::nullopt;
}

// The override wins; otherwise the normalised compiled address is worked out once and cached, even
// from this const method.
QString AuthSessionService::backendUrl() const
{
    if (m_backendUrlOverride)
        return *m_backendUrlOverride;
    if (!m_compiledBackendUrl)
        m_compiledBackendUrl = core::WorkspaceBackendUrl::normalizeBackendBaseUrl();
    return *m_compiledBackendUrl;
}

// The compiled address goes to the workspace context as the fallback; whatever it returns becomes
// the override, unless the lifetime token has gone false meanwhile.
QCoro::Task<>
AuthSessionService::configureWorkspaceBackendUrl(core::WorkspaceContextService &context)
{
    const auto alive = m_lifetime.token();
    if (!m_compiledBackendUrl)
        m_compiledBackendUrl = core::WorkspaceBackendUrl::normalizeBackendBaseUrl();
    QString url = co_await context.apiBackendUrl(*m_compiledBackendUrl);
    if (!alive)
        co_return;
    m_backendUrlOverride = std::move(url);
}

// Absolute http, https and file addresses pass unchanged; other paths are joined to the backend
// address with exactly one slash: base "B/" with "img/a.png" or "/img/a.png" both give
// "B/img/a.png". Blank input gives empty text.
QString AuthSessionService::resolveBackendMediaUrl(const std::optional<QString> &path) const
{
    const QString trimmed = path.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith("http://"_L1) || trimmed.startsWith("https://"_L1) ||
        trimmed.startsWith("file://"_L1)) {
        return trimmed;
    }
    QString base = backendUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return trimmed.startsWith(QLatin1Char('/')) ? base + trimmed
                                                : base + QLatin1Char('/') + trimmed;
}

// --- tokens -------------------------------------------------------------------------------------

bool AuthSessionService::jwtHasPlatformSession(const QString &token)
{
    // Only a JSON boolean true counts; a string "true" or the number 1 gives false.
    const std::optional<Json> payload = jwtPayload(token);
    if (!payload)
        return false;
    const auto it = payload->find("platformSession");
    return it != payload->end() && it->is_boolean() && it->get<bool>();
}

// exp must be a JSON integer of seconds since the epoch; a fractional or text value gives none.
std::optional<QDateTime> AuthSessionService::jwtExp(const QString &token)
{
    const std::optional<Json> payload = jwtPayload(token);
    if (!payload)
        return std::nullopt;
    const auto it = payload->find("exp");
    if (it == payload->end() || !it->is_number_integer())
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(it->get<qint64>(), Qt::UTC);
}

// A token without a readable exp never counts as due, so only a forced refresh renews it.
bool AuthSessionService::shouldRefreshJwt(const QString &token) const
{
    const std::optional<QDateTime> expiry = jwtExp(token);
    return expiry && m_clock.now() > expiry->addSecs(-kRefreshMarginSeconds);
}

// A stored "platform" or "oidc" decides; an unreadable, absent or other stored type falls back to
// the platformSession claim of the bearer in memory.
bool AuthSessionService::isPlatformSession() const
{
    std::optional<QString> stored;
    try {
        stored = m_preferences.string(key(sessionTypeKey));
    } catch (...) {
        core::KxLogger::dropped(u"[AuthSession] stored session type unreadable"_s);
    }
    const QString type = stored.value_or(QString()).trimmed();
    if (type == "platform"_L1)
        return true;
    if (type == "oidc"_L1)
        return false;
    return jwtHasPlatformSession(m_accessToken.value_or(QString()));
}

// Refreshes only when the bearer is near expiry, then gives whatever bearer is in memory, which
// may be none after a sign-out during the refresh. Refresh failures propagate to the caller.
QCoro::Task<std::optional<QString>> AuthSessionService::validAccessToken()
{
    const auto alive = m_lifetime.token();
    co_await refreshTokenIfNeeded(false);
    if (!alive)
        co_return std::nullopt;
    co_return std::as_const(m_accessToken);
}

bool AuthSessionService::canRefreshAfterUnauthorized() const
{
    return m_refreshToken && !m_refreshToken->trimmed().isEmpty();
}

// Forces a refresh however far exp lies, then returns the bearer in memory as validAccessToken
// does.
QCoro::Task<std::optional<QString>> AuthSessionService::refreshedAccessToken()
{
    const auto alive = m_lifetime.token();
    co_await refreshTokenIfNeeded(true);
    if (!alive)
        co_return std::nullopt;
    co_return std::as_const(m_accessToken);
}

// Nothing happens without a bearer, and a non-forced call does nothing unless the bearer is due.
QCoro::Task<> AuthSessionService::refreshTokenIfNeeded(bool force)
{
    const auto alive = m_lifetime.token();
    const QString token = m_accessToken.value_or(QString()).trimmed();
    if (token.isEmpty())
        co_return;
    if (!force && !shouldRefreshJwt(token))
        co_return;
    auto start = [this] { return performTokenRefresh(); };
    // When a refresh is already running, the caller awaits it first; a non-forced caller is then
    // done, while a forced one starts another only if the token that refresh left is still due or
    // a blank one.
    if (m_refreshInFlight.isRunning()) {
        co_await m_refreshInFlight.run(start);
        if (!alive || !force)
            co_return;
        const QString now = m_accessToken.value_or(QString()).trimmed();
        if (now.isEmpty() || !shouldRefreshJwt(now))
            co_return;
    }
    co_await m_refreshInFlight.run(start);
}

// Platform sessions return here unchanged, without any request.
QCoro::Task<> AuthSessionService::performTokenRefresh()
{
    const auto alive = m_lifetime.token();
    if (isPlatformSession())
        co_return;
    const QString refreshToken = m_refreshToken.value_or(QString()).trimmed();
    // Without a refresh token the session cannot be renewed: it is signed out quietly, then the
    // refresh fails.
    if (refreshToken.isEmpty()) {
        co_await logout(false);
        throw BackendRequestException(u"Die Authentik-Session ist abgelaufen."_s);
    }
    // Taken before the requests, so a sign-out while they run is seen afterwards and their tokens
    // are never stored.
    const quint64 generation = m_sessionGeneration;
    const OidcClientConfig config = co_await m_backend->fetchOidcConfig();
    if (!alive)
        co_return;
    Json tokens;
    try {
        tokens = co_await m_backend->refreshTokens(config, refreshToken);
    } catch (const BackendRequestException &error) {
        // A missing status reads 0; only a 4xx answer counts as refused, which restoreSession
        // takes as a reason to sign out, while 5xx and transport failures propagate unchanged.
        const int status = error.statusCode().value_or(0);
        if (status >= 400 && status < 500)
            throw RefreshRefusedException(error.message(), error.statusCode());
        throw;
    }
    if (!alive)
        co_return;
    if (!isCurrent(generation))
        throw sessionEnded();
    co_await storeTokens(tokens);
}

QCoro::Task<> AuthSessionService::storeTokens(Json tokenResponse,
                                              std::optional<SessionType> sessionType)
{
    const auto alive = m_lifetime.token();
    // The id token is preferred as bearer; the access token, under either spelling of its key,
    // serves only when there is none.
    const QString idToken = trimmedText(tokenResponse, "id_token");
    const QString accessToken = trimmedEither(tokenResponse, "access_token", "accessToken");
    const QString bearer = idToken.isEmpty() ? accessToken : idToken;
    if (bearer.isEmpty())
        throw BackendRequestException(u"OIDC-Tokenantwort ohne JWT."_s);
    const QString refreshToken = trimmedEither(tokenResponse, "refresh_token", "refreshToken");

    m_accessToken = bearer;
    // A response without a refresh token keeps the one already in memory, and that one is written
    // below.
    if (!refreshToken.isEmpty())
        m_refreshToken = refreshToken;

    // An explicit type wins; otherwise only a bearer that is no id token and carries the
    // platformSession claim makes a platform session.
    SessionType type = SessionType::Oidc;
    if (sessionType)
        type = *sessionType;
    else if (idToken.isEmpty() && jwtHasPlatformSession(bearer))
        type = SessionType::Platform;

    // Taken now: a sign-out while the entries are written changes the members.
    QList<std::pair<QString, QString>> entries{{key(accessTokenKey), bearer}};
    if (!idToken.isEmpty())
        entries.append({key(idTokenKey), idToken});
    if (m_refreshToken && !m_refreshToken->isEmpty())
        entries.append({key(refreshTokenKey), *m_refreshToken});

    // The session in memory stands even when it cannot be kept: the user stays signed in for
    // this run and signs in again after the next start.
    const quint64 generation = m_sessionGeneration;
    // Record what this call wrote, so the rollback below removes only its own entries.
    QStringList written;
    bool typeWritten = false;
    try {
        for (const auto &[name, value] : std::as_const(entries)) {
            if (!alive)
                co_return;
            // A sign-out stops the writing; entries not yet written stay unwritten.
            if (!isCurrent(generation))
                break;
            co_await m_credentials.write(name, value);
            written.append(name);
        }
        if (!alive)
            co_return;
        if (isCurrent(generation)) {
            // With the tokens in the credential store, any copies in the plain preferences go.
            for (const char *name : {accessTokenKey, refreshTokenKey, idTokenKey}) {
                if (m_preferences.contains(key(name)))
                    co_await m_preferences.remove(key(name));
            }
        }
        if (!alive)
            co_return;
        if (isCurrent(generation)) {
            co_await m_preferences.setString(
                key(sessionTypeKey), type == SessionType::Platform ? u"platform"_s : u"oidc"_s);
            typeWritten = true;
        }
    } catch (const core::Error &error) {
        // Only core::Error is caught here; other exceptions leave the method before the rollback.
        core::KxLogger::warning(u"[AuthSession] session could not be kept: "_s + error.message());
    }
    // Still the same session: nothing to undo.
    if (isCurrent(generation))
        co_return;

    // A sign-out came while these were written: what it removed stays removed.
    try {
        for (const QString &name : std::as_const(written))
            co_await m_credentials.remove(name);
        if (typeWritten)
            co_await m_preferences.remove(key(sessionTypeKey));
    } catch (const core::Error &error) {
        core::KxLogger::warning(u"[AuthSession] ended session could not be removed: "_s +
                                error.message());
    }
}

// Reads a token from the credential store and moves any legacy copy out of the preferences.
// Credential store empty and preferences "abc": "abc" is written to the store, removed from the
// preferences and returned. Store "x" and preferences "y": "x" is returned and "y" removed.
QCoro::Task<std::optional<QString>> AuthSessionService::readStoredToken(QString name)
{
    const auto alive = m_lifetime.token();
    std::optional<QString> value;
    try {
        // A failed read is logged and treated as no stored value, so the legacy copy may still
        // fill in.
        value = co_await m_credentials.read(name);
    } catch (const core::Error &error) {
        core::KxLogger::warning(u"[AuthSession] stored session unreadable: "_s + error.message());
    }
    if (!alive)
        co_return std::nullopt;

    std::optional<QString> legacy;
    try {
        legacy = m_preferences.string(name);
    } catch (...) {
        // Not a text: nothing a session could use, but it still goes.
        core::KxLogger::dropped(u"[AuthSession] stored session entry is no text"_s);
    }
    // Without a legacy entry there is nothing to move or remove.
    if (!m_preferences.contains(name))
        co_return value;

    // A legacy entry that is not text leaves the value none but is still removed below.
    if (!value && legacy) {
        value = legacy;
        try {
            co_await m_credentials.write(name, *legacy);
        } catch (const core::Error &error) {
            core::KxLogger::warning(u"[AuthSession] stored session could not be moved: "_s +
                                    error.message());
        }
        if (!alive)
            co_return std::nullopt;
    }
    // Whether the move worked or not, a token never stays in the plain preferences file.
    try {
        co_await m_preferences.remove(name);
    } catch (const core::Error &error) {
        core::KxLogger::warning(u"[AuthSession] old session entry could not be removed: "_s +
                                error.message());
    }
    co_return value;
}

// --- session ------------------------------------------------------------------------------------

QCoro::Task<> AuthSessionService::restoreSession()
{
    // Restores tokens from storage, then checks them with refreshSession. A blank bearer or one
    // the backend refuses is signed out and wiped from the store; any other failure drops only the
    // in-memory session and keeps the store for the next start.
    const auto alive = m_lifetime.token();
    std::optional<QString> accessToken = co_await readStoredToken(key(accessTokenKey));
    if (!alive)
        co_return;
    m_accessToken = std::move(accessToken);
    std::optional<QString> refreshToken = co_await readStoredToken(key(refreshTokenKey));
    if (!alive)
        co_return;
    m_refreshToken = std::move(refreshToken);
    // Only moved out of the preferences here; sign-out reads it for the end-session hint.
    co_await readStoredToken(key(idTokenKey));
    if (!alive)
        co_return;

    if (m_accessToken) {
        // A blank bearer can never be restored.
        bool refused = m_accessToken->trimmed().isEmpty();
        bool failed = refused;
        if (!failed) {
            try {
                co_await refreshSession();
            } catch (const RefreshRefusedException &error) {
                failed = refused = true;
                core::KxLogger::warning(u"[AuthSession] stored session refused: "_s +
                                        error.message());
            } catch (const BackendRequestException &error) {
                failed = true;
                const int status = error.statusCode().value_or(0);
                // Only 401 and 403 count as refused; other statuses are taken as a backend that
                // may recover.
                refused = status == 401 || status == 403;
                core::KxLogger::warning(
                    (refused ? u"[AuthSession] stored session refused: "_s
                             : u"[AuthSession] session not restored, kept for the next start: "_s) +
                    error.message());
            } catch (...) {
                failed = true;
                core::KxLogger::warning(
                    u"[AuthSession] session not restored, kept for the next start: "_s +
                    describeCurrentException());
            }
        }
        if (!alive)
            co_return;
        // A backend that is away or failing now may take the same session at the next start.
        if (failed && !refused)
            forgetSessionInMemory();
        if (refused) {
            std::exception_ptr signOutFailure;
            try {
                co_await logout(false);
            } catch (...) {
                signOutFailure = std::current_exception();
            }
            if (!alive)
                co_return;
            // Restored is set and announced before the sign-out failure is rethrown, so listeners
            // never wait on a restore that already ended.
            if (signOutFailure) {
                m_isRestored = true;
                notifyChanged();
                std::rethrow_exception(signOutFailure);
            }
        }
    }
    m_isRestored = true;
    notifyChanged();
}

// No tokens from the exchange gives false with nothing stored. The tokens are stored as a platform
// session whatever their claims say, and a failing refreshSession propagates without setting
// restored.
QCoro::Task<bool> AuthSessionService::restoreWorkspaceBootstrapSession(QString bootstrapToken,
                                                                       QString deviceId)
{
    const auto alive = m_lifetime.token();
    const quint64 generation = m_sessionGeneration;
    const std::optional<Json> tokens =
        co_await m_backend->exchangeWorkspaceBootstrap(bootstrapToken, deviceId);
    if (!alive || !tokens)
        co_return false;
    if (!isCurrent(generation))
        throw sessionEnded();
    co_await storeTokens(*tokens, SessionType::Platform);
    if (!alive)
        co_return false;
    co_await refreshSession();
    if (!alive)
        co_return false;
    m_isRestored = true;
    notifyChanged();
    co_return true;
}

// True only when the workspace with this trimmed id is found and its organisation selected; no
// match, a workspace without organisation, a sign-out meanwhile or any failure, which is logged,
// gives false.
QCoro::Task<bool> AuthSessionService::selectOrganizationForWorkspacePlatformId(QString workspaceId)
{
    const auto alive = m_lifetime.token();
    const QString id = workspaceId.trimmed();
    if (id.isEmpty() || !m_accessToken)
        co_return false;
    const quint64 generation = m_sessionGeneration;
    try {
        const QList<UserWorkspace> workspaces = co_await m_backend->fetchWorkspaces();
        if (!alive)
            co_return false;
        for (const UserWorkspace &workspace : workspaces) {
            if (workspace.id != id)
                continue;
            if (workspace.organizationId.isEmpty() || !isCurrent(generation))
                co_return false;
            co_await selectOrganization(workspace.organizationId);
            co_return true;
        }
    } catch (...) {
        core::KxLogger::error(u"[AuthSession] selectOrganizationForWorkspacePlatformId failed"_s,
                              std::current_exception());
    }
    co_return false;
}

// Runs the browser sign-in and stores its tokens, keeping m_isBusy set and any failure text in
// m_errorMessage. True only when every step worked and no sign-out happened meanwhile.
QCoro::Task<bool> AuthSessionService::startSignIn()
{
    const auto alive = m_lifetime.token();
    m_isBusy = true;
    m_errorMessage.reset();
    notifyChanged();

    const quint64 generation = m_sessionGeneration;
    std::optional<QString> failure;
    bool unreachable = false;
    try {
        const OidcClientConfig config = co_await m_backend->fetchOidcConfig();
        if (!alive)
            co_return false;
        OidcBrowserSignIn signIn(m_http, m_urlOpener, m_clock);
        const Json tokens = co_await signIn.run(config);
        if (!alive)
            co_return false;
        if (!isCurrent(generation))
            throw sessionEnded();
        co_await storeTokens(tokens);
        if (!alive)
            co_return false;
        co_await refreshSession();
    } catch (const BrowserSignInTimeoutError &error) {
        // The backend answered; the user did not finish in the browser.
        core::KxLogger::warning(u"[AuthSession] sign-in not completed: "_s + error.message());
        // A browser timeout gets the localised timeout text instead of the exception message.
        failure = core::AppLocalizations::current().local_auth_browser_timeout();
    } catch (const BackendRequestException &error) {
        failure = error.message();
    } catch (...) {
        // Any other exception, including a sign-out noticed through sessionEnded, counts as an
        // unreachable backend and gets the connection-failure text.
        core::KxLogger::dropped(u"[AuthSession] sign-in failed"_s);
        unreachable = true;
    }
    if (!alive)
        co_return false;
    if (unreachable)
        failure = backendConnectionFailureText(backendUrl());
    m_isBusy = false;
    // Signed out meanwhile: the attempt ended with the session it was for.
    const bool ended = !isCurrent(generation);
    // A sign-out during the attempt clears the error text, so no failure is shown for a session
    // that no longer exists.
    m_errorMessage = ended ? std::nullopt : failure;
    notifyChanged();
    co_return !failure && !ended;
}

QCoro::Task<> AuthSessionService::refreshSession()
{
    // Without a bearer every loaded value is cleared and listeners are told, with no request.
    if (!m_accessToken) {
        m_user.reset();
        m_organizations.clear();
        m_projects.clear();
        m_selectedOrganizationId.reset();
        notifyChanged();
        co_return;
    }

    const auto alive = m_lifetime.token();
    m_isBusy = true;
    m_errorMessage.reset();
    notifyChanged();

    // A sign-out while the reload runs makes its answers stale; each one that arrives later
    // fails the reload instead of being kept.
    const quint64 generation = m_sessionGeneration;
    std::exception_ptr failure;
    try {
        // A bearer near expiry is renewed before the profile requests use it.
        co_await refreshTokenIfNeeded();
        if (!alive)
            co_return;
        AuthenticatedUser user = co_await m_backend->fetchCurrentUser();
        if (!alive)
            co_return;
        if (!isCurrent(generation))
            throw sessionEnded();
        // The user stands even when the organisations fail next.
        m_user = std::move(user);
        QList<UserOrganization> organizations = co_await m_backend->fetchOrganizations();
        if (!alive)
            co_return;
        if (!isCurrent(generation))
            throw sessionEnded();
        m_organizations = std::move(organizations);
        if (m_organizations.isEmpty()) {
            m_selectedOrganizationId.reset();
            m_projects.clear();
        } else {
            // A selection that is absent or no longer among the organisations becomes the first
            // one.
            if (!selectedOrganization())
                m_selectedOrganizationId = m_organizations.first().id;
            std::optional<QList<UserProject>> projects =
                co_await loadProjects(*m_selectedOrganizationId);
            if (!alive)
                co_return;
            if (!isCurrent(generation))
                throw sessionEnded();
            // None means another organisation was selected during the load; its own load brings
            // its projects, so the list here is left as it was.
            if (projects)
                m_projects = std::move(*projects);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Busy is cleared and listeners told before any failure is rethrown, so a failing reload still
    // ends its busy state.
    m_isBusy = false;
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

// Gives none when the selection changed during the request: select A, load, select B; A's answer
// then returns none and never overwrites B's projects.
QCoro::Task<std::optional<QList<UserProject>>>
AuthSessionService::loadProjects(QString organizationId)
{
    const auto alive = m_lifetime.token();
    QList<UserProject> projects = co_await m_backend->fetchProjects(organizationId);
    if (!alive || m_selectedOrganizationId != organizationId)
        co_return std::nullopt;
    co_return projects;
}

// Selecting the current organisation again makes no request and no notification.
QCoro::Task<> AuthSessionService::selectOrganization(QString organizationId)
{
    if (m_selectedOrganizationId == organizationId)
        co_return;
    // Set before loading, so a load still running for the previous organisation sees the change
    // and discards its answer.
    m_selectedOrganizationId = organizationId;
    m_errorMessage.reset();
    co_await loadSelectedProjectsThenNotify();
}

// A selection still present is kept with its projects; otherwise the first organisation is
// selected and its projects loaded, and that path notifies listeners itself.
QCoro::Task<> AuthSessionService::refreshOrganizations()
{
    const auto alive = m_lifetime.token();
    if (!m_accessToken)
        co_return;
    const quint64 generation = m_sessionGeneration;
    QList<UserOrganization> organizations = co_await m_backend->fetchOrganizations();
    if (!alive)
        co_return;
    if (!isCurrent(generation))
        throw sessionEnded();
    m_organizations = std::move(organizations);

    if (m_organizations.isEmpty()) {
        m_selectedOrganizationId.reset();
        m_projects.clear();
    } else if (!selectedOrganization()) {
        m_selectedOrganizationId = m_organizations.first().id;
        co_await loadSelectedProjectsThenNotify();
        co_return;
    }
    notifyChanged();
}

// Needs a selected organisation, which it dereferences. Listeners are told even when the load
// fails, and the failure is rethrown after that.
QCoro::Task<> AuthSessionService::loadSelectedProjectsThenNotify()
{
    const auto alive = m_lifetime.token();
    std::exception_ptr failure;
    try {
        std::optional<QList<UserProject>> projects =
            co_await loadProjects(*m_selectedOrganizationId);
        if (!alive)
            co_return;
        if (projects)
            m_projects = std::move(*projects);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

// True when listeners were told the project list changed or the error text was set: clearing
// projects without a selection, a changed list, or a failure text. A cleared error alone notifies
// but gives false.
QCoro::Task<bool> AuthSessionService::refreshProjectsForSelectedOrganization()
{
    const auto alive = m_lifetime.token();
    if (!m_accessToken)
        co_return false;
    if (!m_selectedOrganizationId) {
        if (m_projects.isEmpty())
            co_return false;
        m_projects.clear();
        notifyChanged();
        co_return true;
    }

    const QString organizationId = *m_selectedOrganizationId;
    QString failure;
    bool unreachable = false;
    try {
        std::optional<QList<UserProject>> projects = co_await loadProjects(organizationId);
        // Another organisation was selected meanwhile; its own load brings its projects.
        if (!alive || !projects)
            co_return false;
        // A successful load clears an earlier error, and that clearing needs a notification even
        // when the list stayed the same.
        const bool hadError = m_errorMessage.has_value();
        m_errorMessage.reset();
        const bool changed = projectListsDiffer(m_projects, *projects);
        m_projects = std::move(*projects);
        if (changed || hadError)
            notifyChanged();
        co_return changed;
    } catch (const BackendRequestException &error) {
        failure = error.message();
    } catch (...) {
        core::KxLogger::dropped(u"[AuthSession] projects not loaded"_s);
        unreachable = true;
    }
    // A failure for an organisation that is no longer selected is dropped rather than shown.
    if (!alive || m_selectedOrganizationId != organizationId)
        co_return false;
    if (unreachable)
        failure = backendConnectionFailureText(backendUrl());
    m_errorMessage = failure;
    notifyChanged();
    co_return true;
}

// Builds the provider's sign-out address with client_id and, when stored, the id token as hint,
// replacing any earlier values of those parameters. A blank or invalid logout address, or any
// failure, which is logged, gives none.
QCoro::Task<std::optional<QUrl>> AuthSessionService::endSessionUrl()
{
    const auto alive = m_lifetime.token();
    try {
        // Only the id token is meant as a hint; the bearer of a platform session never goes
        // into a browser address.
        const QString hint =
            (co_await readStoredToken(key(idTokenKey))).value_or(QString()).trimmed();
        if (!alive)
            co_return std::nullopt;
        const OidcClientConfig config = co_await m_backend->fetchOidcConfig();
        if (config.logoutUrl.trimmed().isEmpty())
            co_return std::nullopt;
        QUrl url(config.logoutUrl.trimmed());
        if (!url.isValid())
            co_return std::nullopt;
        if (!config.clientId.isEmpty())
            setQueryParameter(url, u"client_id"_s, config.clientId);
        if (!hint.isEmpty())
            setQueryParameter(url, u"id_token_hint"_s, hint);
        co_return url;
    } catch (...) {
        core::KxLogger::dropped(u"[AuthSession] no end-session address"_s);
    }
    co_return std::nullopt;
}

// Tries every removal even after one fails, in the credential store first and then in the
// preferences including the session type, and rethrows only the first failure once all were tried.
QCoro::Task<> AuthSessionService::forgetStoredSession()
{
    const auto alive = m_lifetime.token();
    std::exception_ptr failure;
    for (const char *name : {accessTokenKey, refreshTokenKey, idTokenKey}) {
        try {
            co_await m_credentials.remove(key(name));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (!alive)
            co_return;
    }
    for (const char *name : {accessTokenKey, refreshTokenKey, idTokenKey, sessionTypeKey}) {
        if (!alive)
            co_return;
        try {
            co_await m_preferences.remove(key(name));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Clears tokens and loaded data only; callers handle the generation and the notification.
void AuthSessionService::forgetSessionInMemory()
{
    m_accessToken.reset();
    m_refreshToken.reset();
    m_user.reset();
    m_selectedOrganizationId.reset();
    m_errorMessage.reset();
    m_organizations.clear();
    m_projects.clear();
}

QCoro::Task<> AuthSessionService::logout(bool openBrowser)
{
    // From here on nothing that started before stores tokens or state, and nothing new can
    // start a refresh. The end-session hint comes from the store, which is still intact.
    ++m_sessionGeneration;
    forgetSessionInMemory();

    // Only a browser sign-out needs the provider's address; a quiet one makes no call, so a
    // dead backend cannot hold it up.
    const auto alive = m_lifetime.token();
    std::optional<QUrl> address;
    // The end-session address is built before the store is wiped, because it reads the id token
    // from there.
    if (openBrowser)
        address = co_await endSessionUrl();
    if (!alive)
        co_return;

    std::exception_ptr failure;
    try {
        co_await forgetStoredSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Listeners learn of the sign-out even when the store could not be fully wiped; that failure
    // is rethrown only after the browser step.
    notifyChanged();

    if (openBrowser && address) {
        try {
            co_await m_urlOpener.openUrl(*address);
        } catch (...) {
            // A browser that cannot be opened is only logged; the sign-out itself has already
            // happened.
            core::KxLogger::dropped(u"[AuthSession] browser sign-out not opened"_s);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// --- calls for other layers ---------------------------------------------------------------------

QCoro::Task<ProjectCloneRepositoriesPayload>
AuthSessionService::fetchProjectCloneRepositories(QString projectId)
{
    // Passes straight through; m_backend authenticates each of these requests with the token this
    // object provides.
    co_return co_await m_backend->fetchProjectCloneRepositories(projectId);
}

QCoro::Task<> AuthSessionService::reportProjectSetupTools(QString projectId, bool ready,
                                                          QList<ProjectSetupToolReport> tools)
{
    co_await m_backend->reportProjectSetupTools(projectId, ready, tools);
}

QCoro::Task<QString> AuthSessionService::establishRemoteDevelopmentBrowserSession(QString returnUrl)
{
    co_return co_await m_backend->establishRemoteDevelopmentSession(returnUrl);
}

QCoro::Task<DeveloperComputerRegistration>
AuthSessionService::registerDeveloperComputer(QString deviceId, QString displayName,
                                              QString organizationId, QString appVersion)
{
    co_return co_await m_backend->registerDeveloperComputer(deviceId, displayName, organizationId,
                                                            appVersion);
}

QCoro::Task<> AuthSessionService::updateDeveloperComputer(QString computerId, bool remoteDevEnabled)
{
    co_await m_backend->updateDeveloperComputer(computerId, remoteDevEnabled);
}

} // namespace quorrel::account
