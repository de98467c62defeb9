#pragma once

#include "core/platform/directory_picker.h"

namespace quorrel::core {

class Environment;
class ProcessRunner;

// The PowerShell script that shows the Windows folder browser with the prompt, starting at the
// initial path when it is not empty, and prints the chosen folder (nothing on cancel). Both texts
// go in as PowerShell single-quoted literals; the output is UTF-8.
QString folderBrowserScript(const QString &initialPath, const QString &prompt);

// The Windows folder picker: the folder browser of Windows Forms in a PowerShell child.
class PowerShellDirectoryPicker final : public DirectoryPicker
{
public:
    PowerShellDirectoryPicker(ProcessRunner &runner, const Environment &environment);

    QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath, QString prompt) override;

private:
    ProcessRunner &m_runner;
    const Environment &m_environment;
};

} // namespace quorrel::core
