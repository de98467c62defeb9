/*
 * Inspects, installs and removes the Olmuth editor extension and turns each outcome into the tool
 * status and progress records the tool list shows. inspectOlmuthExtension asks the service which
 * editors have a CLI and the extension, checks for an update only when some CLI exists, and maps
 * the counts onto a DeveloperToolStatus. Install and removal return a session at once and run
 * detached: service messages become running records, finishToolInstall sends the last record, and
 * exceptions become a failure record. installOlmuthExtensionWithProgress installs through a
 * service limited to the given editors and passes messages to the caller's sink unless cancelled.
 */
#include "olmuth_extension_operations.h"

#include "olmuth_extension_service.h"

#include "account/app_version_check.h"
#include "core/async/detached_task.h"
#include "core/logging/kx_logger.h"

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

namespace {

// User-facing texts. The failure prefixes are joined with the exception message and closing, for
// example installFailedPrefix + "timeout" + ")".
const QString installRunning =
    u"Installiere Olmuth-Extension in VS Code, Cursor, Antigravity und Code-Server..."_s;
const QString reinstallRunning =
    u"Installiere Olmuth-Extension erneut in VS Code, Cursor, Antigravity und Code-Server..."_s;
const QString installDone = u"Extension-Installation abgeschlossen."_s;
const QString installPartial = u"Extension konnte nicht in allen Editoren installiert werden."_s;
const QString installFailedPrefix = u"Extension-Installation fehlgeschlagen ("_s;
const QString uninstallRunning =
    u"Entferne Olmuth-Extension aus VS Code, Cursor, Antigravity und Code-Server..."_s;
const QString uninstallFailedPrefix = u"Extension-Deinstallation fehlgeschlagen ("_s;
const QString closing = u")"_s;
const QString installLogText = u"[OlmuthExtension] The install session failed"_s;
const QString uninstallLogText = u"[OlmuthExtension] The removal session failed"_s;

// The state defaults to running, so progress lines need no state argument.
ToolInstallProgress record(const QString &message,
                           DeveloperToolInstallState state = DeveloperToolInstallState::running)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    return progress;
}

// A line counts as failed when it contains failedWord; one such line turns the whole install into
// a failure.
bool anyFailed(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.contains(olmuth_texts::failedWord))
            return true;
    }
    return false;
}

// The final record of a removal: a failure anywhere is a failure, so an editor keeping the
// extension does not go unnoticed.
ToolInstallProgress removalOutcome(const QStringList &results)
{
    // With 3 results of which 1 failed, the record is removalPartial with failure state; all 3
    // failed gives removalNone; none failed gives removalDone with success.
    qsizetype failed = 0;
    for (const QString &line : results)
        failed += line.contains(olmuth_texts::failedWord) ? 1 : 0;
    if (failed == 0)
        return record(olmuth_texts::removalDone.toString(), DeveloperToolInstallState::success);
    if (failed == results.size())
        return record(olmuth_texts::removalNone.toString(), DeveloperToolInstallState::failure);
    return record(olmuth_texts::removalPartial.toString(), DeveloperToolInstallState::failure);
}

// Fields shared by every outcome; extensionStatus overrides labels, texts and flags per case.
DeveloperToolStatus baseStatus()
{
    DeveloperToolStatus status;
    status.name = u"Trelvix Extension"_s;
    status.executable = u"olmuth-extension"_s;
    status.category = DeveloperToolCategory::ide;
    status.installLabel = u"Extension installieren"_s;
    status.installHint = u"VS-Code-Extension für VS Code, Cursor, Antigravity und Code-Server "
                         u"(Projekt-Workflows, Services starten)"_s;
    status.required = false;
    return status;
}

const QString allEditorsInfo =
    u"Installiert oder aktualisiert die Olmuth-Extension in allen verfügbaren Editoren (VS Code, "
    u"Cursor, Antigravity, Code-Server)."_s;

