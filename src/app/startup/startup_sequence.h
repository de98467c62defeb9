#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorrel::account {
struct AppUpdateFailureInfo;
struct AppVersionCheckResult;
} // namespace quorrel::account

namespace quorrel::app {

class StartupServices;
class StartupSession;
class StartupView;

// The start-up of the program, once per start-up screen: restores the session (in a cloud
// workspace also takes over its bootstrap session), prepares the computer on a first run, starts
// local remote development in a workspace, installs a found update there by itself, and ends
// with the main window ("/home") when signed in or the sign-in screen ("/") otherwise; in local
// mode it then offers a found update, and in either mode reports a failed previous self-update.
//
//     auto sequence = std::make_shared<StartupSequence>(std::move(services), std::move(view));
//     StartupSequence::start(sequence); // runs on by itself, holding the sequence
//
// Failures of single first-run steps and of the automatic update are logged and skipped; any
// other failure is logged and ends on "/". A screen that is gone is never touched.
class StartupSequence final : public std::enable_shared_from_this<StartupSequence>
{
public:
    // Fixed texts of the status line (German in every language).
    static const QString checkingToolsStatus;
    static const QString configuringGitStatus;
    static const QString updatingStatus;
    // "Prüfe " + the tool's display name + "…".
    static QString checkingToolStatus(const QString &toolName);

    // Always made with std::make_shared: the callbacks after the run hold the sequence.
    // `services` may be null when the program could not set them up; the run then fails at
    // its first step like any other failure.
    StartupSequence(std::unique_ptr<StartupServices> services, std::unique_ptr<StartupView> view);
    ~StartupSequence();
    StartupSequence(const StartupSequence &) = delete;
    StartupSequence &operator=(const StartupSequence &) = delete;

    // Runs the sequence without waiting for it; the run keeps the sequence alive.
    static void start(std::shared_ptr<StartupSequence> sequence);
    // The whole sequence; completes when the route change is scheduled. Never throws. Run once.
    QCoro::Task<> run();

private:
    QCoro::Task<> bootstrapNormally();
    QCoro::Task<> prepareWorkspaceIfNeeded(StartupSession &session);
    QCoro::Task<> installWorkspaceUpdate(const account::AppVersionCheckResult &result);
    void finish(bool workspaceMode, std::optional<account::AppVersionCheckResult> result,
                std::optional<account::AppUpdateFailureInfo> failure);
    void showSignInAfterFailure();
    void showPendingUpdateFailureSnackBar();
    void setStatus(const QString &text);
    StartupServices &services();

    std::unique_ptr<StartupServices> m_services;
    std::unique_ptr<StartupView> m_view;
    bool m_started = false;
    // The route decision reads the session when the frame has come, so it is kept.
    StartupSession *m_session = nullptr;
};

} // namespace quorrel::app
