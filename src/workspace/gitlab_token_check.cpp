/*
 * Checks a GitLab token against the GitLab API and turns the outcome into sentences for the user.
 * inspectGitToken loads the addresses through GitlabAccess and sends nothing when whyNotSent names
 * a reason. Otherwise it asks the token self-query and, only when that does not answer 200, the
 * user query. Network and format errors become a "konnte nicht geprüft werden" message with the
 * token masked. inspectGitlabCliConnection wraps the same check for the token dialog through
 * cliStatus. remainingValidityLabel renders the time left until the self-query's expiry, measured
 * against the injected clock.
 */
#include "gitlab_token_check.h"

#include "gitlab_access.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/http_client.h"

#include <nlohmann/json.hpp>
#include <QUrl>

#include <algorithm>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

constexpr auto kSelfPath = "/personal_access_tokens/self";
constexpr auto kUserPath = "/user";

QString checkFailed(const QString &reason)
{
    return u"GitLab konnte nicht geprüft werden: "_s + reason;
}

bool isLoopbackHost(const QString &host)
{
    // The addresses must match exactly; only "localhost" ignores letter case. QUrl gives an IPv6
    // host without brackets, hence "::1".
    return host == u"127.0.0.1"_s || host == u"::1"_s ||
           host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        // Below 0x20 covers NUL, tab, CR and LF; 0x7f is DEL.
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

// Why the token is not sent, or none. A control character would end the header line and let
// the token write headers of its own.
std::optional<QString> whyNotSent(const QString &apiBaseUrl, const QString &token)
{
    if (hasControlCharacter(token))
        return u"Der Token enthält Steuerzeichen."_s;
    const QString text = apiBaseUrl.trimmed();
    if (text.isEmpty())
        return u"Die GitLab-API-Adresse fehlt."_s;
    // StrictMode rejects loosely formed addresses, and a text without a host such as "api/v4" is
    // refused too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return u"Die GitLab-API-Adresse ist ungültig."_s;
    // Plain http only for a test server on this computer.
    if (url.scheme() == u"https"_s || (url.scheme() == u"http"_s && isLoopbackHost(url.host())))
        return std::nullopt;
    return u"Die GitLab-API-Adresse ist keine HTTPS-Adresse."_s;
}

core::HttpRequest gitlabRequest(const QString &apiBaseUrl, const char *path, const QString &token,
                                std::chrono::milliseconds timeLimit)
{
    core::HttpRequest request;
    request.url = QUrl(apiBaseUrl.trimmed() + QString::fromLatin1(path));
    // The token travels only in the PRIVATE-TOKEN header, never in the address. The reply body is
    // capped at maxReplyBytes.
    request.headers = {{"PRIVATE-TOKEN", token.toUtf8()}, {"Accept", "application/json"}};
    request.timeout = timeLimit;
    request.carriesSecret = true;
    request.maxBodyBytes = GitlabTokenInspection::maxReplyBytes;
    return request;
}

// "expires_at" of the token self-query; a date alone is midnight local time. Absent, null or
// unreadable: none.
std::optional<QDateTime> tokenExpiry(const core::HttpResponse &response)
{
    core::Json object;
    try {
        // A parse failure is rethrown with a fixed text.
        object = core::parseJsonObject(response.text().toUtf8());
    } catch (const core::FormatError &) {
        // The parser's text would quote the answer.
        throw core::FormatError(u"Die Antwort von GitLab ist kein JSON-Objekt."_s);
    }
    const auto found = object.find("expires_at");
    // A missing key, null, a number or any other non-string gives no expiry.
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    const QString text = core::fromJsonString(found->get_ref<const std::string &>()).trimmed();
    // QDate reads the date part of a full time stamp too, so only a text of a date's length.
    const QDate date = text.size() == 10 ? QDate::fromString(text, Qt::ISODate) : QDate();
    if (date.isValid())
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid())
        return time;
    return std::nullopt;
}

QString acceptedMessage(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    if (!expiry)
        return u"Der GitLab Token ist gültig."_s;
    // Example: an expiry two days ahead gives "Der GitLab Token ist noch 2 Tage gültig."
    return u"Der GitLab Token ist noch "_s + remainingValidityLabel(*expiry, now) + u" gültig."_s;
}

QString userQueryMessage(bool accepted)
{
    // The user query carries no expiry, so an accepted token gets its own sentence saying none was
    // sent.
    return accepted ? u"Der GitLab Token ist gültig. Ein Ablaufdatum wurde nicht übermittelt."_s
                    : u"Der GitLab Token aus deinem Account ist ungültig oder abgelaufen."_s;
}

// Tokens are long; anything this short is no secret worth masking and would garble the text.
constexpr qsizetype kShortestMaskedToken = 8;

// Called from a catch block. Network texts name host and port only, and the token check's own
// texts quote nothing of the answer; the token is masked all the same.
QString failureMessage(const core::Error &error, const QString &token)
{
    core::KxLogger::dropped(u"[GitLab] token check failed"_s);
    // Every occurrence of the token is replaced; tokens shorter than 8 characters stay as they
    // are.
    QString reason = error.message();
    if (token.size() >= kShortestMaskedToken)
        reason.replace(token, u"***"_s);
    return checkFailed(reason);
}

