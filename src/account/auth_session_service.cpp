#include "auth_session_service.h"

#include "oidc_sign_in.h"

#include "core/errors.h"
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

constexpr qint64 kRefreshMarginSeconds = 300;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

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

std::optional<Json> jwtPayload(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray encoded = parts.at(1).toLatin1();
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        Json payload = Json::parse(decoded.decoded.begin(), decoded.decoded.end());
        if (payload.is_object())
            return payload;
    } catch (const Json::exception &) {
    }
    return std::nullopt;
}

// The query of the address with the parameter set to the value: earlier values of that
// parameter go, the others stay as they were.
void setQueryParameter(QUrl &url, const QString &name, const QString &value)
{
    QStringList kept;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString pairName = pair.section(QLatin1Char('='), 0, 0);
        if (QUrl::fromPercentEncoding(pairName.toLatin1()) != name)
            kept.append(pair);
    }
    kept.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(kept.join(QLatin1Char('&')), QUrl::StrictMode);
}

} // namespace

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

bool AuthSessionService::hasRefreshToken() const
{
    return canRefreshAfterUnauthorized();
}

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

QString AuthSessionService::backendUrl() const
{
    if (m_backendUrlOverride)
        return *m_backendUrlOverride;
    if (!m_compiledBackendUrl)
        m_compiledBackendUrl = core::WorkspaceBackendUrl::normalizeBackendBaseUrl();
    return *m_compiledBackendUrl;
}

QCoro::Task<>
AuthSessionService::configureWorkspaceBackendUrl(core::WorkspaceContextService &context)
{
    if (!m_compiledBackendUrl)
        m_compiledBackendUrl = core::WorkspaceBackendUrl::normalizeBackendBaseUrl();
    m_backendUrlOverride = co_await context.apiBackendUrl(*m_compiledBackendUrl);
}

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
    const std::optional<Json> payload = jwtPayload(token);
    if (!payload)
        return false;
    const auto it = payload->find("platformSession");
    return it != payload->end() && it->is_boolean() && it->get<bool>();
}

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

bool AuthSessionService::shouldRefreshJwt(const QString &token) const
{
    const std::optional<QDateTime> expiry = jwtExp(token);
    return expiry && m_clock.now() > expiry->addSecs(-kRefreshMarginSeconds);
}

bool AuthSessionService::isPlatformSession() const
{
    std::optional<QString> stored;
    try {
        stored = m_preferences.string(key(sessionTypeKey));
    } catch (const core::Error &) {
    }
    const QString type = stored.value_or(QString()).trimmed();
    if (type == "platform"_L1)
        return true;
    if (type == "oidc"_L1)
        return false;
    return jwtHasPlatformSession(m_accessToken.value_or(QString()));
}

QCoro::Task<std::optional<QString>> AuthSessionService::validAccessToken()
{
    co_await refreshTokenIfNeeded(false);
    co_return std::as_const(m_accessToken);
}

bool AuthSessionService::canRefreshAfterUnauthorized() const
{
    return m_refreshToken && !m_refreshToken->trimmed().isEmpty();
}

QCoro::Task<std::optional<QString>> AuthSessionService::refreshedAccessToken()
{
    co_await refreshTokenIfNeeded(true);
    co_return std::as_const(m_accessToken);
}

QCoro::Task<> AuthSessionService::refreshTokenIfNeeded(bool force)
{
    const QString token = m_accessToken.value_or(QString()).trimmed();
    if (token.isEmpty())
        co_return;
    if (!force && !shouldRefreshJwt(token))
        co_return;
    auto start = [this] { return performTokenRefresh(); };
    if (m_refreshInFlight.isRunning()) {
        co_await m_refreshInFlight.run(start);
        if (!force)
            co_return;
        const QString now = m_accessToken.value_or(QString()).trimmed();
        if (now.isEmpty() || !shouldRefreshJwt(now))
            co_return;
    }
    co_await m_refreshInFlight.run(start);
}

QCoro::Task<> AuthSessionService::performTokenRefresh()
{
    if (isPlatformSession())
        co_return;
    const QString refreshToken = m_refreshToken.value_or(QString()).trimmed();
    if (refreshToken.isEmpty()) {
        co_await logout(false);
        throw BackendRequestException(u"Die Authentik-Session ist abgelaufen."_s);
    }
    const OidcClientConfig config = co_await m_backend->fetchOidcConfig();
    const Json tokens = co_await m_backend->refreshTokens(config, refreshToken);
    co_await storeTokens(tokens);
}

