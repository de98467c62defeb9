#pragma once

#include "install_progress.h"
#include "step_runners.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorrel::core {
class AppLocalizations;
class FileSystem;
} // namespace quorrel::core

namespace quorrel::workspace {

// One version pinned in a ".tool-versions" file.
struct AsdfToolVersion
{
    QString tool;
    QString version;

    bool operator==(const AsdfToolVersion &) const = default;
};

enum class AsdfInstallMarkerKind { start, already, done, fail, missing };

// "AsdfInstallMarkerKind." followed by the value name.
QString markerKindText(AsdfInstallMarkerKind kind);

// One marker line of the install script.
struct AsdfInstallMarker
{
    AsdfInstallMarkerKind kind = AsdfInstallMarkerKind::start;
    std::optional<QString> plugin; // none for missing
    std::optional<QString> version;

    bool operator==(const AsdfInstallMarker &) const = default;
};

// ASCII letters, digits and . _ + : @ -, at least one, not beginning with "-" (asdf would read
// it as an option).
bool isSafeAsdfToken(const QString &text);
QList<AsdfToolVersion> parseAsdfToolVersionsFile(const QString &text);
// The first of each (tool, version) pair, order kept.
QList<AsdfToolVersion> dedupeAsdfToolVersions(const QList<AsdfToolVersion> &versions);
// The Git address asdf adds the plugin from; none for a plugin added by name.
std::optional<QString> asdfPluginRepository(const QString &plugin);
// The Git Bash script that installs the versions under one lock; it ends 127 without asdf, 1 when
// any version failed, else 0.
QString asdfProjectVersionsScript(const QList<AsdfToolVersion> &versions);
// A trimmed output line read as a marker, or none.
std::optional<AsdfInstallMarker> parseAsdfInstallMarker(const QString &line);

// What the asdf step may do to its clone session.
struct AsdfStepCallbacks
{
    std::function<bool()> shouldCancel;
    // A record with the session's current steps (the session's `emit`, a name Qt takes).
    std::function<void(const QString &message, DeveloperToolInstallState state)> sendRecord;
    ProcessCallback onProcessStarted;
    // Puts the steps in place of every step with the id.
    std::function<void(const QString &id, const QList<InstallProgressStep> &steps)> replaceStep;
    std::function<void(const QString &id, InstallProgressStepStatus status)> setStep;
};

// Installs the tool versions that a cloned project's ".tool-versions" files pin, one step per
// version, through one generated Git Bash script.
//
//     const int code = co_await asdf.installClonedProjectAsdfVersions(callbacks, folder, texts);
//
// 0 when nothing was pinned or everything is installed; 130 once cancelled; else the script's
// exit code (127 without asdf). The script runner's errors are thrown. The collaborators and the
// texts must outlive the object.
class ProjectAsdfVersions final
{
public:
    using ScriptRunner =
        std::function<QCoro::Task<qint64>(QString script, LineCallback onLine,
                                          ProcessCallback onProcess)>;

    ProjectAsdfVersions(const core::FileSystem &fileSystem, ScriptRunner runScript);
    ProjectAsdfVersions(const ProjectAsdfVersions &) = delete;
    ProjectAsdfVersions &operator=(const ProjectAsdfVersions &) = delete;

    QCoro::Task<int> installClonedProjectAsdfVersions(AsdfStepCallbacks callbacks,
                                                      QString projectFolder,
                                                      const core::AppLocalizations &texts);
    // Every ".tool-versions" up to six folders deep, links and the skipped folders left out;
    // without repeats. Empty when the folder does not exist.
    QCoro::Task<QList<AsdfToolVersion>> readProjectAsdfToolVersions(QString projectFolder);

private:
    // Appends the pins of the folder (at the depth) and of the folders below it; never fails.
    QCoro::Task<> collectAsdfToolVersions(QString folder, int depth,
                                          QList<AsdfToolVersion> &found);

    const core::FileSystem &m_fileSystem;
    ScriptRunner m_runScript;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
