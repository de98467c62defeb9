/*
 * Converts DeveloperToolStatus to and from JSON and maps each tool category to the name stored for
 * it, using one table in both directions. fromJson gives missing fields their defaults and keeps
 * metadata values as text. toJson writes the optional fields and the metadata only when they hold
 * something. The metadata flags are read back by comparing against the text "true", and
 * toToolStatusFacts copies the status into core::ToolStatusFacts together with that derived flag.
 */
#include "developer_tool_status.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/l10n/tool_status_facts.h"

#include <nlohmann/json.hpp>
#include <array>

namespace quorrel::workspace {

using core::Json;

namespace {

// Both name lookups walk this table. A category without an entry here asserts in debug builds when
// it is written. When it is read back it becomes system.
constexpr std::array categoryNames{
    std::pair{DeveloperToolCategory::system, "system"},
    std::pair{DeveloperToolCategory::remoteDevelopment, "remoteDevelopment"},
    std::pair{DeveloperToolCategory::asdfPlugin, "asdfPlugin"},
    std::pair{DeveloperToolCategory::versionManager, "versionManager"},
    std::pair{DeveloperToolCategory::mobile, "mobile"},
    std::pair{DeveloperToolCategory::aiApp, "aiApp"},
    std::pair{DeveloperToolCategory::aiTerminal, "aiTerminal"},
    std::pair{DeveloperToolCategory::ide, "ide"},
};

// Old caches and other writers put numbers or flags into metadata; keep them as their text.
QString metadataText(const Json &value)
{
    if (value.is_string())
        return core::fromJsonString(value.get<std::string>());
    // Any non-string value is stored as its JSON dump. A number 3 becomes "3" and a flag true
    // becomes "true", which platformUnavailable() and hasUpdateAvailable() then match.
    return core::fromJsonString(value.dump());
}

} // namespace

QString developerToolCategoryName(DeveloperToolCategory category)
{
    for (const auto &[value, name] : categoryNames) {
        if (value == category)
            return QString::fromLatin1(name);
    }
    // Release builds fall back to "system", the same category that an unknown name decodes to.
    Q_ASSERT(false);
    return QStringLiteral("system");
}

DeveloperToolCategory developerToolCategoryFromName(const QString &name)
{
    for (const auto &[value, text] : categoryNames) {
        if (name == QLatin1String(text))
            return value;
    }
    // An empty or unknown name, such as the empty string used for a missing "category" key,
    // decodes to system.
    return DeveloperToolCategory::system;
}

DeveloperToolStatus DeveloperToolStatus::fromJson(const Json &object)
{
    DeveloperToolStatus status;
    status.name = core::optionalString(object, "name").value_or(QString());
    status.executable = core::optionalString(object, "executable").value_or(QString());
    status.category =
        developerToolCategoryFromName(core::optionalString(object, "category").value_or(QString()));
    status.installLabel = core::optionalString(object, "installLabel").value_or(QString());
    status.installed = core::optionalBool(object, "installed").value_or(false);
    status.versionLabel = core::optionalString(object, "versionLabel").value_or(QString());
    status.installHint = core::optionalString(object, "installHint").value_or(QString());
    status.required = core::optionalBool(object, "required").value_or(false);
    // Unlike the other flags, installEnabled defaults to true, so a cached status without the key
    // still allows installing.
    status.installEnabled = core::optionalBool(object, "installEnabled").value_or(true);
    status.executablePath = core::optionalString(object, "executablePath");
    status.infoText = core::optionalString(object, "infoText");
    status.needsAttention = core::optionalBool(object, "needsAttention").value_or(false);
    // A "metadata" value that is not an object is ignored and leaves the map empty.
    if (const auto it = object.find("metadata"); it != object.end() && it->is_object()) {
        for (const auto &[key, value] : it->items())
            status.metadata.insert(core::fromJsonString(key), metadataText(value));
    }
    return status;
}

Json DeveloperToolStatus::toJson() const
{
    Json json = Json::object();
    json["name"] = core::toJsonString(name);
    json["executable"] = core::toJsonString(executable);
    json["category"] = core::toJsonString(developerToolCategoryName(category));
    json["installLabel"] = core::toJsonString(installLabel);
    json["installed"] = installed;
    json["versionLabel"] = core::toJsonString(versionLabel);
    json["installHint"] = core::toJsonString(installHint);
    json["required"] = required;
    json["installEnabled"] = installEnabled;
    // Optional fields are written only when set, so an absent value and an empty string stay
    // distinct in the output.
    if (executablePath)
        json["executablePath"] = core::toJsonString(*executablePath);
    if (infoText)
        json["infoText"] = core::toJsonString(*infoText);
    json["needsAttention"] = needsAttention;
    // Empty metadata writes no key at all. Reading such JSON back also yields an empty map.
    if (!metadata.isEmpty()) {
        Json map = Json::object();
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
            map[core::toJsonString(it.key())] = core::toJsonString(it.value());
        json["metadata"] = std::move(map);
    }
    return json;
}

QString DeveloperToolStatus::metadataValue(QLatin1String key) const
{
    // A missing key yields an empty string, which never equals "true".
    return metadata.value(QString(key));
}

bool DeveloperToolStatus::platformUnavailable() const
{
    // Only the exact text "true" counts, so "True" or "1" read as false.
    return metadataValue(tool_metadata::platformUnavailable) == QLatin1String("true");
}

bool DeveloperToolStatus::hasUpdateAvailable() const
{
    return metadataValue(tool_metadata::zvUpdate) == QLatin1String("true") ||
           metadataValue(tool_metadata::extensionUpdate) == QLatin1String("true");
}

core::ToolStatusFacts DeveloperToolStatus::toToolStatusFacts() const
{
    core::ToolStatusFacts facts;
    facts.name = name;
    facts.executable = executable;
    facts.installLabel = installLabel;
    facts.installed = installed;
    facts.versionLabel = versionLabel;
    facts.installHint = installHint;
    facts.infoText = infoText;
    facts.metadata = metadata;
    // The flag is worked out here, so whoever reads the facts does not have to parse the metadata.
    facts.platformUnavailable = platformUnavailable();
    return facts;
}

} // namespace quorrel::workspace
