#include "project_asdf_versions.h"

namespace quorrel::workspace {

// Placeholder until the asdf step lands.
QString markerKindText(AsdfInstallMarkerKind) { return {}; }
bool isSafeAsdfToken(const QString &) { return false; }
QList<AsdfToolVersion> parseAsdfToolVersionsFile(const QString &) { return {}; }
QList<AsdfToolVersion> dedupeAsdfToolVersions(const QList<AsdfToolVersion> &v) { return v; }
std::optional<QString> asdfPluginRepository(const QString &) { return {}; }
QString asdfProjectVersionsScript(const QList<AsdfToolVersion> &) { return {}; }
std::optional<AsdfInstallMarker> parseAsdfInstallMarker(const QString &) { return {}; }

ProjectAsdfVersions::ProjectAsdfVersions(const core::FileSystem &fileSystem, ScriptRunner runScript)
    : m_fileSystem(fileSystem)
    , m_runScript(std::move(runScript))
{}

QCoro::Task<int> ProjectAsdfVersions::installClonedProjectAsdfVersions(AsdfStepCallbacks, QString,
                                                                       const core::AppLocalizations &)
{
    co_return 0;
}
QCoro::Task<QList<AsdfToolVersion>> ProjectAsdfVersions::readProjectAsdfToolVersions(QString)
{
    co_return QList<AsdfToolVersion>{};
}

} // namespace quorrel::workspace
