#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>

#include "developer_tool_status.h"
#include "install_progress.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <functional>

namespace quorrel::workspace {

// Makes sure the platform command-line tool (key "zv") answers, installing it through the
// install engine when it does not, and after the first tool check installs it by itself.
//
//     const bool installed = co_await zvCli.ensureZvCliInstalled(onLine, [&] { return stop; });
//     tools = co_await zvCli.autoInstallZvCliIfNeeded(tools);
//
// Keeps no state of its own; two calls may overlap. The collaborators' targets must outlive the
// object.
class ZvCliAutoInstall final
{
public:
    using MessageCallback = std::function<void(const QString &)>;
    using CancelQuery = std::function<bool()>;

    struct Collaborators
    {
        // The install engine's installTool.
        std::function<ToolInstallSession(QString executableKey)> installTool;
        // Whether one of the tool's names answers "--version"; never throws.
        std::function<QCoro::Task<bool>()> zvCliIsInstalled;
        std::function<QCoro::Task<DeveloperToolStatus>()> inspectZvCli;
        // Keeps the list as the tool status cache.
        std::function<QCoro::Task<>(QList<DeveloperToolStatus>)> persistToolStatuses;
        // Runs the tool's "agent install"; never throws.
        std::function<QCoro::Task<>(MessageCallback)> ensureAgentPluginInstalled;
    };

    explicit ZvCliAutoInstall(Collaborators collaborators);

    // True when the tool answers, at once or after its install. The install's trimmed non-blank
    // messages reach onMessage; shouldCancel is asked after each record, and true cancels the
    // install. A failure or cancelled record, an error while reading (a throwing callback too)
    // and a cancel give false; records that end without a success ask the tool once more.
    QCoro::Task<bool> ensureZvCliInstalled(MessageCallback onMessage,
                                           CancelQuery shouldCancel = {});

    // After a tool check: when the first "zv" status is not installed, installs the tool and its
    // agent plug-in, inspects it again and returns (and persists) the list with every "zv"
    // status replaced. The given list comes back unchanged when there is no such status, it is
    // installed, or the install fails. Errors of the inspection and of persisting are thrown.
    QCoro::Task<QList<DeveloperToolStatus>> autoInstallZvCliIfNeeded(QList<DeveloperToolStatus> tools);

private:
    Collaborators m_collaborators;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