QCoro::Task<> AuthSessionService::storeTokens(Json tokenResponse,
                                              std::optional<SessionType> sessionType)
{
    const QString idToken = trimmedText(tokenResponse, "id_token");
    const QString accessToken = trimmedEither(tokenResponse, "access_token", "accessToken");
    const QString bearer = idToken.isEmpty() ? accessToken : idToken;
    if (bearer.isEmpty())
        throw BackendRequestException(u"OIDC-Tokenantwort ohne JWT."_s);
    const QString refreshToken = trimmedEither(tokenResponse, "refresh_token", "refreshToken");

    m_accessToken = bearer;
    if (!refreshToken.isEmpty())
        m_refreshToken = refreshToken;

    SessionType type = SessionType::Oidc;
    if (sessionType)
        type = *sessionType;
    else if (idToken.isEmpty() && jwtHasPlatformSession(bearer))
        type = SessionType::Platform;

    // The session in memory stands even when it cannot be kept: the user stays signed in for
    // this run and signs in again after the next start.
    try {
        co_await m_credentials.write(key(accessTokenKey), bearer);
        if (!idToken.isEmpty())
            co_await m_credentials.write(key(idTokenKey), idToken);
        if (m_refreshToken && !m_refreshToken->isEmpty())
            co_await m_credentials.write(key(refreshTokenKey), *m_refreshToken);
        for (const char *name : {accessTokenKey, refreshTokenKey, idTokenKey}) {
            if (m_preferences.contains(key(name)))
                co_await m_preferences.remove(key(name));
        }
        co_await m_preferences.setString(key(sessionTypeKey),
                                         type == SessionType::Platform ? u"platform"_s : u"oidc"_s);
    } catch (const core::Error &error) {
        core::KxLogger::warning(u"[AuthSession] session could not be kept: "_s + error.message());
    }
}

