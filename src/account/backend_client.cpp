/*
 * Sends the program's requests to the backend and turns the answers into JSON or model values,
 * masking the secrets that went out from any error text. Calls made as the signed-in user go
 * through sendAuthenticated, which asks the AccessTokenProvider for a bearer, sends, and on a 401
 * sends once more with a refreshed bearer when the provider allows it; getJson, getJsonList,
 * postJson and patchJson then decode that answer. Calls that carry no session bearer (OIDC
 * configuration, token refresh, workspace exchange, heartbeat, GitLab configuration) go through
 * sendDirect. After each await the lifetime token is checked, so a client whose guard is gone
 * throws instead of going on. decodeResponse raises BackendRequestException with the status for
 * failing answers, and a FormatError that leaves out the body for answers that are not JSON.
 */
#include "backend_client.h"

#include "oidc_sign_in.h"

#include "core/logging/kx_logger.h"
#include "core/platform/http_client.h"

#include <nlohmann/json.hpp>
#include <QUrlQuery>

namespace quorrel::account {

using namespace Qt::StringLiterals;
using core::Json;

namespace {

// Thrown when an answer succeeded but is missing or has the wrong JSON shape; it carries no status
// code.
constexpr auto kUnexpectedResponse = "Unexpected backend response.";
constexpr auto kGitlabConfigPath = "/auth/gitlab/config";
constexpr auto kNativeAppGitTokenPath = "/my/gitlab-tokens/ensure-native-app";

// Tokens are long; anything this short is no secret worth masking and would garble the text.
constexpr qsizetype kShortestMaskedSecret = 8;

// Each secret of at least kShortestMaskedSecret characters is replaced by "***" everywhere in the
// text. Shorter ones, the empty string included, are skipped, so replace never runs with a blank
// pattern. Example: with secrets {"abc", a 40-character bearer}, "abc" stays in the text and the
// bearer becomes ***.
QString masked(QString message, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.size() >= kShortestMaskedSecret)
            message.replace(secret, u"***"_s);
    }
    return message;
}

// Uses the body's "message" when the body is an object: a string as it is, or the first element of
// a non-empty array (as text when it is a string, else its JSON dump). Anything else, or no body,
// gives the status text. Example: {"message":["name is empty",2]} gives "name is empty";
// {"message":[]} with status 502 gives "...status 502.".
QString errorMessage(const std::optional<Json> &reply, int status)
{
    if (reply && reply->is_object()) {
        const auto it = reply->find("message");
        if (it != reply->end()) {
            if (it->is_string())
                return core::fromJsonString(it->get_ref<const std::string &>());
            if (it->is_array() && !it->empty()) {
                const Json &first = it->front();
                return first.is_string()
                           ? core::fromJsonString(first.get_ref<const std::string &>())
                           : core::fromJsonString(first.dump());
            }
        }
    }
    return u"Backend request failed with status %1."_s.arg(status);
}

// Builds a form-encoded body in the given order: names go in as they are, values are
// percent-encoded, pairs are joined by '&'. Example: {{"a","x y"},{"b","1"}} gives "a=x%20y&b=1".
QByteArray formBody(std::initializer_list<std::pair<const char *, QString>> fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Sets key only when the trimmed value is not empty, so a blank field is left out of the body
// instead of being sent as "".
Json trimmedUnlessBlank(Json body, const char *key, const QString &value)
{
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        body[key] = core::toJsonString(trimmed);
    return body;
}

// Literals stay out of coroutine bodies (see docs/hacking.md).
void logGitlabConfigDropped()
{
    core::KxLogger::dropped(u"[Backend] GitLab addresses not loaded"_s);
}

// Raised before any request is made when no usable bearer is at hand; it has no status code.
BackendRequestException notSignedIn()
{
    return BackendRequestException(u"Nicht angemeldet."_s);
}

// Built by hand instead of through sendAuthenticated. It uses the given bearer, marks the request
// as carrying a secret, and keeps the same time limit and reply size cap as the other calls.
core::HttpRequest nativeAppGitTokenRequest(QUrl url, const QString &bearer,
                                           const QString &hostname, bool hasLocalToken,
                                           std::chrono::milliseconds timeLimit)
{
    Json body = Json::object();
    body["hostname"] = core::toJsonString(hostname);
    body["hasLocalToken"] = hasLocalToken;
    core::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + bearer.toUtf8()}};
    request.body = core::dumpJson(body);
    request.timeout = timeLimit;
    request.carriesSecret = true;
    request.maxBodyBytes = BackendClient::maxReplyBytes;
    return request;
}

