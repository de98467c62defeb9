/*
 * Runs the start-up steps as coroutines on the event loop and ends by scheduling a route change.
 * start() detaches run(), which holds the sequence through shared_from_this. bootstrapNormally()
 * looks up each service through services() at first use, chains the workspace helpers with session
 * restore and first-run preparation, and awaits the version check it started at the beginning.
 * finish() and showSignInAfterFailure() defer the route change and notices to frame callbacks that
 * own the sequence, so these run after run() has returned and check the screen again when they
 * fire.
 */
#include "startup_sequence.h"

#include "startup_ports.h"
#include "workspace_start.h"

#include "app/app_routes.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/logging/stack_trace.h"
#include "core/startup_trace.h"
#include "core/workspace_context_service.h"

#include <chrono>
#include <exception>
#include <utility>

namespace quorrel::app {

using namespace std::chrono_literals;
using account::AppUpdateFailureInfo;
using account::AppUpdateState;
using account::AppVersionCheckResult;
using core::KxLogger;
using core::StartupTrace;

namespace {

// How long the notice about a failed previous update stays on screen.
constexpr std::chrono::milliseconds kUpdateFailureSnackBarDuration = 10s;

// Logs an error with the exception being handled and the stack where it was caught.
void logCurrentError(const QString &message)
{
    KxLogger::error(message, std::current_exception(), core::currentStackTrace(1));
}

} // namespace

const QString StartupSequence::checkingToolsStatus =
    QStringLiteral("Entwicklertools werden geprüft…");
const QString StartupSequence::configuringGitStatus = QStringLiteral("Git wird konfiguriert…");
const QString StartupSequence::updatingStatus =
    QStringLiteral("Trelvix Quorrel wird aktualisiert…");

QString StartupSequence::checkingToolStatus(const QString &toolName)
{
    // For a tool named git this yields "Prüfe git…".
    return QStringLiteral("Prüfe ") + toolName + QStringLiteral("…");
}

StartupSequence::StartupSequence(std::unique_ptr<StartupServices> services,
                                 std::unique_ptr<StartupView> view)
    : m_services(std::move(services))
    , m_view(std::move(view))
{}

StartupSequence::~StartupSequence() = default;

void StartupSequence::start(std::shared_ptr<StartupSequence> sequence)
{
    // The trace measures the run as one step; it records nothing in this program.
    core::detach([](std::shared_ptr<StartupSequence> held) -> QCoro::Task<> {
        // Capturing held by reference is valid because the coroutine frame owns held until measure
        // completes.
        const auto runHeld = [&held] { return held->run(); };
        co_await StartupTrace::measure(runHeld);
    }(std::move(sequence)));
}

StartupServices &StartupSequence::services()
{
    // A null services pointer, as from a screen built without a factory, becomes an exception
    // here; run() catches it and ends on the sign-in route.
    if (!m_services)
        throw core::StateError(QStringLiteral("Start-up services are not set up."));
    return *m_services;
}

QCoro::Task<> StartupSequence::run()
{
    Q_ASSERT(!m_started);
    // Q_ASSERT only fires in debug builds; in release a second call returns at once instead of
    // repeating the steps.
    if (std::exchange(m_started, true))
        co_return;
    // Held for the whole run: the screen that started it may go away meanwhile.
    const std::shared_ptr<StartupSequence> self = shared_from_this();
    bool failed = false;
    // Any exception from the steps, including a failed service lookup or a failed version check,
    // lands in this handler and leads to the sign-in route.
    try {
        co_await bootstrapNormally();
    } catch (...) {
        logCurrentError(QStringLiteral("[Startup] Exception during bootstrap"));
        failed = true;
    }
    if (failed)
        showSignInAfterFailure();
}

QCoro::Task<> StartupSequence::bootstrapNormally()
{
    // Looked up first, so a missing services object fails before the version check is started.
    m_session = &services().session();
    StartupSession &session = *m_session;

    // Runs alongside everything up to the update decision; its task does not depend on the
    // sequence, so a failure below may simply drop it.
    QCoro::Task<std::optional<AppVersionCheckResult>> versionCheck =
        services().versionCheck().checkForUpdate();

    core::WorkspaceContextService &contextService = services().workspaceContext();
    // This single context decides workspace mode for the whole run; every workspace-only step
    // below keys on it.
    const core::WorkspaceContext context = co_await contextService.load();
    const bool workspaceMode = context.isWorkspace();

    if (workspaceMode)
        co_await takeOverWorkspaceSession(services(), session, context);

    // In workspace mode this comes after the token takeover, so a session the token just created
    // is not restored over.
    if (!session.isSignedIn())
        co_await session.restoreSession();

    if (workspaceMode)
        co_await selectWorkspaceOrganization(session, context);

    // Runs in both modes; it returns at once when signed out or when tool statuses are already
    // cached.
    co_await prepareWorkspaceIfNeeded(session);

    if (workspaceMode)
        co_await startWorkspaceRemoteDevelopment(services(), session);

    // Awaited only after the workspace steps; an exception from the check propagates here and
    // sends the run to the sign-in route.
    std::optional<AppVersionCheckResult> result = co_await std::move(versionCheck);
    // Consumed on every run, so a recorded failure is reported once, in either mode.
    std::optional<AppUpdateFailureInfo> failure =
        services().selfUpdate().consumePendingUpdateFailure();

    // Only a workspace installs by itself, and only when the result carries an asset; in local
    // mode finish() offers the result in a dialog instead.
    if (workspaceMode && result && result->asset)
        co_await installWorkspaceUpdate(*result);

    finish(workspaceMode, std::move(result), std::move(failure));
}

QCoro::Task<> StartupSequence::prepareWorkspaceIfNeeded(StartupSession &session)
{
    // A signed-out run skips all first-run preparation, editor trust included.
    if (!session.isSignedIn())
        co_return;
    StartupWorkspace &workspace = services().workspace();
    // A valid cache means the first run is done; editor trust and Git setup are then skipped as
    // well.
    if (co_await workspace.hasPersistedToolStatuses())
        co_return;

    const workspace::GitIdentity identity = session.userIdentity();
    setStatus(checkingToolsStatus);

    StartupWorkspace::ToolList tools;
    try {
        const workspace::ToolCheckSession check = workspace.inspectToolsWithProgress(identity);
        while (const std::optional<workspace::ToolCheckProgress> record = co_await check.next()) {
            // Returning here also skips the zv install, editor trust and Git setup.
            if (!m_view->isShown())
                co_return;
            // The done record carries the final tools; continuing lets the stream end by itself
            // instead of stopping the check early.
            if (record->done) {
                tools = record->completedTools();
                continue;
            }
            // Shows the first tool still being checked: items [git done, node checking] set the
            // line to "Prüfe node…".
            for (const workspace::ToolCheckItem &item : record->items) {
                if (item.status == workspace::ToolCheckItemStatus::checking) {
                    setStatus(checkingToolStatus(item.name));
                    break;
                }
            }
        }
        // A check that did not succeed is only logged; whatever tools the done record gave are
        // still used.
        if (const auto result = check.result();
            result && result->outcome != core::OperationOutcome::Succeeded) {
            KxLogger::warning(QStringLiteral("[Startup] Tool check ended ") +
                              core::outcomeName(result->outcome) + QStringLiteral(": ") +
                              result->reason);
        }
    } catch (...) {
        logCurrentError(QStringLiteral("[Startup] Tool check failed"));
    }

    // An empty list, from a failed or stopped check, skips this install and the Git step below.
    if (!tools.isEmpty()) {
        try {
            // On failure, tools keeps the list from before the install.
            tools = co_await workspace.autoInstallZvCliIfNeeded(tools);
        } catch (...) {
            logCurrentError(QStringLiteral("[Startup] zv CLI auto-install failed"));
        }
    }

    try {
        // Made fresh for this one use and destroyed when the try block ends; a throwing factory is
        // caught like a failing configure.
        const std::unique_ptr<StartupEditorTrust> editorTrust = services().makeEditorTrust();
        co_await editorTrust->ensureConfigured();
    } catch (...) {
        logCurrentError(QStringLiteral("[Startup] editor trust settings failed"));
    }

    // Git is set up only when the identity reports itself configured and a tool list exists.
    if (identity.isConfigured() && !tools.isEmpty()) {
        setStatus(configuringGitStatus);
        try {
            // The tools it returns are persisted by the step itself; the main window reads them
            // from the cache.
            co_await workspace.autoConfigureGitIfNeeded(identity.email, identity.email,
                                                        identity.name, tools);
        } catch (...) {
            logCurrentError(QStringLiteral("[Startup] Git auto-config failed"));
        }
    }
}

QCoro::Task<> StartupSequence::installWorkspaceUpdate(const AppVersionCheckResult &result)
{
    try {
        KxLogger::info(QStringLiteral("[Startup] Workspace auto-update ") + result.currentLabel +
                       QStringLiteral(" -> ") + result.latestLabel);
        setStatus(updatingStatus);
        const account::AppUpdateSession session =
            services().selfUpdate().install(*result.asset, result.latestLabel);
        // A successful hand-over ends the process from within; the records end otherwise.
        while (const std::optional<account::AppUpdateProgress> record =
                   co_await session.next()) {
            // A failed record is logged and ends the wait; the run then goes on to finish() with
            // the usual route.
            if (record->state == AppUpdateState::failed) {
                KxLogger::error(QStringLiteral("[Startup] Workspace auto-update failed: ") +
                                record->message.value_or(QString()));
                break;
            }
        }
    } catch (...) {
        logCurrentError(QStringLiteral("[Startup] Workspace auto-update error"));
    }
}

void StartupSequence::finish(bool workspaceMode, std::optional<AppVersionCheckResult> result,
                             std::optional<AppUpdateFailureInfo> failure)
{
    // A gone screen means no route change, no update dialog and no failure notice.
    if (!m_view->isShown())
        return;
    // The callback owns the sequence through self and takes result and failure by move, so it
    // outlives run().
    m_view->afterNextFrame([self = shared_from_this(), workspaceMode, result = std::move(result),
                            failure = std::move(failure)] {
        if (self->m_view->isShown()) {
            // The session is read again when the frame comes, so a sign-in state that changed
            // since the steps still counts.
            const bool signedIn = self->m_session && self->m_session->isSignedIn();
            self->m_view->replaceRoute(
                QLatin1String(signedIn ? AppRoutes::home : AppRoutes::signIn));
        }
        // Queued one frame after the route change. Workspace mode never shows this dialog, whether
        // or not it installed the update.
        if (!workspaceMode && result) {
            self->m_view->afterNextFrame([self, result] {
                if (self->m_view->hasNavigatorContext())
                    self->m_view->showVersionCheckResultDialog(*result);
            });
        }
        // Shown in either mode, one frame after the route change.
        if (failure) {
            self->m_view->afterNextFrame([self] { self->showPendingUpdateFailureSnackBar(); });
        }
    });
}

void StartupSequence::showSignInAfterFailure()
{
    if (!m_view->isShown())
        return;
    m_view->afterNextFrame([self = shared_from_this()] {
        if (self->m_view->isShown())
            self->m_view->replaceRoute(QLatin1String(AppRoutes::signIn));
    });
}

void StartupSequence::showPendingUpdateFailureSnackBar()
{
    // The snack bar needs a running root navigator; without one the notice is dropped.
    if (!m_view->hasNavigatorContext())
        return;
    // Runs from a frame callback, where nothing may escape into the event loop.
    try {
        // Both the service lookup and the log path may throw; the catch turns that into a log
        // line.
        const QString logPath = services().selfUpdate().updateResultLogPath();
        m_view->showSnackBar(
            core::AppLocalizations::current().local_update_install_previous_failed(logPath),
            kUpdateFailureSnackBarDuration);
    } catch (...) {
        logCurrentError(QStringLiteral("[Startup] Update failure notice failed"));
    }
}

void StartupSequence::setStatus(const QString &text)
{
    if (m_view->isShown())
        m_view->setStatusText(text);
}

} // namespace quorrel::app