QCoro::Task<std::optional<QString>> AuthSessionService::readStoredToken(QString name)
{
    std::optional<QString> value;
    try {
        value = co_await m_credentials.read(name);
    } catch (const core::Error &error) {
        core::KxLogger::warning(u"[AuthSession] stored session unreadable: "_s + error.message());
    }

    std::optional<QString> legacy;
    try {
        legacy = m_preferences.string(name);
    } catch (const core::Error &) {
        // Not a text: nothing a session could use, but it still goes.
    }
    if (!m_preferences.contains(name))
        co_return value;

    if (!value && legacy) {
        value = legacy;
        try {
            co_await m_credentials.write(name, *legacy);
        } catch (const core::Error &error) {
            core::KxLogger::warning(u"[AuthSession] stored session could not be moved: "_s +
                                    error.message());
        }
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
    m_accessToken = co_await readStoredToken(key(accessTokenKey));
    m_refreshToken = co_await readStoredToken(key(refreshTokenKey));
    // Only moved out of the preferences here; sign-out reads it for the end-session hint.
    co_await readStoredToken(key(idTokenKey));

    if (m_accessToken) {
        bool failed = false;
        try {
            co_await refreshSession();
        } catch (...) {
            failed = true;
        }
        if (failed) {
            std::exception_ptr signOutFailure;
            try {
                co_await logout(false);
            } catch (...) {
                signOutFailure = std::current_exception();
            }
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

QCoro::Task<bool> AuthSessionService::restoreWorkspaceBootstrapSession(QString bootstrapToken,
                                                                       QString deviceId)
{
    const std::optional<Json> tokens =
        co_await m_backend->exchangeWorkspaceBootstrap(bootstrapToken, deviceId);
    if (!tokens)
        co_return false;
    co_await storeTokens(*tokens, SessionType::Platform);
    co_await refreshSession();
    m_isRestored = true;
    notifyChanged();
    co_return true;
}

QCoro::Task<bool> AuthSessionService::selectOrganizationForWorkspacePlatformId(QString workspaceId)
{
    const QString id = workspaceId.trimmed();
    if (id.isEmpty() || !m_accessToken)
        co_return false;
    try {
        for (const UserWorkspace &workspace : co_await m_backend->fetchWorkspaces()) {
            if (workspace.id != id)
                continue;
            if (workspace.organizationId.isEmpty())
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

QCoro::Task<bool> AuthSessionService::startSignIn()
{
    m_isBusy = true;
    m_errorMessage.reset();
    notifyChanged();

    std::optional<QString> failure;
    try {
        const OidcClientConfig config = co_await m_backend->fetchOidcConfig();
        OidcBrowserSignIn signIn(m_http, m_urlOpener, m_clock);
        const Json tokens = co_await signIn.run(config);
        co_await storeTokens(tokens);
        co_await refreshSession();
    } catch (const BackendRequestException &error) {
        failure = error.message();
    } catch (...) {
        failure = backendConnectionFailureText(backendUrl());
    }
    m_isBusy = false;
    m_errorMessage = failure;
    notifyChanged();
    co_return !failure.has_value();
}

QCoro::Task<> AuthSessionService::refreshSession()
{
    if (!m_accessToken) {
        m_user.reset();
        m_organizations.clear();
        m_projects.clear();
        m_selectedOrganizationId.reset();
        notifyChanged();
        co_return;
    }

    m_isBusy = true;
    m_errorMessage.reset();
    notifyChanged();

    // A sign-out while the reload runs makes its answers stale.
    const quint64 generation = m_sessionGeneration;
    std::exception_ptr failure;
    try {
        co_await refreshTokenIfNeeded();
        AuthenticatedUser user = co_await m_backend->fetchCurrentUser();
        QList<UserOrganization> organizations = co_await m_backend->fetchOrganizations();
        if (generation == m_sessionGeneration) {
            m_user = std::move(user);
            m_organizations = std::move(organizations);
            if (m_organizations.isEmpty()) {
                m_selectedOrganizationId.reset();
                m_projects.clear();
            } else {
                if (!selectedOrganization())
                    m_selectedOrganizationId = m_organizations.first().id;
                std::optional<QList<UserProject>> projects =
                    co_await loadProjects(*m_selectedOrganizationId);
                if (projects && generation == m_sessionGeneration)
                    m_projects = std::move(*projects);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    m_isBusy = false;
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QList<UserProject>>>
AuthSessionService::loadProjects(QString organizationId)
{
    QList<UserProject> projects = co_await m_backend->fetchProjects(organizationId);
    if (m_selectedOrganizationId != organizationId)
        co_return std::nullopt;
    co_return projects;
}

QCoro::Task<> AuthSessionService::selectOrganization(QString organizationId)
{
    if (m_selectedOrganizationId == organizationId)
        co_return;
    m_selectedOrganizationId = organizationId;
    m_errorMessage.reset();
    co_await loadSelectedProjectsThenNotify();
}

QCoro::Task<> AuthSessionService::refreshOrganizations()
{
    if (!m_accessToken)
        co_return;
    m_organizations = co_await m_backend->fetchOrganizations();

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

QCoro::Task<> AuthSessionService::loadSelectedProjectsThenNotify()
{
    std::exception_ptr failure;
    try {
        std::optional<QList<UserProject>> projects =
            co_await loadProjects(*m_selectedOrganizationId);
        if (projects)
            m_projects = std::move(*projects);
    } catch (...) {
        failure = std::current_exception();
    }
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> AuthSessionService::refreshProjectsForSelectedOrganization()
{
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
    try {
        std::optional<QList<UserProject>> projects = co_await loadProjects(organizationId);
        // Another organisation was selected meanwhile; its own load brings its projects.
        if (!projects)
            co_return false;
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
        failure = backendConnectionFailureText(backendUrl());
    }
    if (m_selectedOrganizationId != organizationId)
        co_return false;
    m_errorMessage = failure;
    notifyChanged();
    co_return true;
}

QCoro::Task<std::optional<QUrl>> AuthSessionService::endSessionUrl()
{
    try {
        // Only the id token is meant as a hint; the bearer of a platform session never goes
        // into a browser address.
        const QString hint =
            (co_await readStoredToken(key(idTokenKey))).value_or(QString()).trimmed();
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
    }
    co_return std::nullopt;
}

QCoro::Task<> AuthSessionService::forgetStoredSession()
{
    std::exception_ptr failure;
    for (const char *name : {accessTokenKey, refreshTokenKey, idTokenKey}) {
        try {
            co_await m_credentials.remove(key(name));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    for (const char *name : {accessTokenKey, refreshTokenKey, idTokenKey, sessionTypeKey}) {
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

QCoro::Task<> AuthSessionService::logout(bool openBrowser)
{
    // Only a browser sign-out needs the provider's address; a quiet one makes no call, so a
    // dead backend cannot hold it up.
    std::optional<QUrl> address;
    if (openBrowser)
        address = co_await endSessionUrl();

    ++m_sessionGeneration;
    m_accessToken.reset();
    m_refreshToken.reset();
    m_user.reset();
    m_selectedOrganizationId.reset();
    m_errorMessage.reset();
    m_organizations.clear();
    m_projects.clear();

    std::exception_ptr failure;
    try {
        co_await forgetStoredSession();
    } catch (...) {
        failure = std::current_exception();
    }
    notifyChanged();

    if (openBrowser && address) {
        try {
            co_await m_urlOpener.openUrl(*address);
        } catch (...) {
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// --- calls for other layers ---------------------------------------------------------------------

QCoro::Task<ProjectCloneRepositoriesPayload>
AuthSessionService::fetchProjectCloneRepositories(QString projectId)
{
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