DeveloperToolStatus extensionStatus(const QList<EditorExtensionStatus> &statuses,
                                    const std::optional<QString> &highest,
                                    const std::optional<account::VscodePluginVersionCheckResult> &update)
{
    // Only editors with a CLI count toward installed, so an installed flag on an editor without a
    // CLI is ignored. With 4 statuses, 3 with a CLI and 2 installed, the label is "Teilweise
    // installiert (2/3)" and needsAttention is set.
    qsizetype available = 0;
    qsizetype installed = 0;
    for (const EditorExtensionStatus &status : statuses) {
        available += status.cliFound ? 1 : 0;
        installed += status.cliFound && status.installed ? 1 : 0;
    }
    DeveloperToolStatus status = baseStatus();
    status.metadata = OlmuthExtensionOperations::extensionEditorMetadata(statuses);
    // The order matters: no editors wins, then an available update wins over the install counts,
    // so an update shows even when every editor has the extension.
    if (available == 0) {
        status.versionLabel = u"Keine Editoren gefunden"_s;
        status.installEnabled = false;
        status.infoText = u"Installiert die Olmuth-Extension in VS Code, Cursor, Antigravity und "
                          u"Code-Server. Mindestens ein Editor muss installiert sein."_s;
    } else if (update) {
        status.installLabel = u"Extension aktualisieren"_s;
        status.versionLabel = u"Update verfügbar ("_s + update->localVersion + u" → "_s +
                              update->remoteVersion + u")"_s;
        status.infoText = u"Eine neuere Version der Olmuth-Extension ist verfügbar. Die "
                          u"Installation aktualisiert die Extension in allen verfügbaren "
                          u"Editoren (VS Code, Cursor, Antigravity, Code-Server)."_s;
        status.needsAttention = true;
        status.metadata.insert(tool_metadata::extensionUpdate, u"true"_s);
        status.metadata.insert(tool_metadata::extensionLocalVersion, update->localVersion);
        status.metadata.insert(tool_metadata::extensionRemoteVersion, update->remoteVersion);
    } else if (installed == available) {
        status.installed = true;
        status.versionLabel = u"In allen Editoren installiert"_s;
        if (highest && !highest->isEmpty())
            status.versionLabel += u" (v"_s + *highest + u")"_s;
        status.infoText = allEditorsInfo;
    } else if (installed == 0) {
        status.versionLabel = u"Nicht installiert"_s;
        status.infoText =
            u"Installiert die Olmuth-Extension in VS Code, Cursor, Antigravity und Code-Server."_s;
    } else {
        status.versionLabel = u"Teilweise installiert (%1/%2)"_s.arg(installed).arg(available);
        status.infoText = allEditorsInfo;
        status.needsAttention = true;
    }
    return status;
}

} // namespace

OlmuthExtensionOperations::OlmuthExtensionOperations(OlmuthExtensionService &service)
    : m_service(service)
{}

OlmuthExtensionOperations::~OlmuthExtensionOperations() = default;

ToolMetadata
OlmuthExtensionOperations::extensionEditorMetadata(const QList<EditorExtensionStatus> &statuses)
{
    // Each editor becomes "editor=state" with "|path" added when a CLI path is known, joined with
    // ";": "a=installed|/bin/a;b=unavailable".
    QStringList entries;
    for (const EditorExtensionStatus &status : statuses) {
        const QString state = !status.cliFound ? u"unavailable"_s
                              : status.installed ? u"installed"_s
                                                 : u"missing"_s;
        QString entry = status.editor + QLatin1Char('=') + state;
        const QString path = status.cliPath.value_or(QString()).trimmed();
        if (!path.isEmpty())
            entry += QLatin1Char('|') + path;
        entries << entry;
    }
    ToolMetadata metadata;
    const QString joined = entries.join(QLatin1Char(';'));
    // No statuses means no extensionEditors key at all, not an empty value.
    if (!joined.isEmpty())
        metadata.insert(tool_metadata::extensionEditors, joined);
    return metadata;
}

QCoro::Task<DeveloperToolStatus> OlmuthExtensionOperations::inspectOlmuthExtension()
{
    const auto alive = m_lifetime.token();
    const OlmuthExtensionInspection inspection = co_await m_service.inspect();
    // Throws once this object is gone, so nothing below touches members of a destroyed object.
    alive.throwIfGone();
    bool anyCli = false;
    for (const EditorExtensionStatus &status : inspection.statuses)
        anyCli = anyCli || status.cliFound;
    std::optional<account::VscodePluginVersionCheckResult> update;
    // Without any CLI the update check is skipped, and extensionStatus reports that no editors
    // were found.
    if (anyCli) {
        const std::optional<QString> highest = inspection.highestVersion;
        update = co_await m_service.versionCheck().checkForUpdate(highest);
        alive.throwIfGone();
    }
    co_return extensionStatus(inspection.statuses, inspection.highestVersion, update);
}

