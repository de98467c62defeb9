#pragma once

#include "core/errors.h"
#include "core/json.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

namespace quorrel::core {
class Clock;
class HttpClient;
class UrlOpener;
} // namespace quorrel::core

namespace quorrel::account {

// The identity provider's client settings, as the backend serves them for native clients.
struct OidcClientConfig
{
    QString authorizeUrl;
    QString clientId;
    QString logoutUrl;
    QString scope;
    QString tokenUrl;

    static QString defaultScope() { return QStringLiteral("openid profile email offline_access"); }
    // Absent or null keys read as empty (the scope as defaultScope()); a value of another kind
    // than text throws core::FormatError.
    static OidcClientConfig fromJson(const core::Json &object);
};

// The backend address of the client settings: the base with "/auth/oidc/config" appended and
// the query "native=1". The reply is a JSON object for OidcClientConfig::fromJson.
QUrl oidcConfigUrl(const QString &backendUrl);

// Characters drawn by a cryptographically secure generator from the 66 unreserved characters
// of RFC 3986 ("a-z", "A-Z", "0-9", "-._~").
QString generateRandomString(int length);
// PKCE S256: base64url(SHA-256(UTF-8 of the verifier)) without padding.
QString codeChallenge(const QString &verifier);
// The provider's authorisation address with its query replaced by client_id, redirect_uri,
// response_type=code, scope, code_challenge, code_challenge_method=S256 and state.
QUrl authorizationUrl(const OidcClientConfig &config, const QString &redirectUri,
                      const QString &challenge, const QString &state);

// No redirect reached the listener in time: the user did not finish in the browser (the backend
// and the provider may well have answered).
class BrowserSignInTimeoutError final : public core::TimeoutError
{
public:
    using TimeoutError::TimeoutError;
    QString typeName() const override { return QStringLiteral("BrowserSignInTimeoutError"); }
};

// One browser sign-in with the authorisation-code flow, PKCE and a loopback redirect:
// binds a one-shot listener on 127.0.0.1, opens the authorisation address in the browser,
// waits for the redirect, answers it with the completion page and exchanges the code at the
// provider's token endpoint.
//
//     const OidcClientConfig config = OidcClientConfig::fromJson(co_await ...);
//     const core::Json tokens = co_await OidcBrowserSignIn(http, opener, clock).run(config);
//
// The listener is closed whenever run() ends. Neither the code, the verifier nor a token ever
// appears in an error text or a log line.
class OidcBrowserSignIn final
{
public:
    static constexpr std::chrono::seconds redirectWaitLimit{180};
    static constexpr auto callbackPath = "/auth/callback";

    // The collaborators must outlive every run.
    OidcBrowserSignIn(core::HttpClient &http, core::UrlOpener &opener, core::Clock &clock);

    // The token reply object of the provider ("id_token", "access_token", "refresh_token").
    // Throws BackendRequestException with "Der Authentik-Login konnte nicht im Browser
    // geoeffnet werden." when the browser could not be opened, with "Der Authentik-Login wurde
    // nicht bestaetigt." when the redirect carries no code or another state, and the decoder's
    // failure for a token reply that is an error or no object. Throws core::NetworkError when
    // the listener cannot be bound or the provider cannot be reached, BrowserSignInTimeoutError
    // when no redirect arrives within redirectWaitLimit (by the clock given).
    QCoro::Task<core::Json> run(OidcClientConfig config);

private:
    core::HttpClient &m_http;
    core::UrlOpener &m_opener;
    core::Clock &m_clock;
};

} // namespace quorrel::account
