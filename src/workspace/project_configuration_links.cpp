#include "project_configuration_links.h"

namespace quorrel::workspace {

// Placeholder until the links land.
bool isLinkableConfigurationEntry(const QString &) { return false; }
QStringList obsoleteProjectConfigurationLinkNames() { return {}; }
void sortConfigurationEntryNames(QStringList &) {}

ProjectConfigurationLinks::ProjectConfigurationLinks(core::FileSystem &fileSystem,
                                                     core::ProcessRunner &runner,
                                                     const core::Environment &environment,
                                                     ExecutableSearchRules rules)
    : m_fileSystem(fileSystem)
    , m_runner(runner)
    , m_environment(environment)
    , m_rules(rules)
{}

QCoro::Task<int> ProjectConfigurationLinks::linkLocalConfigurationEntries(MessageCallback, QString)
{
    co_return 1;
}
QCoro::Task<> ProjectConfigurationLinks::removeObsoleteProjectConfigurationLinks(MessageCallback,
                                                                                  QString)
{
    co_return;
}
QCoro::Task<bool> ProjectConfigurationLinks::removeExistingConfigurationLink(QString)
{
    co_return false;
}
QCoro::Task<qint64> ProjectConfigurationLinks::runWindowsMklink(QString, QString, QString)
{
    co_return 1;
}
QCoro::Task<bool> ProjectConfigurationLinks::createProjectConfigurationSymlink(QString, QString, bool)
{
    co_return false;
}
QCoro::Task<> ProjectConfigurationLinks::createWindowsConfigurationLink(QString, QString, bool)
{
    co_return;
}

} // namespace quorrel::workspace
