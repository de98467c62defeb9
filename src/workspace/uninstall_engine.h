#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>
#include <QStringView>

#include "developer_tool_status.h"
#include "install_progress.h"
#include "install_step.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorrel::core {
class ProcessRunner;
}

namespace quorrel::workspace {

class ExecutableResolver;

namespace uninstall_texts {
inline constexpr QStringView started{u"Starte: "};
inline constexpr QStringView done{u"Deinstallation abgeschlossen."};
inline constexpr QStringView stillInstalled{
    u"Deinstallation abgeschlossen, das Tool ist aber weiterhin vorhanden."};
inline constexpr QStringView cancelled{u"Deinstallation abgebrochen."};
inline constexpr QStringView gitBashMissing{u"Git Bash fehlt. Bitte zuerst Git installieren."};
inline constexpr QStringView alreadyRemoved{u"Paket war bereits nicht installiert."};
inline constexpr QStringView uacHint{
    u"Bitte nur den UAC-Dialog (Ja) bestätigen – nicht ins Konsolenfenster klicken. Die "
    u"Deinstallation kann mehrere Minuten dauern."};
// This build removes Windows tools only; elsewhere nothing is removed.
inline constexpr QStringView windowsOnly{u"Deinstallationen sind nur unter Windows verfügbar."};
} // namespace uninstall_texts

// What the uninstall engine asks of the rest of the workspace.
struct UninstallEngineSeams
{
    // Git for Windows' bash.exe, or none.
    std::function<QCoro::Task<std::optional<QString>>()> resolveGitBash;
    // The catalogue's fresh status of the key, none when the catalogue has no such entry; an
    // inspection error is thrown.
    std::function<QCoro::Task<std::optional<DeveloperToolStatus>>(QString key)> inspectTool;
    // The editor extension's own removal session.
    std::function<ToolInstallSession()> uninstallOlmuthExtension;
};

// Removes one developer tool by running its removal steps (uninstall_steps.h) in order and then
// inspecting the tool again: success only when the inspection no longer finds it.
//
//     const ToolInstallSession session = engine.uninstallTool(u"chrome"_s);
//     while (const auto record = co_await session.next()) show(*record);
//     ... session.cancel() reports "Deinstallation abgebrochen." at once, ends the running
//     step's process tree and closes the records: nothing follows the cancelled record.
//
// Every record has an empty step list; the last one is the outcome. Only under Windows rules
// anything is removed; elsewhere the session ends with one failure. The editor extension's key
// hands back its own session, on every platform. The collaborators must outlive the engine; a
// session whose engine goes ends as failed.
class UninstallEngine final
{
public:
    UninstallEngine(StepRunners &runners, ExecutableResolver &resolver,
                    core::ProcessRunner &processes, UninstallEngineSeams seams);
    ~UninstallEngine();
    UninstallEngine(const UninstallEngine &) = delete;
    UninstallEngine &operator=(const UninstallEngine &) = delete;

    // Never throws; the work has started when it returns.
    ToolInstallSession uninstallTool(QString executableKey);

    // `winget uninstall --id <id> -e --accept-source-agreements` (and "--source" when given)
    // through StepRunners::startWinget(). The label is the first line. winget's success codes
    // and output saying that the package is not there count as 0, the latter with the line
    // "Paket war bereits nicht installiert.".
    QCoro::Task<qint64> runNativeWingetUninstall(QString label, LineCallback onLine,
                                                 ProcessCallback onProcess, QString packageId,
                                                 std::optional<QString> source);
    // The same elevated, through Windows PowerShell and
    // buildElevatedWingetPowerShellCommand(..., true); 1223 when the elevation is refused.
    QCoro::Task<qint64> runElevatedWingetUninstall(QString label, LineCallback onLine,
                                                   ProcessCallback onProcess, QString packageId,
                                                   std::optional<QString> source);

private:
    struct Session;

    QCoro::Task<> runGuarded(std::shared_ptr<Session> session);
    QCoro::Task<> runSteps(std::shared_ptr<Session> session);
    QCoro::Task<qint64> runStep(std::shared_ptr<Session> session, InstallStep step);
    void requestCancel(Session &session);

    StepRunners &m_runners;
    ExecutableResolver &m_resolver;
    core::ProcessRunner &m_processes;
    UninstallEngineSeams m_seams;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