// The token call's answer; its own texts, unlike decodeResponse().
Json nativeAppGitTokenReply(const core::HttpResponse &response, const QString &bearer)
{
    std::optional<Json> value;
    // On success, an empty body, one that is not JSON and one that is not an object all raise the
    // same error. The parser's message is thrown away.
    if (response.isSuccess()) {
        try {
            const QString text = response.text();
            if (!text.isEmpty())
                value = core::parseJson(text.toUtf8());
        } catch (const core::FormatError &) {
            // Not an object either; the parser's text may quote the token.
            value.reset();
        }
        if (!value || !value->is_object())
            throw BackendRequestException(u"Unerwartete Backend-Antwort."_s);
        return std::move(*value);
    }

    // On failure, a body that is not JSON gives a FormatError with only the status. Otherwise a
    // "token" string in the body is added to the secrets next to the bearer before the message is
    // masked.
    const QString text = response.text();
    if (!text.isEmpty()) {
        try {
            value = core::parseJson(text.toUtf8());
        } catch (const core::FormatError &) {
            throw core::FormatError(
                u"The backend answered with status %1 and a body that is not JSON."_s.arg(
                    response.status));
        }
    }
    QStringList secrets{bearer};
    QString message;
    if (value && value->is_object()) {
        const auto token = value->find("token");
        if (token != value->end() && token->is_string())
            secrets.append(core::fromJsonString(token->get_ref<const std::string &>()));
        const auto found = value->find("message");
        if (found != value->end() && found->is_string())
            message = core::fromJsonString(found->get_ref<const std::string &>());
    }
    // When the body gives no message, or only whitespace, the status text is used instead.
    if (message.trimmed().isEmpty())
        message = u"GitLab Token konnte nicht vorbereitet werden (HTTP %1)."_s.arg(response.status);
    throw BackendRequestException(masked(message, secrets), response.status);
}

} // namespace

// statusCode stays empty for errors raised locally, such as shape checks or the not-signed-in
// case.
BackendRequestException::BackendRequestException(QString message, std::optional<int> statusCode)
    : core::Error(std::move(message))
    , m_statusCode(statusCode)
{}

QString backendConnectionFailureText(const QString &backendUrl)
{
    return u"Die Verbindung zum Backend unter "_s + backendUrl +
           u" konnte nicht hergestellt werden."_s;
}

// The body is parsed before the status is checked, so the failure text can use its message. As a
// result, a failing answer with a body that is not JSON, such as a 500 with an HTML page, gives
// FormatError rather than BackendRequestException.
std::optional<Json> decodeResponse(const core::HttpResponse &response, const QStringList &secrets)
{
    const QString text = response.text();
    std::optional<Json> value;
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        try {
            value = core::parseJson(utf8);
        } catch (const core::FormatError &) {
            // The parser's own text quotes what it read, which may be part of a token.
            throw core::FormatError(
                u"The backend answered with status %1 and a body that is not JSON."_s.arg(
                    response.status));
        }
    }
    // A successful answer with an empty body gives nullopt; callers that need an object use
    // decodeObjectResponse.
    if (response.isSuccess())
        return value;
    throw BackendRequestException(masked(errorMessage(value, response.status), secrets),
                                  response.status);
}

// Same as decodeResponse, but an empty or non-object body on success also fails, with
// kUnexpectedResponse and no status.
Json decodeObjectResponse(const core::HttpResponse &response, const QStringList &secrets)
{
    std::optional<Json> value = decodeResponse(response, secrets);
    if (!value || !value->is_object())
        throw BackendRequestException(QString::fromLatin1(kUnexpectedResponse));
    return std::move(*value);
}

// secrets holds every bearer that was sent, so up to two after a retry. All of them are masked
// from the error text.
struct BackendClient::Sent
{
    core::HttpResponse response;
    QStringList secrets; // the bearers that went out
};

BackendClient::BackendClient(core::HttpClient &http, AccessTokenProvider &tokens,
                             std::function<QString()> baseUrl, std::chrono::milliseconds timeLimit)
    : m_http(http)
    , m_tokens(tokens)
    , m_baseUrl(std::move(baseUrl))
    , m_timeLimit(timeLimit)
{}

