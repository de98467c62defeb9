#pragma once

#include <QString>

#include <optional>

class QUrl;

namespace quorrel::core {

// What a link of the program's schemes asks for.
enum class PlatformDeepLinkKind {
    openProject,  // show the project in the developer set-up
    openWith,     // open the project with a named tool
    installTools, // show the project's install plan
};

// A parsed link. Texts are trimmed; an optional text is never empty when present.
struct PlatformAppDeepLink
{
    PlatformDeepLinkKind kind = PlatformDeepLinkKind::openProject;
    QString projectId; // never empty
    std::optional<QString> organizationSlug;
    std::optional<QString> tool; // always present for openWith
    bool remote = false;

    bool operator==(const PlatformAppDeepLink &) const = default;
};

// Reads a link of the schemes "trelvix" and "olmuth":
//     trelvix://open-with?projectId=42&tool=cursor&remote=true
//     olmuth:install-tools?projectId=42&organizationSlug=acme
// The action is the host, or the path when there is no host, compared in lower case. None for
// another scheme, an unknown action, a missing project id, or open-with without a tool.
std::optional<PlatformAppDeepLink> parsePlatformAppDeepLink(const QUrl &uri);

} // namespace quorrel::core
