#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "install_progress.h"
#include "install_step.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorrel::workspace {

enum class ExecutableSearchRules;

namespace install_texts {
inline constexpr QStringView started{u"Starte: "};
inline constexpr QStringView done{u"Installation abgeschlossen."};
inline constexpr QStringView cancelled{u"Installation abgebrochen."};
inline constexpr QStringView gitBashMissing{u"Git Bash fehlt. Bitte zuerst Git installieren."};
// This build runs the Windows installers only; elsewhere nothing is installed.
inline constexpr QStringView windowsOnly{
    u"Installationen sind nur unter Windows verfügbar."};
} // namespace install_texts

// What the install engine asks of the rest of the workspace, one callback each. The service
// binds them to the step tables, Git Bash lookup, tool lookups, WSL and Docker set-up and the
// editor extension install; tests bind scripted ones.
struct InstallEngineSeams
{
    using ProgressSink = std::function<void(ToolInstallProgress)>;
    using CancelQuery = std::function<bool()>;

    // The ordered steps of an executable key; empty when there is nothing to do.
    std::function<QCoro::Task<QList<InstallStep>>(QString key)> resolveSteps;
    // Git for Windows' bash.exe, or none.
    std::function<QCoro::Task<std::optional<QString>>()> resolveGitBash;
    std::function<QCoro::Task<bool>(QString key)> toolIsInstalled;
    std::function<QCoro::Task<bool>()> windowsJavaIsAvailable;
    // Merges Docker Desktop's first-run settings; throws when they cannot be written.
    std::function<void()> applyDockerFirstRunSettings;
    std::function<QCoro::Task<qint64>(LineCallback)> runWindowsWslEnsureStep;
    std::function<QCoro::Task<qint64>(ActionLineCallback)> runWindowsDockerEnsureStep;
    std::function<QCoro::Task<qint64>(LineCallback)> runWindowsCodeServerDockerPullStep;
    // Installs the platform extension into the editors; its result lines, one per editor.
    std::function<QCoro::Task<QStringList>(ProgressSink, QStringList editors, CancelQuery)>
        installOlmuthExtensionWithProgress;
};

// Installs one developer tool by running its steps in order, turning exit codes into going on,
// falling back or failing, and reporting each step's output lines as running records.
//
//     const ToolInstallSession session = engine.installTool(u"git"_s);
//     while (const auto record = co_await session.next()) show(*record);
//     ... session.cancel() ends the running step's process tree and reports
//     "Installation abgebrochen." once.
//
// The records end with one success or failure record, or after the cancelled record. Only
// under Windows rules anything is installed; elsewhere the session ends with one failure. The
// runners and the seams' targets must outlive the engine; a session whose engine goes ends as
// failed.
class InstallEngine final
{
public:
    InstallEngine(StepRunners &runners, InstallEngineSeams seams, ExecutableSearchRules rules);
    ~InstallEngine();
    InstallEngine(const InstallEngine &) = delete;
    InstallEngine &operator=(const InstallEngine &) = delete;

    // Never throws; the work has started when it returns.
    ToolInstallSession installTool(QString executableKey);

private:
    struct Session;

    enum class Verdict { next, leaveLoop, ended };

    static QCoro::Task<> runGuarded(QCoro::Task<> work, std::shared_ptr<Session> session);
    QCoro::Task<> runSteps(std::shared_ptr<Session> session);
    QCoro::Task<qint64> runStep(std::shared_ptr<Session> session, InstallStep step);
    QCoro::Task<Verdict> judgeExitCode(std::shared_ptr<Session> session, InstallStep step,
                                       qint64 exitCode);
    void requestCancel(Session &session);

    StepRunners &m_runners;
    InstallEngineSeams m_seams;
    ExecutableSearchRules m_rules;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
