#include "fixture_platform_backend.h"

#include <nlohmann/json.hpp>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace quorrel::test {

namespace {

QString s256(const QString &verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray jsonError(const QByteArray &error)
{
    return R"({"error":")" + error + R"("})";
}

} // namespace

FixturePlatformBackend::FixturePlatformBackend()
{
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 3600;
    const QByteArray payload = R"({"sub":"u1","exp":)" + QByteArray::number(expiry) + "}";
    m_tokenReply = R"({"id_token":")" + makeJwt(payload).toLatin1() + R"(","access_token":")" +
                   makeJwt(payload).toLatin1() +
                   R"(","refresh_token":"fixture-refresh-token","token_type":"Bearer"})";
    setOidcConfig(defaultOidcConfig());
    m_server.route("POST", QString::fromLatin1(tokenPath))
        .handle([this](const RecordedRequest &request) { return answerToken(request); });
    setUpAccountRoutes();
}

FixturePlatformBackend::~FixturePlatformBackend() = default;

QString FixturePlatformBackend::backendUrl() const
{
    return m_server.baseUrl().toString();
}

QUrl FixturePlatformBackend::authorizeUrl() const
{
    return m_server.url(QString::fromLatin1(authorizePath));
}

QUrl FixturePlatformBackend::tokenUrl() const
{
    return m_server.url(QString::fromLatin1(tokenPath));
}

QByteArray FixturePlatformBackend::defaultOidcConfig() const
{
    return R"({"authorizeUrl":")" + authorizeUrl().toEncoded() + R"(","clientId":")" + clientId +
           R"(","logoutUrl":")" + m_server.url(QString::fromLatin1(logoutPath)).toEncoded() +
           R"(","scope":"openid profile email offline_access","tokenUrl":")" +
           tokenUrl().toEncoded() + R"("})";
}

void FixturePlatformBackend::setOidcConfig(const QByteArray &json)
{
    m_server.route("GET", u"/auth/oidc/config"_s).clear().reply(FixtureReply::json(json));
}

FixturePlatformBackend::Authorization FixturePlatformBackend::authorize(const QUrl &address)
{
    m_authorizationAddresses.append(address);
    const QUrlQuery query(address);
    const auto item = [&](const QString &key) {
        return query.queryItemValue(key, QUrl::FullyDecoded);
    };
    Authorization result;
    const QUrl redirect(item(u"redirect_uri"_s));
    if (address.adjusted(QUrl::RemoveQuery) != authorizeUrl())
        result.error = u"wrong authorisation endpoint"_s;
    else if (item(u"client_id"_s) != QLatin1StringView(clientId))
        result.error = u"unknown client"_s;
    else if (item(u"response_type"_s) != u"code"_s)
        result.error = u"unsupported response type"_s;
    else if (redirect.scheme() != u"http"_s || redirect.host() != u"127.0.0.1"_s ||
             redirect.port() <= 0)
        result.error = u"redirect address is not on the loopback"_s;
    else if (item(u"code_challenge_method"_s) != u"S256"_s)
        result.error = u"challenge method is not S256"_s;
    else if (item(u"code_challenge"_s).size() != 43)
        result.error = u"challenge is not a SHA-256 digest"_s;
    if (!result.error.isEmpty())
        return result;

    result.code = u"fixture-code-%1"_s.arg(m_nextCode++);
    m_codes.insert(result.code,
                   {item(u"code_challenge"_s), item(u"redirect_uri"_s), item(u"client_id"_s)});
    QUrlQuery back;
    back.addQueryItem(u"code"_s, result.code);
    back.addQueryItem(u"state"_s, item(u"state"_s));
    result.redirectTo = redirect;
    result.redirectTo.setQuery(back);
    return result;
}

FixtureReply FixturePlatformBackend::answerToken(const RecordedRequest &request)
{
    const QUrlQuery form(QString::fromLatin1(request.body));
    const auto field = [&](const QString &key) {
        return form.queryItemValue(key, QUrl::FullyDecoded);
    };
    TokenExchange exchange{field(u"grant_type"_s),
                           field(u"code"_s),
                           field(u"code_verifier"_s),
                           field(u"redirect_uri"_s),
                           false,
                           QString()};
    const auto refuse = [&](const QString &why) {
        exchange.error = why;
        m_exchanges.append(exchange);
        return FixtureReply::json(jsonError("invalid_grant"), 400);
    };
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return refuse(u"not a form"_s);
    if (exchange.grantType == u"refresh_token"_s)
        return answerRefresh(request);
    if (exchange.grantType != u"authorization_code"_s)
        return refuse(u"unsupported grant"_s);
    const auto issued = m_codes.constFind(exchange.code);
    if (issued == m_codes.constEnd())
        return refuse(u"unknown or used code"_s);
    const IssuedCode code = *issued;
    m_codes.remove(exchange.code); // one use only
    if (field(u"client_id"_s) != code.clientId)
        return refuse(u"client differs"_s);
    if (exchange.redirectUri != code.redirectUri)
        return refuse(u"redirect address differs"_s);
    if (exchange.verifier.isEmpty() || s256(exchange.verifier) != code.challenge)
        return refuse(u"verifier does not match the challenge"_s);
    exchange.accepted = true;
    m_exchanges.append(exchange);
    return FixtureReply::json(m_tokenReply);
}

