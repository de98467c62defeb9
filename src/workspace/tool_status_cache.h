#pragma once

#include "developer_tool_status.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>

namespace quorrel::core {
class Clock;
class PreferencesStore;
} // namespace quorrel::core

namespace quorrel::workspace {

enum class ExecutableSearchRules;

// Whether the tool with this executable key is hidden on this platform: asdf is.
bool isAsdfHiddenOnPlatform(const QString &executable);
// The statuses whose tool is not hidden, in their order.
QList<DeveloperToolStatus> omitToolsHiddenOnPlatform(const QList<DeveloperToolStatus> &tools);

// The last tool inventory, kept in the preferences so that a start needs no full tool check.
// A cache is valid only for the program version and the platform that wrote it. The store is
// read at most once per object; after that, and after every save, the remembered list answers.
//
//     if (const auto tools = cache.loadPersistedToolStatuses())
//         showTools(*tools);
//     co_await cache.persistToolStatuses(inspectedTools);
//
// The store and the clock must outlive the object.
class ToolStatusCache final
{
public:
    static constexpr QLatin1String preferenceKey{"platform_tool_status_cache"};

    // The platform tag is "windows" under Windows rules, "linux" under Posix rules.
    ToolStatusCache(core::PreferencesStore &preferences, core::Clock &clock,
                    ExecutableSearchRules rules);

    // Remembers the list and the save time first, so this process uses the list even when the
    // write then fails; a failed write throws. Callers pass lists without hidden tools.
    QCoro::Task<> persistToolStatuses(QList<DeveloperToolStatus> tools);
    // The valid cache, or none. Never fails: a value that is missing, no JSON, of another
    // version or platform, or without any usable tool reads as none.
    std::optional<QList<DeveloperToolStatus>> loadPersistedToolStatuses();
    bool hasPersistedToolStatuses();
    // Local time of the last save, or the cache's "savedAt" as loaded; none before either.
    std::optional<QDateTime> lastSavedAt() const { return m_savedAt; }

private:
    core::PreferencesStore &m_preferences;
    core::Clock &m_clock;
    QString m_platform;
    bool m_read = false; // loaded or saved in this object's life
    std::optional<QList<DeveloperToolStatus>> m_tools;
    std::optional<QDateTime> m_savedAt;
};

} // namespace quorrel::workspace
