#pragma once

#include "fixture_http_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace quorrel::test {

// The platform backend and its identity provider on one FixtureHttpServer, for account tests.
// Every route is a plain FixtureHttpServer route, so a test can replace any of them with its own
// replies through server().
//
// Identity provider: "/auth/oidc/config" serves the client settings (authorizeUrl and tokenUrl
// on this server). authorize() plays the provider's login page: it checks the authorisation
// address and hands out a one-time code bound to its PKCE challenge and redirect address. The
// token endpoint accepts the code only with the verifier whose S256 digest is that challenge,
// the same client id and the same redirect address, and answers with tokenReply().
//
//     FixturePlatformBackend backend;
//     FakeBrowser browser(backend);   // opens the authorisation address like a browser
//     ... sign in against backend.backendUrl() ...
//     QCOMPARE(backend.tokenExchanges().size(), 1);
class FixturePlatformBackend final
{
public:
    static constexpr auto clientId = "quorrel-desktop";
    static constexpr auto authorizePath = "/oidc/authorize/";
    static constexpr auto tokenPath = "/oidc/token/";
    static constexpr auto logoutPath = "/oidc/end-session/";

    // What the provider's login page did with an authorisation address.
    struct Authorization
    {
        QUrl redirectTo; // redirect_uri with code and state; empty when the request was bad
        QString code;    // empty when the request was bad
        QString error;   // why the request was refused; empty when accepted
    };

    // A code exchange the token endpoint received, with its verdict.
    struct TokenExchange
    {
        QString grantType;
        QString code;
        QString verifier;
        QString redirectUri;
        bool accepted = false;
        QString error; // why it was refused
    };

    FixturePlatformBackend();
    ~FixturePlatformBackend();
    FixturePlatformBackend(const FixturePlatformBackend &) = delete;
    FixturePlatformBackend &operator=(const FixturePlatformBackend &) = delete;

    FixtureHttpServer &server() { return m_server; }
    const FixtureHttpServer &server() const { return m_server; }
    // The backend base address, "http://127.0.0.1:<port>", without a trailing "/".
    QString backendUrl() const;
    QUrl authorizeUrl() const;
    QUrl tokenUrl() const;

    // The client settings reply; overwrite it to test missing or odd keys.
    void setOidcConfig(const QByteArray &json);
    QByteArray defaultOidcConfig() const;

    // The provider's login page: validates client_id, response_type=code, redirect_uri on
    // 127.0.0.1, code_challenge_method=S256 and a challenge of 43 characters; the state is
    // passed back unchanged.
    Authorization authorize(const QUrl &authorizationAddress);
    QList<QUrl> authorizationAddresses() const { return m_authorizationAddresses; }

    // The token reply for an accepted code. By default an id token and an access token (both
    // JWTs that expire in an hour, unsigned) and a refresh token.
    void setTokenReply(const QByteArray &json) { m_tokenReply = json; }
    QByteArray tokenReply() const { return m_tokenReply; }
    QList<TokenExchange> tokenExchanges() const { return m_exchanges; }

    // An unsigned JWT ("header.payload.") with the given payload.
    static QString makeJwt(const QByteArray &payloadJson);
    // A JWT with "sub" and "exp" (and "platformSession": true when asked).
    static QString makeJwt(const QDateTime &expiry, bool platformSession = false);

    // --- Token refresh (grant_type=refresh_token on the token endpoint) -----------------------
    // By default every refresh is accepted and answered with a new id token (a JWT that
    // expires at refreshExpiry(), distinct per refresh), an access token and a new refresh
    // token. A refused refresh token gets 400 {"error":"invalid_grant"}.
    void setRefreshReply(const QByteArray &json) { m_refreshReply = json; }
    void refuseRefreshToken(const QString &refreshToken)
    {
        m_refusedRefreshTokens.append(refreshToken);
    }
    void setRefreshExpiry(const QDateTime &expiry) { m_refreshExpiry = expiry; }
    QDateTime refreshExpiry() const { return m_refreshExpiry; }
    // The refresh tokens received, in order, and the id tokens handed out for them.
    QStringList refreshGrants() const { return m_refreshGrants; }
    QStringList refreshedTokens() const { return m_refreshedTokens; }

