#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>

#include "core/async/operation.h"
#include "developer_tool_status.h"

#include <optional>

namespace quorrel::workspace {

// The state of one tool during a tool check. Screens compare by position: installed and every
// value after it are finished states.
enum class ToolCheckItemStatus {
    pending,
    checking,
    installed,
    updateAvailable,
    missing,     // also after a check that failed
    unavailable, // cannot be used on this platform
};

// "ToolCheckItemStatus." followed by the value name.
QString statusText(ToolCheckItemStatus status);
// The finished state a check gives for an inspected status: unavailable on this platform wins
// over a published update, which wins over not installed.
ToolCheckItemStatus toolCheckItemStatusFor(const DeveloperToolStatus &status);

// One tool of a running check. A value: a change builds a new item.
struct ToolCheckItem
{
    QString name;       // the display name of its check entry ("Git", "VS Code", ...)
    QString executable; // its executable key; screens pick the icon by it
    ToolCheckItemStatus status = ToolCheckItemStatus::pending;
    std::optional<DeveloperToolStatus> result; // none until its check has finished

    bool operator==(const ToolCheckItem &other) const = default;
};

// One event of a tool check: the whole item list at that moment, in catalogue order.
struct ToolCheckProgress
{
    QList<ToolCheckItem> items;
    bool done = false; // only the last event, after the statuses were persisted

    // The results of the items that have one, in item order.
    QList<DeveloperToolStatus> completedTools() const;

    bool operator==(const ToolCheckProgress &other) const = default;

    // A check that fails ends without the done event and adds none of its own.
    static std::optional<ToolCheckProgress> failedRecord(const QString &) { return std::nullopt; }
};

// A running check: its events, buffered until the caller reads them, and its outcome.
using ToolCheckSession = core::OperationSession<ToolCheckProgress>;
using ToolCheckReporter = core::OperationReporter<ToolCheckProgress>;

} // namespace quorrel::workspace
