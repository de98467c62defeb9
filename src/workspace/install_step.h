#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quorrel::workspace {

// The package id of nvm for Windows; installs and removals name it through this one constant.
inline constexpr QLatin1String nvmForWindowsWingetId{"CoreyButler.NVMforWindows"};

// One installation or removal step; an immutable value. Its kind follows from the fields, in
// this order: ensureDockerRunning, pullCodeServerImage, ensureWslBackend, then a script step when
// there is no wingetId, else an elevated or plain package-manager run. Every kind ends with an
// exit code, 0 meaning success.
struct InstallStep
{
    QString label;  // German, shown after "Starte: " and in failure messages
    QString script; // the Git Bash script of a script step, else empty
    std::optional<QString> wingetId;
    std::optional<QString> wingetSource; // only "msstore" is in use
    bool requiresElevation = false;
    bool ensureWslBackend = false;
    bool ensureDockerRunning = false;
    bool pullCodeServerImage = false;

    bool operator==(const InstallStep &other) const = default;
};

// A package-manager step: no script, every flag false.
inline InstallStep windowsWingetStep(QString label, QString packageId,
                                     std::optional<QString> wingetSource = std::nullopt)
{
    InstallStep step;
    step.label = std::move(label);
    step.wingetId = std::move(packageId);
    step.wingetSource = std::move(wingetSource);
    return step;
}

// A script step: the label and the (trimmed) script text.
inline InstallStep windowsScriptStep(QString label, const QString &script)
{
    InstallStep step;
    step.label = std::move(label);
    step.script = script.trimmed();
    return step;
}

// One output line of the Docker readiness step, with the user action it asks for, if any.
using ActionLineCallback =
    std::function<void(const QString &line, const std::optional<QString> &userActionId)>;

} // namespace quorrel::workspace