    // --- Account calls --------------------------------------------------------------------------
    // Routes that need a bearer answer 401 {"message":"Unauthorized"} when the request carries
    // no "Authorization: Bearer ..." or a rejected bearer; otherwise the state set here. Every
    // route is a server() route, so a test can script any of them instead.
    void rejectBearer(const QString &token) { m_rejectedBearers.append(token); }
    // The bearers of authorised requests, in order ("" for a request without one).
    QStringList bearersSeen() const;

    void setUser(const QByteArray &json) { m_user = json; }
    void setOrganizations(const QByteArray &json) { m_organizations = json; }
    // The project list of one organisation; an organisation without one has an empty list.
    void setProjects(const QString &organizationId, const QByteArray &json);
    void setWorkspaces(const QByteArray &json) { m_workspaces = json; }
    // The clone-repositories answer of every project.
    void setCloneRepositories(const QByteArray &json) { m_cloneRepositories = json; }
    void setRegisterReply(const QByteArray &json) { m_registerReply = json; }
    void setRemoteDevelopmentSessionReply(const QByteArray &json) { m_remoteSessionReply = json; }

    // The workspace bootstrap exchange accepts this token (default "fixture-bootstrap-token")
    // and answers with a platform session token ({"accessToken": JWT with platformSession}).
    void setBootstrapToken(const QString &token) { m_bootstrapToken = token; }
    QString platformSessionToken() const { return m_platformToken; }

    // --- GitLab ----------------------------------------------------------------------------------
    // "/auth/gitlab/config" needs no bearer and serves this JSON (by default addresses on the
    // current GitLab host).
    void setGitlabConfig(const QByteArray &json) { m_gitlabConfig = json; }
    static QByteArray defaultGitlabConfig();
    // "/my/gitlab-tokens/ensure-native-app" needs a bearer and answers with this JSON and
    // status (by default a created token, nativeAppGitToken()).
    void setNativeAppGitTokenReply(const QByteArray &json, int status = 200)
    {
        m_nativeAppGitTokenReply = json;
        m_nativeAppGitTokenStatus = status;
    }
    static constexpr auto nativeAppGitToken = "glpat-fixture-native-app-token";

    static QByteArray defaultUser();
    static QByteArray defaultOrganizations();                         // "org-1" and "org-2"
    static QByteArray defaultProjects(const QString &organizationId); // one project per org

private:
    struct IssuedCode
    {
        QString challenge;
        QString redirectUri;
        QString clientId;
    };
    FixtureReply answerToken(const RecordedRequest &request);
    void setUpAccountRoutes();
    FixtureReply answerRefresh(const RecordedRequest &request);
    FixtureReply answerBootstrap(const RecordedRequest &request);
    void addAccountRoute(const QByteArray &method, const QString &path, bool prefix,
                         std::function<FixtureReply(const RecordedRequest &)> reply);
    bool isAuthorised(const RecordedRequest &request) const;

    FixtureHttpServer m_server;
    QByteArray m_tokenReply;
    QHash<QString, IssuedCode> m_codes;
    QList<QUrl> m_authorizationAddresses;
    QList<TokenExchange> m_exchanges;
    int m_nextCode = 1;

    QByteArray m_refreshReply;
    QStringList m_refusedRefreshTokens;
    QDateTime m_refreshExpiry;
    QStringList m_refreshGrants;
    QStringList m_refreshedTokens;
    QStringList m_rejectedBearers;
    QByteArray m_user;
    QByteArray m_organizations;
    QHash<QString, QByteArray> m_projects;
    QByteArray m_workspaces = "[]";
    QByteArray m_cloneRepositories;
    QByteArray m_registerReply;
    QByteArray m_remoteSessionReply;
    QByteArray m_gitlabConfig;
    QByteArray m_nativeAppGitTokenReply;
    int m_nativeAppGitTokenStatus = 200;
    QString m_bootstrapToken = QStringLiteral("fixture-bootstrap-token");
    QString m_platformToken;
};

} // namespace quorrel::test
