#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace quorrel::core {

// What LocalClientMessages reads of a developer tool's status. The workspace layer fills it from
// its own status type; core knows nothing of that type.
struct ToolStatusFacts
{
    QString name;
    QString executable; // the tool's key: "git", "docker", "zv", ...
    QString installLabel;
    bool installed = false;
    QString versionLabel;
    QString installHint;
    std::optional<QString> infoText;
    // Texts by key; flags are the text "true". Read here: platformUnavailableReason, pluginName,
    // extension_update, extension_local_version, extension_remote_version, zv_update,
    // zv_local_version, zv_remote_version.
    QMap<QString, QString> metadata;
    bool platformUnavailable = false;
};

} // namespace quorrel::core