// The base is read from the callback on every call, so a changed backend address applies from the
// next request. The path is appended with no separator, so the paths used here start with "/".
QUrl BackendClient::urlFor(const QString &path) const
{
    return QUrl(baseUrl() + path);
}

// Every reserved character is encoded, '/' included, so an id cannot add path levels. Example:
// "a/b" becomes "a%2Fb".
QString BackendClient::pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Sends with only the given Content-Type and no Authorization header.
QCoro::Task<core::HttpResponse> BackendClient::sendDirect(QByteArray method, QUrl url,
                                                          QByteArray contentType, QByteArray body,
                                                          bool carriesSecret)
{
    core::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = {{"Content-Type", std::move(contentType)}};
    request.body = std::move(body);
    request.timeout = m_timeLimit;
    request.carriesSecret = carriesSecret;
    request.maxBodyBytes = maxReplyBytes;
    co_return co_await m_http.send(std::move(request));
}

QCoro::Task<BackendClient::Sent> BackendClient::sendAuthenticated(QByteArray method, QString path,
                                                                  std::optional<Json> body)
{
    // The body is serialised once, so the retry sends the same bytes; with no body the payload is
    // empty.
    const QByteArray payload = body ? core::dumpJson(*body) : QByteArray();
    // Captures by reference. Each call is awaited inside this frame, while method, path and
    // payload still exist.
    auto sendWith = [&](const std::optional<QString> &token) -> QCoro::Task<core::HttpResponse> {
        core::HttpRequest request;
        request.method = method;
        request.url = urlFor(path);
        request.headers = {{"Content-Type", "application/json"}};
        // Without a bearer the request still goes out, with no Authorization header and
        // carriesSecret false.
        if (token)
            request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
        request.body = payload;
        request.timeout = m_timeLimit;
        request.carriesSecret = token.has_value();
        request.maxBodyBytes = maxReplyBytes;
        co_return co_await m_http.send(std::move(request));
    };

    const auto alive = m_lifetime.token();
    Sent sent;
    std::optional<QString> token = co_await m_tokens.validAccessToken();
    alive.throwIfGone();
    if (token)
        sent.secrets.append(*token);
    sent.response = co_await sendWith(token);
    alive.throwIfGone();
    // At most one retry, and only for 401 (403 is not retried). A second 401 is returned as it is
    // and turned into an error by the caller's decode step.
    if (sent.response.status == 401 && m_tokens.canRefreshAfterUnauthorized()) {
        token = co_await m_tokens.refreshedAccessToken();
        alive.throwIfGone();
        if (token)
            sent.secrets.append(*token);
        sent.response = co_await sendWith(token);
    }
    co_return sent;
}

QCoro::Task<Json> BackendClient::getJson(QString path)
{
    const Sent sent = co_await sendAuthenticated("GET", std::move(path), std::nullopt);
    co_return decodeObjectResponse(sent.response, sent.secrets);
}

// The top level must be an array. Its elements are copied without checking their shape; the
// model's fromJson reads each one.
QCoro::Task<QList<Json>> BackendClient::getJsonList(QString path)
{
    const Sent sent = co_await sendAuthenticated("GET", std::move(path), std::nullopt);
    const std::optional<Json> value = decodeResponse(sent.response, sent.secrets);
    if (!value || !value->is_array())
        throw BackendRequestException(QString::fromLatin1(kUnexpectedResponse));
    QList<Json> elements;
    elements.reserve(qsizetype(value->size()));
    for (const Json &element : *value)
        elements.append(element);
    co_return elements;
}

QCoro::Task<Json> BackendClient::postJson(QString path, Json body)
{
    const Sent sent = co_await sendAuthenticated("POST", std::move(path), std::move(body));
    co_return decodeObjectResponse(sent.response, sent.secrets);
}

QCoro::Task<Json> BackendClient::patchJson(QString path, Json body)
{
    const Sent sent = co_await sendAuthenticated("PATCH", std::move(path), std::move(body));
    co_return decodeObjectResponse(sent.response, sent.secrets);
}

QCoro::Task<OidcClientConfig> BackendClient::fetchOidcConfig()
{
    const core::HttpResponse response =
        co_await sendDirect("GET", oidcConfigUrl(baseUrl()), "application/json", {}, false);
    co_return OidcClientConfig::fromJson(decodeObjectResponse(response));
}