QString FixturePlatformBackend::makeJwt(const QByteArray &payloadJson)
{
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"none","typ":"JWT"})") + '.' + encode(payloadJson) +
                               '.');
}

QString FixturePlatformBackend::makeJwt(const QDateTime &expiry, bool platformSession)
{
    QByteArray payload = R"({"sub":"u1","exp":)" + QByteArray::number(expiry.toSecsSinceEpoch());
    if (platformSession)
        payload += R"(,"platformSession":true)";
    return makeJwt(payload + '}');
}

QByteArray FixturePlatformBackend::defaultUser()
{
    return R"({"id":"u1","username":"ada","email":"ada@example.org","name":"Ada Lovelace",)"
           R"("avatar_url":"https://example.org/ada.png"})";
}

QByteArray FixturePlatformBackend::defaultOrganizations()
{
    return R"([{"id":"org-1","name":"Org One","slug":"org-one","role":"owner","projectCount":1},)"
           R"({"id":"org-2","name":"Org Two","slug":"org-two","role":"member","projectCount":1}])";
}

QByteArray FixturePlatformBackend::defaultProjects(const QString &organizationId)
{
    const QByteArray id = organizationId.toUtf8();
    return R"([{"id":")" + id + R"(-p1","name":"Project of )" + id + R"(","slug":")" + id +
           R"(-p1","accessLevel":"developer","createdAt":"2026-01-02T03:04:05Z",)"
           R"("repositories":[{"type":"app","name":"api","repositoryName":"api","techStack":"go"}]}])";
}

QByteArray FixturePlatformBackend::defaultGitlabConfig()
{
    return R"({"webOrigin":"https:\/\/gitlab.trelvix.com",)"
           R"("apiBaseUrl":"https:\/\/gitlab.trelvix.com\/api\/v4"})";
}

void FixturePlatformBackend::setProjects(const QString &organizationId, const QByteArray &json)
{
    m_projects.insert(organizationId, json);
}

QStringList FixturePlatformBackend::bearersSeen() const
{
    QStringList bearers;
    for (const RecordedRequest &request : m_server.requests()) {
        if (request.path.startsWith(u"/my/"_s) || request.path.startsWith(u"/auth/me"_s) ||
            request.path.startsWith(u"/auth/remote-development/"_s)) {
            const QByteArray header = request.header("Authorization");
            bearers.append(header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7))
                                                        : QString());
        }
    }
    return bearers;
}

bool FixturePlatformBackend::isAuthorised(const RecordedRequest &request) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return false;
    const QString bearer = QString::fromUtf8(header.mid(7)).trimmed();
    return !bearer.isEmpty() && !m_rejectedBearers.contains(bearer);
}

void FixturePlatformBackend::addAccountRoute(
    const QByteArray &method, const QString &path, bool prefix,
    std::function<FixtureReply(const RecordedRequest &)> reply)
{
    FixtureRoute &route =
        prefix ? m_server.routePrefix(method, path) : m_server.route(method, path);
    route.handle([this, reply = std::move(reply)](const RecordedRequest &request) {
        if (!isAuthorised(request))
            return FixtureReply::json(R"({"message":"Unauthorized"})", 401);
        return reply(request);
    });
}

