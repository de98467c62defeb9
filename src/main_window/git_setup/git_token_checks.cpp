/*
 * Builds the token status that both Git dialogs show. The prepare functions ask the backend for
 * this computer's token, store a handed-out token only when an account e-mail address is given,
 * and then inspect whatever the store holds. The initial loaders try the stored token first.
 * validityLabel turns either status type into the line under it, through the two thin wrappers.
 */
#include "main_window/git_setup/git_token_checks.h"

#include "main_window/git_setup/git_setup_workspace.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/logging/kx_logger.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

// The checks run in order: no token, invalid token, unknown expiry. Only a valid token with an
// expiry gets the time left.
QString validityLabel(const core::AppLocalizations &texts, bool hasToken, bool valid,
                      const std::optional<QDateTime> &expiresAt, const QDateTime &now)
{
    if (!hasToken)
        return texts.local_token_not_stored();
    if (!valid)
        return texts.local_token_invalid_or_expired();
    if (!expiresAt)
        return texts.local_token_expiry_unavailable();
    // msecsTo turns negative once the expiry has passed, and that value is passed on unchanged.
    // For example, an expiry 90 s after now gives 90000 ms, handed over as 90000000 µs.
    const std::chrono::milliseconds remaining(now.msecsTo(*expiresAt));
    return core::LocalClientMessages::tokenValidityLabel(
        texts, std::chrono::duration_cast<std::chrono::microseconds>(remaining));
}

// Outside the coroutines: their literals are miscompiled inside one.
void logPreparationDropped(std::exception_ptr error)
{
    core::KxLogger::dropped(u"[Git] the token preparation failed; showing the status without "
                            "token"_s,
                            error);
}

// The token the store holds after the preparation; empty when none.
QCoro::Task<QString> prepareLocalToken(std::shared_ptr<GitSetupWorkspace> workspace,
                                       QString accountEmail)
{
    // A blank address trims to empty and counts as no account address.
    const QString email = accountEmail.trimmed();
    const std::optional<QString> handedOut = co_await workspace->ensureNativeAppGitToken();
    // A missing or blank token from the backend becomes empty and is never stored.
    const QString token = handedOut.value_or(QString()).trimmed();
    if (!token.isEmpty() && !email.isEmpty())
        co_await workspace->storeGitAccessTokenLocally(token);
    // The store is read again even when nothing was stored, so a token stored earlier is still
    // returned; the result is empty when the store holds none.
    const std::optional<QString> local = co_await workspace->loadLocalGitAccessToken();
    co_return local.value_or(QString());
}

} // namespace

QString gitValidityLabel(const core::AppLocalizations &texts,
                         const workspace::GitConnectionStatus &status, const QDateTime &now)
{
    return validityLabel(texts, status.hasToken, status.isValid, status.expiresAt, now);
}

QString gitlabTokenValidityLabel(const core::AppLocalizations &texts,
                                 const workspace::GitlabCliConnectionStatus &status,
                                 const QDateTime &now)
{
    return validityLabel(texts, status.hasToken, status.tokenValid, status.expiresAt, now);
}

QCoro::Task<workspace::GitConnectionStatus>
prepareGitTokenStatus(std::shared_ptr<GitSetupWorkspace> workspace, QString accountEmail)
{
    // Exceptions from the preparation or the inspection reach the caller.
    const QString token = co_await prepareLocalToken(workspace, accountEmail);
    co_return co_await workspace->inspectGitToken(token);
}

QCoro::Task<workspace::GitlabCliConnectionStatus>
prepareGitlabCliStatus(std::shared_ptr<GitSetupWorkspace> workspace, QString accountEmail)
{
    const QString token = co_await prepareLocalToken(workspace, accountEmail);
    co_return co_await workspace->inspectGitlabCliConnection(token);
}

QCoro::Task<workspace::GitConnectionStatus>
loadInitialGitTokenStatus(std::shared_ptr<GitSetupWorkspace> workspace, QString accountEmail)
{
    const std::optional<QString> stored = co_await workspace->loadLocalGitAccessToken();
    const QString local = stored.value_or(QString());
    // A stored token with any non-blank content is inspected as stored, untrimmed, with no
    // preparation; a whitespace-only one counts as absent.
    if (!local.trimmed().isEmpty())
        co_return co_await workspace->inspectGitToken(local);
    std::optional<workspace::GitConnectionStatus> prepared;
    // Any exception from the preparation is logged and swallowed, so prepared stays empty and the
    // fallback below runs.
    try {
        prepared = co_await prepareGitTokenStatus(workspace, accountEmail);
    } catch (...) {
        logPreparationDropped(std::current_exception());
    }
    if (prepared)
        co_return std::move(*prepared);
    const QString none;
    // An empty token is inspected, so the dialog still gets a status when the preparation failed.
    co_return co_await workspace->inspectGitToken(none);
}

QCoro::Task<workspace::GitlabCliConnectionStatus>
loadInitialGitlabCliStatus(std::shared_ptr<GitSetupWorkspace> workspace)
{
    // There is no preparation and no catch: an empty store inspects an empty string, and failures
    // reach the caller.
    const std::optional<QString> stored = co_await workspace->loadLocalGitAccessToken();
    const QString local = stored.value_or(QString());
    co_return co_await workspace->inspectGitlabCliConnection(local);
}

} // namespace quorrel::main_window
