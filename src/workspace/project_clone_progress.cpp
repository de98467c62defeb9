/*
 * Turns the clone loop's log lines into events for each repository's step.
 * parseProjectCloneProgressLine first finds which repository a line names, then asks
 * cloneProgressStatusFromLine for its status. repoStepId builds the key of that step, and
 * isProjectCloneFailureLogLine picks out the failure lines.
 */
#include "project_clone_progress.h"

namespace quorrel::workspace {

QString repoStepId(const QString &relativePath)
{
    return QStringLiteral("repo:") + relativePath;
}

std::optional<ProjectCloneProgressEvent>
parseProjectCloneProgressLine(const QString &line, const QStringList &relativePaths)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A clone's line also names the GitLab path, which may hold shorter paths of other
    // repositories: the longest wins.
    const QString *chosen = nullptr;
    // With paths "a" and "a/b" and the line "Klonen: group/a/b", both match and "a/b" wins by
    // size; the strict > keeps the earlier of two equal lengths.
    for (const QString &path : relativePaths) {
        if (!path.isEmpty() && trimmed.contains(path) && (!chosen || path.size() > chosen->size()))
            chosen = &path;
    }
    if (!chosen)
        return std::nullopt;
    // The status is read only after a repository is found, so a status line that names no known
    // path yields nothing.
    const std::optional<InstallProgressStepStatus> status = cloneProgressStatusFromLine(trimmed);
    if (!status)
        return std::nullopt;
    return ProjectCloneProgressEvent{*chosen, *status};
}

std::optional<InstallProgressStepStatus> cloneProgressStatusFromLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    // Order matters: a line starting "Übersprungen" stays skipped even if it also holds
    // "fehlgeschlagen" anywhere, and that word anywhere beats "Abgeschlossen" or "Klonen:".
    if (trimmed.startsWith(QStringView(u"Übersprungen")))
        return InstallProgressStepStatus::skipped;
    if (trimmed.contains(QLatin1String("fehlgeschlagen")))
        return InstallProgressStepStatus::failed;
    if (trimmed.startsWith(QLatin1String("Abgeschlossen")))
        return InstallProgressStepStatus::done;
    if (trimmed.startsWith(QLatin1String("Klonen:")) ||
        trimmed.startsWith(QLatin1String("Aktualisiere:")))
        return InstallProgressStepStatus::running;
    return std::nullopt;
}

bool isProjectCloneFailureLogLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1String("Klonen fehlgeschlagen")) ||
           trimmed.startsWith(QLatin1String("Aktualisieren fehlgeschlagen"));
}

} // namespace quorrel::workspace
