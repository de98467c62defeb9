/*
 * Keeps the developer tool inventory as one JSON text in the preferences store, stamped with the
 * app version, a platform tag and a local save time. cacheText builds that text for
 * persistToolStatuses, and readCache checks the stamps and rebuilds the list for
 * loadPersistedToolStatuses. Both methods set m_read, so once either has run, later loads answer
 * from m_tools and m_savedAt without reading the store again. The asdf filter is applied on
 * reading, so a stored list that holds only asdf reads as no cache.
 */
#include "tool_status_cache.h"

#include "executable_resolver.h"

#include "core/app_version_info.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"

#include <nlohmann/json.hpp>

#include <exception>

using namespace Qt::StringLiterals;

namespace quorrel::workspace {

using core::Json;

namespace {

struct LoadedCache
{
    QList<DeveloperToolStatus> tools;
    std::optional<QDateTime> savedAt;
};

// The version alone: a new build of the same version keeps the cache.
QString currentVersionText()
{
    const QString version = core::AppVersionInfo::version();
    // A blank version such as "  " becomes "0.0.0" on both the write and the read side, so two
    // such builds still accept each other's caches.
    return version.trimmed().isEmpty() ? u"0.0.0"_s : version;
}

// Local time without a zone designator.
QString savedAtText(const QDateTime &time)
{
    // Date and time are joined by hand with 'T', so the text carries no zone designator and
    // parseSavedAt reads it back as local time.
    const QDateTime local = time.toLocalTime();
    return local.date().toString(Qt::ISODate) + QLatin1Char('T') +
           local.time().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> parseSavedAt(const Json &object)
{
    // A missing, non-string or unparsable savedAt leaves the cache usable with no save time; only
    // lastSavedAt sees the gap.
    const auto it = object.find("savedAt");
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const QDateTime time =
        QDateTime::fromString(core::fromJsonString(it->get<std::string>()), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString cacheText(const QList<DeveloperToolStatus> &tools, const QString &platform,
                  const QDateTime &savedAt)
{
    // The keys written here are the ones readCache checks: appVersion and platform must match
    // exactly, tools must be an array, and savedAt may be absent.
    Json document = Json::object();
    document["appVersion"] = core::toJsonString(currentVersionText());
    document["platform"] = core::toJsonString(platform);
    document["savedAt"] = core::toJsonString(savedAtText(savedAt));
    Json toolArray = Json::array();
    for (const DeveloperToolStatus &tool : tools)
        toolArray.push_back(tool.toJson());
    document["tools"] = std::move(toolArray);
    return QString::fromUtf8(core::dumpJson(document));
}

// Throws core::FormatError for text that is no JSON and for a tool that fromJson refuses.
std::optional<LoadedCache> readCache(const QString &text, const QString &platform)
{
    const Json document = core::parseJson(text.toUtf8());
    if (!document.is_object())
        return std::nullopt;
    // Any difference in the platform tag or the version text drops the whole cache, not just a
    // part of it.
    if (core::optionalString(document, "platform") != platform)
        return std::nullopt;
    if (core::optionalString(document, "appVersion") != currentVersionText())
        return std::nullopt;
    const auto toolArray = document.find("tools");
    if (toolArray == document.end() || !toolArray->is_array())
        return std::nullopt;

    QList<DeveloperToolStatus> tools;
    // Non-object elements and tools whose executable is empty are skipped one at a time without
    // voiding the rest; a tool that fromJson refuses by throwing voids the whole read.
    for (const Json &element : *toolArray) {
        if (!element.is_object())
            continue;
        DeveloperToolStatus tool = DeveloperToolStatus::fromJson(element);
        if (!tool.executable.isEmpty())
            tools.append(std::move(tool));
    }
    // Filtering comes before the emptiness test, so a list that holds only asdf, or only skipped
    // elements, reads as no cache rather than as an empty list.
    tools = omitToolsHiddenOnPlatform(tools);
    if (tools.isEmpty())
        return std::nullopt;
    return LoadedCache{std::move(tools), parseSavedAt(document)};
}

} // namespace

bool isAsdfHiddenOnPlatform(const QString &executable)
{
    return executable == "asdf"_L1;
}

QList<DeveloperToolStatus> omitToolsHiddenOnPlatform(const QList<DeveloperToolStatus> &tools)
{
    QList<DeveloperToolStatus> shown;
    for (const DeveloperToolStatus &tool : tools) {
        if (!isAsdfHiddenOnPlatform(tool.executable))
            shown.append(tool);
    }
    return shown;
}

// Every rule set other than Windows gets the tag "linux", so all of them share one cache stamp.
ToolStatusCache::ToolStatusCache(core::PreferencesStore &preferences, core::Clock &clock,
                                 ExecutableSearchRules rules)
    : m_preferences(preferences)
    , m_clock(clock)
    , m_platform(rules == ExecutableSearchRules::Windows ? u"windows"_s : u"linux"_s)
{}

QCoro::Task<> ToolStatusCache::persistToolStatuses(QList<DeveloperToolStatus> tools)
{
    // The time is taken once and used for both m_savedAt and the stored text, so lastSavedAt
    // matches what a later process loads, to the millisecond.
    const QDateTime savedAt = m_clock.now().toLocalTime();
    // The in-memory state is set before the first suspension, so a load in this process sees the
    // new list while the write runs or after it fails, and m_read keeps a later load from reading
    // the store over it.
    m_tools = tools;
    m_read = true;
    m_savedAt = savedAt;
    // The key and the text live in the frame while the store writes; nothing here touches the
    // object after the write.
    const QString key = preferenceKey;
    const QString text = cacheText(tools, m_platform, savedAt);
    co_await m_preferences.setString(key, text);
}

std::optional<QList<DeveloperToolStatus>> ToolStatusCache::loadPersistedToolStatuses()
{
    // Once the store has been read or written, the remembered value is returned, including a
    // remembered none, so a failed or empty read is never retried.
    if (m_read)
        return m_tools;
    // The flag is set before the store is touched, so a throw inside the try still leaves the
    // object marked as read, with m_tools none.
    m_read = true;
    m_tools.reset();
    try {
        const std::optional<QString> text = m_preferences.string(preferenceKey);
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        std::optional<LoadedCache> loaded = readCache(*text, m_platform);
        if (!loaded)
            return std::nullopt;
        m_tools = std::move(loaded->tools);
        // At this point m_savedAt is still none, because only a save sets it otherwise and a save
        // would have set m_read.
        m_savedAt = loaded->savedAt;
    } catch (...) {
        // Reached when the store, parseJson or fromJson throws; m_tools stays reset, so the result
        // is none.
        core::KxLogger::dropped(u"[ToolStatusCache] stored tool statuses not read"_s);
    }
    return m_tools;
}

bool ToolStatusCache::hasPersistedToolStatuses()
{
    return loadPersistedToolStatuses().has_value();
}

} // namespace quorrel::workspace
