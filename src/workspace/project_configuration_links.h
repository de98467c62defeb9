#pragma once

#include "executable_resolver.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorrel::core {
class Environment;
class FileSystem;
class ProcessRunner;
} // namespace quorrel::core

namespace quorrel::workspace {

// Never linked from "local-configuration" (exact names).
bool isLinkableConfigurationEntry(const QString &name);
// "scripts", "AGENTS.md", "CLAUDE.md", ".cursor", ".claude", ".codex", ".antigravity",
// ".opencode": links of earlier versions in the project folder.
QStringList obsoleteProjectConfigurationLinkNames();
// Ascending by lower-cased name (code-unit order).
void sortConfigurationEntryNames(QStringList &names);

// Makes the entries of a project's "local-configuration" folder available at the top of the
// project folder. Under Windows rules through cmd.exe's mklink (/J then /D for a folder, /H
// then a copy for a file) and rmdir; under Posix rules through the file system (a symbolic
// link for a folder, a hard link for a file, else a copy; an empty folder removed).
//
//     const int code = co_await links.linkLocalConfigurationEntries(onLine, projectFolder);
//
// Under Windows rules a path cmd.exe would not take literally (%, ", CR, LF, NUL) fails its entry
// before anything is touched; every cmd.exe run is limited to two minutes. An entry's failure is
// a line; a "local-configuration" that cannot be listed reaches the caller as core::Error.
//
// The collaborators must outlive the object.
class ProjectConfigurationLinks final
{
public:
    using MessageCallback = std::function<void(const QString &)>;

    ProjectConfigurationLinks(core::FileSystem &fileSystem, core::ProcessRunner &runner,
                              const core::Environment &environment, ExecutableSearchRules rules);
    ProjectConfigurationLinks(const ProjectConfigurationLinks &) = delete;
    ProjectConfigurationLinks &operator=(const ProjectConfigurationLinks &) = delete;

    // 0 when every entry was linked or there was nothing to link, 1 when any failed.
    QCoro::Task<int> linkLocalConfigurationEntries(MessageCallback onLine, QString projectFolder);
    QCoro::Task<> removeObsoleteProjectConfigurationLinks(MessageCallback onLine,
                                                          QString projectFolder);
    // True when the place is free afterwards; false when a folder with content (or one that
    // cannot go) stays.
    QCoro::Task<bool> removeExistingConfigurationLink(QString linkPath);
    // The exit code of `mklink <switch> <link> <target>`.
    QCoro::Task<qint64> runWindowsMklink(QString target, QString linkPath, QString mklinkSwitch);
    // False when something other than a link occupies the place.
    QCoro::Task<bool> createProjectConfigurationSymlink(QString name, QString projectFolder,
                                                        bool folder);
    // Throws core::Error with the sentence of the line when no link can be made.
    QCoro::Task<> createWindowsConfigurationLink(QString source, QString linkPath, bool folder);

private:
    core::FileSystem &m_fileSystem;
    core::ProcessRunner &m_runner;
    const core::Environment &m_environment;
    ExecutableSearchRules m_rules;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
