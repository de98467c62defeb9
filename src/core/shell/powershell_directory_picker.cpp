/*
 * Shows the Windows Forms folder browser by running a generated script in Windows PowerShell, and
 * reads the chosen folder from its standard output. folderBrowserScript builds the script text and
 * quotes both texts with powerShellQuoted. pickDirectory starts PowerShell from below the system
 * root through the process runner. It turns a failed run or empty output into none.
 */
#include "powershell_directory_picker.h"

#include "windows_system_programs.h"

#include "core/platform/powershell_quoting.h"
#include "core/platform/process_output.h"
#include "core/platform/process_runner.h"

#include <QStringList>

namespace quorrel::core {

QString folderBrowserScript(const QString &initialPath, const QString &prompt)
{
    const QString path = initialPath.trimmed();
    QStringList lines{
        // Redirected output would otherwise be in the OEM code page, which garbles non-ASCII
        // folder names.
        QStringLiteral("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false"),
        QStringLiteral("Add-Type -AssemblyName System.Windows.Forms"),
        QStringLiteral("$dialog = New-Object System.Windows.Forms.FolderBrowserDialog"),
        QStringLiteral("$dialog.Description = ") + powerShellQuoted(prompt),
        QStringLiteral("$dialog.ShowNewFolderButton = $true"),
    };
    // A blank initial path sets no SelectedPath, so the dialog opens at its own default.
    if (!path.isEmpty())
        lines << QStringLiteral("$dialog.SelectedPath = ") + powerShellQuoted(path);
    // The dialog gets a topmost owner form so that it comes up above other windows. The folder is
    // printed only on OK, so a cancel leaves the output empty.
    lines << QStringLiteral(
                 "$owner = New-Object System.Windows.Forms.Form -Property @{TopMost=$true}")
          << QStringLiteral("$result = $dialog.ShowDialog($owner)")
          << QStringLiteral("$owner.Dispose()")
          << QStringLiteral("if ($result -eq [System.Windows.Forms.DialogResult]::OK) { "
                            "Write-Output $dialog.SelectedPath }");
    // The lines are joined with newlines, with one after the last line as well.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

PowerShellDirectoryPicker::PowerShellDirectoryPicker(ProcessRunner &runner,
                                                     const Environment &environment)
    : m_runner(runner)
    , m_environment(environment)
{}

QCoro::Task<std::optional<QString>> PowerShellDirectoryPicker::pickDirectory(QString initialPath,
                                                                             QString prompt)
{
    // -STA gives the single-threaded apartment that Windows Forms dialogs need. -NoProfile keeps
    // user profile scripts from running. The whole script goes in as the one -Command argument.
    ProcessCommand command{
        .program = windowsPowerShellPath(m_environment),
        .arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-STA"),
                      QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                      QStringLiteral("-Command"), folderBrowserScript(initialPath, prompt)},
    };
    // No time limit: the dialog stays until the user closes it.
    const ProcessResult result = co_await m_runner.run(std::move(command));
    if (!result.succeeded())
        co_return std::nullopt;
    // Output in either encoding is accepted. Text left empty after cleaning means the user
    // cancelled.
    const QString folder = cleanProcessText(decodeUtf8OrLatin1(result.standardOutput));
    if (folder.isEmpty())
        co_return std::nullopt;
    co_return folder;
}

} // namespace quorrel::core
