#pragma once

#include "install_scripts.h"

#include <QString>

namespace quorrel::workspace {

// The Git Bash script that sets up the Android SDK on Windows: command-line tools (their archive
// checked against a pinned SHA-256 before it is unpacked), the SDK packages, the user variables
// and Path entries, and the default emulator.
class DeveloperMobileSetupScripts final
{
public:
    explicit DeveloperMobileSetupScripts(
        QString commandLineToolsDigest = androidCommandLineToolsDigest());

    // Stops at the first failing command; needs windowsRefreshPathScript() run before it.
    QString androidSdkBootstrapScript() const;
    // The SDK packages, one a line as `  "package" \`, joined with line feeds.
    static QString androidSdkPackagesScript();

private:
    QString m_commandLineToolsDigest;
};

} // namespace quorrel::workspace