// The refresh goes form-encoded to the configuration's token address, not to the backend base. The
// refresh token is masked from any error text.
QCoro::Task<Json> BackendClient::refreshTokens(OidcClientConfig config, QString refreshToken)
{
    const QByteArray body = formBody({{"grant_type", u"refresh_token"_s},
                                      {"client_id", config.clientId},
                                      {"refresh_token", refreshToken}});
    const core::HttpResponse response = co_await sendDirect(
        "POST", QUrl(config.tokenUrl), "application/x-www-form-urlencoded", body, true);
    co_return decodeObjectResponse(response, {refreshToken});
}

QCoro::Task<std::optional<Json>> BackendClient::exchangeWorkspaceBootstrap(QString bootstrapToken,
                                                                           QString deviceId)
{
    Json body = Json::object();
    body["bootstrapToken"] = core::toJsonString(bootstrapToken);
    body["deviceId"] = core::toJsonString(deviceId);
    const core::HttpResponse response =
        co_await sendDirect("POST", urlFor(u"/auth/workspace-bootstrap/exchange"_s),
                            "application/json", core::dumpJson(body), true);
    // A refused token is an answer, not a failure: the caller falls back to signing in.
    if (!response.isSuccess())
        co_return std::nullopt;
    std::optional<Json> value = decodeResponse(response, {bootstrapToken});
    if (!value || !value->is_object())
        co_return std::nullopt;
    co_return value;
}

QCoro::Task<std::optional<Json>> BackendClient::fetchGitlabPublicConfig()
{
    const QUrl url = urlFor(QString::fromLatin1(kGitlabConfigPath));
    // Any core::Error from sending or decoding is caught and logged, and the call ends with
    // nullopt. A failing status or a wrong shape returns nullopt without logging.
    try {
        const core::HttpResponse response =
            co_await sendDirect("GET", url, "application/json", {}, false);
        if (!response.isSuccess())
            co_return std::nullopt;
        std::optional<Json> value = decodeResponse(response);
        if (!value || !value->is_object())
            co_return std::nullopt;
        co_return value;
    } catch (const core::Error &) {
        // The caller takes the build setting's addresses instead.
        logGitlabConfigDropped();
    }
    co_return std::nullopt;
}

QCoro::Task<Json> BackendClient::ensureNativeAppGitToken(QString hostname, bool hasLocalToken)
{
    const auto alive = m_lifetime.token();
    const std::optional<QString> held = co_await m_tokens.validAccessToken();
    alive.throwIfGone();
    // A missing bearer, or one that is blank after trimming, counts as not signed in.
    const QString bearer = held.value_or(QString()).trimmed();
    if (bearer.isEmpty())
        throw notSignedIn();

    core::HttpRequest request =
        nativeAppGitTokenRequest(urlFor(QString::fromLatin1(kNativeAppGitTokenPath)), bearer,
                                 hostname, hasLocalToken, m_timeLimit);
    // Sent once: a resend after a refresh could make the backend prepare a second token.
    const core::HttpResponse response = co_await m_http.send(std::move(request));
    co_return nativeAppGitTokenReply(response, bearer);
}

QCoro::Task<AuthenticatedUser> BackendClient::fetchCurrentUser()
{
    co_return AuthenticatedUser::fromJson(co_await getJson(u"/auth/me"_s));
}

QCoro::Task<QList<UserOrganization>> BackendClient::fetchOrganizations()
{
    QList<UserOrganization> organizations;
    // Each element of the array becomes one organisation, in the order the backend sent them.
    for (const Json &entry : co_await getJsonList(u"/my/organizations"_s))
        organizations.append(UserOrganization::fromJson(entry));
    co_return organizations;
}

QCoro::Task<QList<UserProject>> BackendClient::fetchProjects(QString organizationId)
{
    // The organisation id is percent-encoded as a single path segment.
    const QString path = u"/my/organizations/"_s + pathSegment(organizationId) + u"/projects"_s;
    QList<UserProject> projects;
    for (const Json &entry : co_await getJsonList(path))
        projects.append(UserProject::fromJson(entry));
    co_return projects;
}

