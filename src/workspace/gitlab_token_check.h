#pragma once

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace quorrel::core {
class Clock;
class HttpClient;
} // namespace quorrel::core

namespace quorrel::workspace {

class GitlabAccess;

// A GitLab token checked against GitLab, for the Git set-up dialog.
struct GitConnectionStatus
{
    QString gitlabWebOrigin; // of the addresses used for the check
    bool hasToken = false;   // a non-blank token was given
    bool isValid = false;    // GitLab accepted it
    QString message;         // a sentence for the user
    // Only after a token self-query that named one.
    std::optional<QDateTime> expiresAt;

    bool operator==(const GitConnectionStatus &other) const = default;
};

// The same check for the GitLab token dialog; it shows the token as good only when all three
// flags are set.
struct GitlabCliConnectionStatus
{
    bool hasToken = false;
    bool tokenValid = false;
    bool readyForGit = false; // usable for Git and the project clone; equals tokenValid
    QString message;
    std::optional<QDateTime> expiresAt;

    bool operator==(const GitlabCliConnectionStatus &other) const = default;
};

// How long a token is still valid: "abgelaufen" when the expiry has passed, else whole days
// ("1 Tag", "2 Tage"), else whole hours ("1 Stunde", "3 Stunden"), else whole minutes, at least
// one and at most 59 ("1 Minute", "12 Minuten").
QString remainingValidityLabel(const QDateTime &expiry, const QDateTime &now);

// "Auf diesem Rechner ist noch kein Git Token hinterlegt."
QString missingGitTokenMessage();

// Checks GitLab tokens: GET "<API base>/personal_access_tokens/self" with the header
// "PRIVATE-TOKEN", and when that is refused "<API base>/user". Each request has a time limit.
// The token goes only to an https API base (http only to 127.0.0.1, ::1 and localhost); for
// any other base nothing is sent. The token never reaches a log or a message.
//
//     const GitConnectionStatus status = co_await inspection.inspectGitToken(token);
//
// The collaborators must outlive the object; a check still running when the object goes ends
// with core::StateError.
class GitlabTokenInspection final
{
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{std::chrono::seconds(15)};
    // Far above any real answer of these two calls.
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    GitlabTokenInspection(GitlabAccess &access, core::HttpClient &http, core::Clock &clock,
                          std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // Never fails otherwise: an empty token gives missingTokenMessage; an unusable API base, no
    // answer, a time-out or an answer that is no JSON object give "GitLab konnte nicht geprüft
    // werden: " and the reason.
    QCoro::Task<GitConnectionStatus> inspectGitToken(QString token,
                                                     QString missingTokenMessage =
                                                         missingGitTokenMessage());
    // inspectGitToken() with "Auf diesem Rechner ist noch kein GitLab Token hinterlegt." for an
    // empty token and the dialog's sentence for an accepted one.
    QCoro::Task<GitlabCliConnectionStatus> inspectGitlabCliConnection(QString token);

private:
    GitlabAccess &m_access;
    core::HttpClient &m_http;
    core::Clock &m_clock;
    std::chrono::milliseconds m_timeLimit;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
