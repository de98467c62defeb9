#pragma once

#include "install_step.h"

#include <QList>
#include <QString>

namespace quorrel::workspace {

// The executable key whose removal is the editor extension's own session.
inline constexpr QLatin1String olmuthExtensionKey{"olmuth-extension"};
// Keys of the form "asdf-plugin-" + plug-in name remove that plug-in.
inline constexpr QLatin1String asdfPluginKeyPrefix{"asdf-plugin-"};

// The removal steps of an executable key, in order: package-manager runs (elevated for Docker
// Desktop) and Git Bash scripts. Empty for a key that cannot be removed this way, the editor
// extension included.
QList<InstallStep> resolveUninstallationSteps(const QString &executableKey);

// Whether the tool settings may offer a removal: the editor extension and every key with
// steps, but never "brew", "gitlab-token" or "xcode-clt".
bool supportsToolUninstall(const QString &executableKey);

} // namespace quorrel::workspace
