#pragma once

#include "install_progress.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::workspace {

// The clone loop's German lines read back as the state of a repository's step.
struct ProjectCloneProgressEvent
{
    QString repositoryPath; // the relative path the line names
    InstallProgressStepStatus status = InstallProgressStepStatus::running;

    bool operator==(const ProjectCloneProgressEvent &) const = default;
};

// "repo:" followed by the relative path.
QString repoStepId(const QString &relativePath);

// The longest of the non-empty relative paths contained in the trimmed line (the first of equal
// length), with the status the line announces; none when either is missing.
std::optional<ProjectCloneProgressEvent>
parseProjectCloneProgressLine(const QString &line, const QStringList &relativePaths);
// "Übersprungen…" skipped, "…fehlgeschlagen…" failed, "Abgeschlossen…" done, "Klonen:" or
// "Aktualisiere:" running; none otherwise. Read on the trimmed line, in this order.
std::optional<InstallProgressStepStatus> cloneProgressStatusFromLine(const QString &line);
// The trimmed line begins with "Klonen fehlgeschlagen" or "Aktualisieren fehlgeschlagen".
bool isProjectCloneFailureLogLine(const QString &line);

} // namespace quorrel::workspace