ToolInstallSession OlmuthExtensionOperations::installOlmuthExtension(bool reinstall)
{
    ToolInstallReporter reporter;
    // The session is taken before the reporter moves into the task, so the caller keeps a handle
    // while the detached task runs.
    const ToolInstallSession session = reporter.session();
    core::detach(runInstall(std::move(reporter), reinstall));
    return session;
}

QCoro::Task<> OlmuthExtensionOperations::runInstall(ToolInstallReporter reporter, bool reinstall)
{
    const auto alive = m_lifetime.token();
    reporter.report(record(reinstall ? reinstallRunning : installRunning));
    try {
        // The callback refers to the reporter living in this coroutine's frame, so service
        // messages become running records on the same session.
        const ToolInstallReporter &sink = reporter;
        const OlmuthExtensionService::Report onProgress = [&sink](const QString &text) {
            sink.report(record(text));
        };
        // No editor list is passed here, unlike installOlmuthExtensionWithProgress, which passes
        // the caller's chosen editors.
        const std::optional<QStringList> editors;
        const QStringList lines =
            co_await m_service.installInAvailableEditors(editors, reinstall, onProgress);
        // No result lines mean no editor was available; otherwise any failed line makes the
        // install partial and a failure.
        if (lines.isEmpty())
            finishToolInstall(reporter,
                              record(olmuth_texts::noEditor.toString(), DeveloperToolInstallState::failure));
        else if (!anyFailed(lines))
            finishToolInstall(reporter, record(installDone, DeveloperToolInstallState::success));
        else
            finishToolInstall(reporter,
                              record(installPartial, DeveloperToolInstallState::failure));
    } catch (...) {
        // The catch-all makes every session end with a final record, even for exceptions not
        // derived from std::exception.
        core::KxLogger::dropped(installLogText);
        const QString text = core::describeException(std::current_exception()).message;
        finishToolInstall(reporter, record(installFailedPrefix + text + closing,
                                           DeveloperToolInstallState::failure));
    }
}

ToolInstallSession OlmuthExtensionOperations::uninstallOlmuthExtension()
{
    ToolInstallReporter reporter;
    const ToolInstallSession session = reporter.session();
    core::detach(runUninstall(std::move(reporter)));
    return session;
}

QCoro::Task<> OlmuthExtensionOperations::runUninstall(ToolInstallReporter reporter)
{
    const auto alive = m_lifetime.token();
    reporter.report(record(uninstallRunning));
    try {
        const ToolInstallReporter &sink = reporter;
        const OlmuthExtensionService::Report onMessage = [&sink](const QString &text) {
            sink.report(record(text));
        };
        const QStringList results = co_await m_service.uninstallFromAvailableEditors(onMessage);
        // An empty result is reported as noEditor; otherwise removalOutcome judges the lines.
        if (results.isEmpty())
            finishToolInstall(reporter,
                              record(olmuth_texts::noEditor.toString(), DeveloperToolInstallState::failure));
        else
            finishToolInstall(reporter, removalOutcome(results));
    } catch (...) {
        // As with install, any exception still finishes the session with a failure record that
        // carries its message.
        core::KxLogger::dropped(uninstallLogText);
        const QString text = core::describeException(std::current_exception()).message;
        finishToolInstall(reporter, record(uninstallFailedPrefix + text + closing,
                                           DeveloperToolInstallState::failure));
    }
}

QCoro::Task<QStringList>
OlmuthExtensionOperations::installOlmuthExtensionWithProgress(ProgressSink sink,
                                                              QStringList editors,
                                                              CancelQuery cancelled)
{
    const auto alive = m_lifetime.token();
    // A service limited to the chosen editors; holding it here keeps it alive for the whole await
    // below.
    const std::shared_ptr<OlmuthExtensionService> service = createExtensionService(editors);
    // Cancellation only silences messages to the sink; the install itself still runs to the end.
    const OlmuthExtensionService::Report onProgress = [&sink, &cancelled](const QString &text) {
        if (cancelled && cancelled())
            return;
        if (sink)
            sink(record(text));
    };
    const std::optional<QStringList> chosen = editors;
    // Always runs as a reinstall, whatever the editors' current state.
    co_return co_await service->installInAvailableEditors(chosen, true, onProgress);
}

std::unique_ptr<OlmuthExtensionService>
OlmuthExtensionOperations::createExtensionService(QStringList editors) const
{
    return m_service.forEditors(std::move(editors));
}

} // namespace quorrel::workspace