QString cliMissingTokenMessage()
{
    return u"Auf diesem Rechner ist noch kein GitLab Token hinterlegt."_s;
}

GitlabCliConnectionStatus cliStatus(const GitConnectionStatus &checked)
{
    GitlabCliConnectionStatus status;
    status.hasToken = checked.hasToken;
    // tokenValid requires a token, and readyForGit mirrors it. Only a valid token gets the
    // dialog's own sentence; otherwise the check's message, such as a missing token or a failure,
    // is kept.
    status.tokenValid = checked.hasToken && checked.isValid;
    status.readyForGit = status.tokenValid;
    status.message =
        status.tokenValid
            ? u"Der GitLab Token ist gültig und kann für Git sowie den Projekt-Clone verwendet werden."_s
            : checked.message;
    if (checked.hasToken)
        status.expiresAt = checked.expiresAt;
    return status;
}

} // namespace

QString remainingValidityLabel(const QDateTime &expiry, const QDateTime &now)
{
    // The result is negative once the expiry has passed. An expiry of exactly now gives 0 and
    // falls through to "1 Minute".
    const qint64 milliseconds = now.msecsTo(expiry);
    if (milliseconds < 0)
        return u"abgelaufen"_s;
    // Each unit truncates. Example: 47 h 59 min gives "1 Tag", 90 min gives "1 Stunde", and 30 s
    // is raised by the clamp to "1 Minute".
    const qint64 seconds = milliseconds / 1000;
    const qint64 days = seconds / (24 * 3600);
    if (days >= 1)
        return QString::number(days) + (days == 1 ? u" Tag"_s : u" Tage"_s);
    const qint64 hours = seconds / 3600;
    if (hours >= 1)
        return QString::number(hours) + (hours == 1 ? u" Stunde"_s : u" Stunden"_s);
    const qint64 minutes = std::clamp<qint64>(seconds / 60, 1, 59);
    return QString::number(minutes) + (minutes == 1 ? u" Minute"_s : u" Minuten"_s);
}

QString missingGitTokenMessage()
{
    return u"Auf diesem Rechner ist noch kein Git Token hinterlegt."_s;
}

GitlabTokenInspection::GitlabTokenInspection(GitlabAccess &access, core::HttpClient &http,
                                             core::Clock &clock,
                                             std::chrono::milliseconds timeLimit)
    : m_access(access)
    , m_http(http)
    , m_clock(clock)
    , m_timeLimit(timeLimit)
{}

QCoro::Task<GitConnectionStatus> GitlabTokenInspection::inspectGitToken(QString token,
                                                                        QString missingTokenMessage)
{
    // If the object goes while the task is suspended, each throwIfGone after an await ends the
    // task with core::StateError.
    const auto alive = m_lifetime.token();
    const GitlabPublicConfig config = co_await m_access.ensureGitlabPublicConfigLoaded();
    alive.throwIfGone();

    GitConnectionStatus status;
    status.gitlabWebOrigin = config.webOrigin;
    // A blank or whitespace-only token counts as missing: hasToken stays false and nothing is
    // sent.
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty()) {
        status.message = missingTokenMessage;
        co_return status;
    }
    status.hasToken = true;
    // hasToken is already set, so an unusable address reports a token that was never checked, with
    // isValid false.
    if (const std::optional<QString> reason = whyNotSent(config.apiBaseUrl, trimmed)) {
        status.message = checkFailed(*reason);
        co_return status;
    }

    std::optional<QString> failure;
    try {
        const core::HttpRequest selfRequest =
            gitlabRequest(config.apiBaseUrl, kSelfPath, trimmed, m_timeLimit);
        const core::HttpResponse self = co_await m_http.send(selfRequest);
        alive.throwIfGone();
        // A 200 whose body is not a JSON object throws FormatError, and the catch below turns it
        // into a failure.
        if (self.status == 200) {
            status.expiresAt = tokenExpiry(self);
            status.isValid = true;
            status.message = acceptedMessage(status.expiresAt, m_clock.now());
            co_return status;
        }
        // Any other status on the self-query, e.g. 401 or 404, falls back to the user query. There
        // only 200 counts as valid.
        const core::HttpRequest userRequest =
            gitlabRequest(config.apiBaseUrl, kUserPath, trimmed, m_timeLimit);
        const core::HttpResponse user = co_await m_http.send(userRequest);
        status.isValid = user.status == 200;
        status.message = userQueryMessage(status.isValid);
    } catch (const core::NetworkError &error) {
        failure = failureMessage(error, trimmed);
    } catch (const core::FormatError &error) {
        failure = failureMessage(error, trimmed);
    }
    // A failure resets validity and expiry, so no part of an earlier result survives.
    if (failure) {
        status.isValid = false;
        status.expiresAt.reset();
        status.message = *failure;
    }
    co_return status;
}

QCoro::Task<GitlabCliConnectionStatus>
GitlabTokenInspection::inspectGitlabCliConnection(QString token)
{
    const QString missing = cliMissingTokenMessage();
    const GitConnectionStatus checked = co_await inspectGitToken(token, missing);
    co_return cliStatus(checked);
}

} // namespace quorrel::workspace
