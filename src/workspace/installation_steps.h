#pragma once

#include "install_step.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorrel::core {
class Environment;
class FileSystem;
} // namespace quorrel::core

namespace quorrel::workspace {

class ExecutableResolver;
class ToolInspectors;
class WindowsNvm;
class ZvCliInspection;

// Which steps install a developer tool on Windows, in order. The lists are built afresh for
// every install from what the probes find on the computer; a probe's error reaches the caller.
//
//     const QList<InstallStep> steps = co_await installationSteps.resolveInstallationSteps("nvm");
//
// The collaborators must outlive the object; a task still running when the object goes ends
// with core::StateError.
class InstallationSteps final
{
public:
    InstallationSteps(ExecutableResolver &resolver, WindowsNvm &nvm, ZvCliInspection &zvCli,
                      ToolInspectors &inspectors, const core::FileSystem &fileSystem,
                      const core::Environment &environment);

    // The steps of an executable key; empty for a key without steps and when everything is
    // in place already. Keys are compared exactly.
    QCoro::Task<QList<InstallStep>> resolveInstallationSteps(QString key);
    // The steps of a key that look at nothing on the computer; empty for the other keys. For
    // "zv" these are the first-install steps (the manifest address must be configured).
    QList<InstallStep> windowsInstallationStepsFor(const QString &key) const;
    QCoro::Task<QList<InstallStep>> resolveWindowsDockerInstallationSteps();
    // "claude" or "codex": the package manager, then nvm and Node.js when missing, then npm.
    QCoro::Task<QList<InstallStep>> resolveWindowsNpmCliInstallationSteps(QString key);
    // nvm for Windows is installed and the pinned Node.js version is the one in use.
    QCoro::Task<bool> hasPinnedNvmNodejs();

    // Installed: the update steps when the default shell's PATH has the tool, else only the
    // shell PATH step. Not installed: install and shell PATH steps.
    QCoro::Task<QList<InstallStep>> resolveZvCliInstallationSteps();
    InstallStep windowsZvCliInstallStep(const QString &label) const;
    QList<InstallStep> zvCliUpdateSteps() const;
    static InstallStep ensureZvCliShellPathStep();

    // Android Studio, OpenJDK 17 and the SDK script, each left out when in place.
    QCoro::Task<QList<InstallStep>> resolveAndroidSdkInstallationSteps();
    bool windowsAndroidStudioIsInstalled() const;
    // The SDK folder is known, adb is in it, and sdkmanager or an installed platform too.
    bool isAndroidSdkReady() const;
    // A java command, Android Studio's own runtime, or a JDK below the program files folder.
    QCoro::Task<bool> windowsJavaIsAvailable();
    QStringList windowsAndroidStudioJbrHomes() const;

private:
    // Android Studio's runtime or a JDK folder below the program files folder holds java.exe.
    bool windowsJavaFolderExists() const;
    QString environmentValue(const QString &name, const QString &fallback) const;

    ExecutableResolver &m_resolver;
    WindowsNvm &m_nvm;
    ZvCliInspection &m_zvCli;
    ToolInspectors &m_inspectors;
    const core::FileSystem &m_fileSystem;
    const core::Environment &m_environment;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