void FixturePlatformBackend::setUpAccountRoutes()
{
    m_refreshExpiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    m_platformToken = makeJwt(QDateTime::currentDateTimeUtc().addSecs(3600), true);
    m_user = defaultUser();
    m_organizations = defaultOrganizations();
    m_cloneRepositories =
        R"({"gitlabGroupPath":"group","repositories":[{"name":"api","gitlabPath":"group/api"}]})";
    m_registerReply = R"({"agentToken":"fixture-agent-token","computer":{"id":"computer-1",)"
                      R"("publicHostname":"c1.example.org","overviewUrl":"",)"
                      R"("randomHostname":"rnd-1"}})";
    m_remoteSessionReply = R"({"establishUrl":"https://remote.example.org/establish?t=1"})";

    addAccountRoute("GET", u"/auth/me"_s, false,
                    [this](const RecordedRequest &) { return FixtureReply::json(m_user); });
    addAccountRoute("GET", u"/my/organizations"_s, false, [this](const RecordedRequest &) {
        return FixtureReply::json(m_organizations);
    });
    addAccountRoute("GET", u"/my/organizations/"_s, true, [this](const RecordedRequest &request) {
        // "/my/organizations/<id>/projects"
        const QString rest = request.path.mid(int(qstrlen("/my/organizations/")));
        if (!rest.endsWith(u"/projects"_s))
            return FixtureReply::json(R"({"message":"Not found"})", 404);
        const QString id = rest.chopped(int(qstrlen("/projects")));
        return FixtureReply::json(m_projects.value(id, defaultProjects(id)));
    });
    addAccountRoute("GET", u"/my/workspaces"_s, false,
                    [this](const RecordedRequest &) { return FixtureReply::json(m_workspaces); });
    addAccountRoute("POST", u"/my/organizations/"_s, true, [this](const RecordedRequest &request) {
        if (!request.path.endsWith(u"/computers/register"_s))
            return FixtureReply::json(R"({"message":"Not found"})", 404);
        return FixtureReply::json(m_registerReply);
    });
    addAccountRoute("PATCH", u"/my/computers/"_s, true,
                    [](const RecordedRequest &) { return FixtureReply::json("{}"); });
    addAccountRoute("POST", u"/my/projects/"_s, true,
                    [](const RecordedRequest &) { return FixtureReply::json("{}"); });
    addAccountRoute("GET", u"/my/local-app/projects/"_s, true, [this](const RecordedRequest &) {
        return FixtureReply::json(m_cloneRepositories);
    });
    addAccountRoute(
        "POST", u"/auth/remote-development/session"_s, false,
        [this](const RecordedRequest &) { return FixtureReply::json(m_remoteSessionReply); });
    m_gitlabConfig = defaultGitlabConfig();
    m_nativeAppGitTokenReply = R"({"patName":"quorrel-native-app","patExists":false,)"
                               R"("action":"created","token":")" +
                               QByteArray(nativeAppGitToken) + R"("})";
    m_server.route("GET", u"/auth/gitlab/config"_s).handle([this](const RecordedRequest &) {
        return FixtureReply::json(m_gitlabConfig);
    });
    addAccountRoute("POST", u"/my/gitlab-tokens/ensure-native-app"_s, false,
                    [this](const RecordedRequest &) {
                        return FixtureReply::json(m_nativeAppGitTokenReply,
                                                  m_nativeAppGitTokenStatus);
                    });
    // The heartbeat carries its agent token in the body, not as a bearer.
    m_server.routePrefix("POST", u"/computer-agent/"_s)
        .reply(FixtureReply::bytes(QByteArray(), 204));
    m_server.route("POST", u"/auth/workspace-bootstrap/exchange"_s)
        .handle([this](const RecordedRequest &request) { return answerBootstrap(request); });
}

FixtureReply FixturePlatformBackend::answerRefresh(const RecordedRequest &request)
{
    const QUrlQuery form(QString::fromLatin1(request.body));
    const QString refreshToken = form.queryItemValue(u"refresh_token"_s, QUrl::FullyDecoded);
    m_refreshGrants.append(refreshToken);
    if (form.queryItemValue(u"client_id"_s) != QLatin1StringView(clientId) ||
        refreshToken.isEmpty() || m_refusedRefreshTokens.contains(refreshToken)) {
        return FixtureReply::json(R"({"error":"invalid_grant","message":"Refresh token expired"})",
                                  400);
    }
    if (!m_refreshReply.isEmpty())
        return FixtureReply::json(m_refreshReply);
    const int round = int(m_refreshGrants.size());
    const QByteArray payload = R"({"sub":"u1","round":)" + QByteArray::number(round) +
                               R"(,"exp":)" +
                               QByteArray::number(m_refreshExpiry.toSecsSinceEpoch()) + "}";
    const QString idToken = makeJwt(payload);
    m_refreshedTokens.append(idToken);
    return FixtureReply::json(R"({"id_token":")" + idToken.toLatin1() + R"(","access_token":")" +
                              idToken.toLatin1() + R"(","refresh_token":"fixture-refresh-token-)" +
                              QByteArray::number(round) + R"("})");
}

FixtureReply FixturePlatformBackend::answerBootstrap(const RecordedRequest &request)
{
    QString token;
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (document.isObject())
        token = document.object().value(u"bootstrapToken"_s).toString();
    if (token.isEmpty() || token != m_bootstrapToken)
        return FixtureReply::json(R"({"message":"Bootstrap token rejected"})", 401);
    return FixtureReply::json(R"({"accessToken":")" + m_platformToken.toLatin1() + R"("})");
}

} // namespace quorrel::test