QCoro::Task<QList<UserWorkspace>> BackendClient::fetchWorkspaces()
{
    QList<UserWorkspace> workspaces;
    for (const Json &entry : co_await getJsonList(u"/my/workspaces"_s))
        workspaces.append(UserWorkspace::fromJson(entry));
    co_return workspaces;
}

QCoro::Task<DeveloperComputerRegistration>
BackendClient::registerDeveloperComputer(QString deviceId, QString displayName,
                                         QString organizationId, QString appVersion)
{
    Json body = Json::object();
    body["deviceId"] = core::toJsonString(deviceId);
    body = trimmedUnlessBlank(std::move(body), "displayName", displayName);
    body = trimmedUnlessBlank(std::move(body), "platformAppVersion", appVersion);
    // operatingSystem is always sent as "windows".
    body["operatingSystem"] = "windows";
    const QString path =
        u"/my/organizations/"_s + pathSegment(organizationId) + u"/computers/register"_s;
    co_return DeveloperComputerRegistration::fromJson(co_await postJson(path, std::move(body)));
}

QCoro::Task<> BackendClient::updateDeveloperComputer(QString computerId, bool remoteDevEnabled)
{
    Json body = Json::object();
    body["remoteDevEnabled"] = remoteDevEnabled;
    // The reply is decoded only to check that it is an object; its content is not used.
    co_await patchJson(u"/my/computers/"_s + pathSegment(computerId) + u"/update-computer"_s,
                       std::move(body));
}

QCoro::Task<> BackendClient::sendComputerHeartbeat(QString computerId, QString agentToken,
                                                   QString version,
                                                   std::optional<bool> remoteDevEnabled)
{
    Json body = Json::object();
    body["agentToken"] = core::toJsonString(agentToken);
    body["version"] = core::toJsonString(version);
    if (remoteDevEnabled)
        body["remoteDevEnabled"] = *remoteDevEnabled;
    body["operatingSystem"] = "windows";
    // No bearer is sent; the agent token in the body identifies the computer. The answer is not
    // decoded, so a failing status raises nothing here. remoteDevEnabled is left out when it is
    // not given.
    co_await sendDirect("POST",
                        urlFor(u"/computer-agent/"_s + pathSegment(computerId) + u"/heartbeat"_s),
                        "application/json", core::dumpJson(body), true);
}

QCoro::Task<QString> BackendClient::establishRemoteDevelopmentSession(QString returnUrl)
{
    Json body = Json::object();
    body["returnUrl"] = core::toJsonString(returnUrl);
    const Json reply = co_await postJson(u"/auth/remote-development/session"_s, std::move(body));
    // A reply without "establishUrl", or with a blank one, is treated as a failure.
    const QString address =
        core::optionalString(reply, "establishUrl").value_or(QString()).trimmed();
    if (address.isEmpty())
        throw BackendRequestException(
            u"Remote-Entwicklungs-Session konnte nicht erstellt werden."_s);
    co_return address;
}

QCoro::Task<> BackendClient::reportProjectSetupTools(QString projectId, bool ready,
                                                     QList<ProjectSetupToolReport> tools)
{
    const QString id = projectId.trimmed();
    // A blank project id returns without sending anything and without an error.
    if (id.isEmpty())
        co_return;
    Json list = Json::array();
    for (const ProjectSetupToolReport &tool : tools) {
        Json entry = Json::object();
        entry["id"] = core::toJsonString(tool.id);
        entry["name"] = core::toJsonString(tool.name);
        entry["status"] = core::toJsonString(tool.status);
        list.push_back(std::move(entry));
    }
    Json body = Json::object();
    body["ready"] = ready;
    body["tools"] = std::move(list);
    co_await postJson(u"/my/projects/"_s + pathSegment(id) + u"/setup-tools"_s, std::move(body));
}

QCoro::Task<ProjectCloneRepositoriesPayload>
BackendClient::fetchProjectCloneRepositories(QString projectId)
{
    const QString id = projectId.trimmed();
    // A blank project id throws before any request is made, unlike reportProjectSetupTools.
    if (id.isEmpty())
        throw BackendRequestException(u"Projekt-ID fehlt."_s);
    const Json reply =
        co_await getJson(u"/my/local-app/projects/"_s + pathSegment(id) + u"/clone-repositories"_s);
    co_return ProjectCloneRepositoriesPayload::fromJson(reply);
}

} // namespace quorrel::account
