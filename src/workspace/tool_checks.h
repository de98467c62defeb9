#pragma once

#include "developer_tool_status.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {
class Environment;
class FileSystem;
} // namespace quorrel::core

namespace quorrel::workspace {

class CodeServerDockerService;
class ExecutableResolver;

// Finds out whether one developer tool is present and in which state. Probes read every failure
// as absence (a missing file, a non-zero exit, the time limit); what reaches the caller is a
// failure to list the package folders while resolving claude or codex, and a file system error
// of the Android SDK look-ups. The search rules are the resolver's: under Posix rules tools are
// looked for on PATH, nothing asks PowerShell and the desktop apps are not available.
//
//     const DeveloperToolStatus docker = co_await inspectors.inspectDocker();
//
// The objects passed in must outlive the inspectors, and the inspectors every task they returned.
class ToolInspectors final
{
public:
    ToolInspectors(ExecutableResolver &resolver, CodeServerDockerService &codeServer,
                   core::FileSystem &fileSystem, const core::Environment &environment);

    // A command-line tool: found by the resolver, its version from `<key> --version` (for idea
    // the file's product version instead, no process).
    QCoro::Task<DeveloperToolStatus> inspectTool(DeveloperToolCategory category, QString key,
                                                 QString description, QString installLabel,
                                                 QString displayName);
    // claude-desktop or codex-desktop; no version probe.
    QCoro::Task<DeveloperToolStatus> inspectDesktopApp(QString key, QString description,
                                                       QString installLabel, QString displayName);
    QCoro::Task<DeveloperToolStatus> inspectChrome();
    QCoro::Task<DeveloperToolStatus> inspectCodeServer();
    QCoro::Task<DeveloperToolStatus> inspectWindowsFvm();
    QCoro::Task<DeveloperToolStatus> inspectWindowsHvm();
    QCoro::Task<DeveloperToolStatus> inspectWindowsPvm();
    // Docker Desktop's file, the Docker CLI and the daemon, tested one after another.
    QCoro::Task<DeveloperToolStatus> inspectDocker();
    QCoro::Task<DeveloperToolStatus> inspectAndroidSdk();

    // A Docker Desktop executable exists (never under Posix rules).
    QCoro::Task<bool> windowsDockerDesktopExists();

    // The first candidate folder holding adb, else the first existing candidate folder.
    std::optional<QString> resolveAndroidSdkHome() const;
    std::optional<QString> findAndroidAdbPath(const QString &sdk) const;
    // cmdline-tools\latest, then tools, then the first version folder of cmdline-tools.
    std::optional<QString> findAndroidSdkmanagerPath(const QString &sdk) const;
    // "platforms" has a folder whose name begins with "android-".
    bool androidSdkHasPlatform(const QString &sdk) const;
    // ANDROID_HOME, ANDROID_SDK_ROOT and the usual install folders, absolute, each once.
    QStringList androidSdkHomeCandidates() const;

private:
    QCoro::Task<DeveloperToolStatus>
    inspectVersionManager(QString key, QString name, QString installLabel, bool required,
                          QString probeKey, QStringList probeArguments, QString description);
    QString join(const QStringList &parts) const;
    bool windowsRules() const;

    ExecutableResolver &m_resolver;
    CodeServerDockerService &m_codeServer;
    core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
};

} // namespace quorrel::workspace
