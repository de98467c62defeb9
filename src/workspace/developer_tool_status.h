#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QLatin1String>
#include <QMap>
#include <QString>

#include <optional>

namespace quorrel::core {
struct ToolStatusFacts;
}

namespace quorrel::workspace {

// Group of a tool on the developer set-up view; persisted by its value name.
enum class DeveloperToolCategory {
    system,
    remoteDevelopment,
    asdfPlugin,
    versionManager,
    mobile,
    aiApp,
    aiTerminal,
    ide,
};

QString developerToolCategoryName(DeveloperToolCategory category);
// The value whose name equals the text exactly; anything else (another letter case included)
// reads as system, so a cache from a newer version still loads.
DeveloperToolCategory developerToolCategoryFromName(const QString &name);

// Additional facts of a tool; values are texts, flags are the text "true".
using ToolMetadata = QMap<QString, QString>;

namespace tool_metadata {
inline constexpr QLatin1String manager{"manager"}; // "nvm", "fvm", "hvm", "pvm"; absent: asdf
inline constexpr QLatin1String pinnedVersion{"pinnedVersion"};
inline constexpr QLatin1String pluginName{"pluginName"};
inline constexpr QLatin1String zvUpdate{"zv_update"};
inline constexpr QLatin1String zvLocalVersion{"zv_local_version"};
inline constexpr QLatin1String zvRemoteVersion{"zv_remote_version"};
inline constexpr QLatin1String extensionUpdate{"extension_update"};
inline constexpr QLatin1String extensionLocalVersion{"extension_local_version"};
inline constexpr QLatin1String extensionRemoteVersion{"extension_remote_version"};
inline constexpr QLatin1String extensionEditors{"extension_editors"};
inline constexpr QLatin1String platformUnavailable{"platformUnavailable"};
inline constexpr QLatin1String platformUnavailableReason{"platformUnavailableReason"};
} // namespace tool_metadata

// The status of one developer tool as the inventory finds it and the tool status cache keeps it.
// A value: build it whole and replace it, never edit a held one. Members are named and ordered
// as their JSON keys.
struct DeveloperToolStatus
{
    QString name;
    QString executable; // the tool's key everywhere: statuses, queue, requirements, deep links
    DeveloperToolCategory category = DeveloperToolCategory::system;
    QString installLabel;
    bool installed = false;
    QString versionLabel;
    QString installHint;
    bool required = false;
    bool installEnabled = true;
    std::optional<QString> executablePath;
    std::optional<QString> infoText;
    bool needsAttention = false;
    ToolMetadata metadata;

    // Missing keys and JSON null take the defaults above; a present key of the wrong kind
    // throws core::FormatError. Metadata values of any kind become text ("1", "true", "null");
    // metadata that is no object reads as empty.
    static DeveloperToolStatus fromJson(const nlohmann::ordered_json &object);
    // Keys in member order; executablePath and infoText only when set, metadata only when
    // non-empty.
    nlohmann::ordered_json toJson() const;

    // The metadata value of a key, or an empty text.
    QString metadataValue(QLatin1String key) const;
    bool platformUnavailable() const;
    // A newer platform command-line tool or editor extension is published.
    bool hasUpdateAvailable() const;

    // What the tool-status wording reads of this status.
    core::ToolStatusFacts toToolStatusFacts() const;

    bool operator==(const DeveloperToolStatus &other) const = default;
};

} // namespace quorrel::workspace
