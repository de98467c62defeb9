#pragma once

#include "core/change_notifier.h"
#include "core/json.h"
#include "workspace/code_server_controller_port.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorrel::core {
class Environment;
}

namespace quorrel::remote {

class RemoteDevCliService;

// One code-server instance of the remote-development service, with the address it is opened at.
struct CodeServerInstance
{
    QString projectId;
    QString projectSlug;
    qint64 upstreamPort = 0;
    QString status = QStringLiteral("stopped"); // "running" and "starting" mean something
    QString url;
    std::optional<QString> workspacePath;
    std::optional<QString> lastError;
    std::optional<qint64> processId; // never read
    std::optional<QString> containerName;

    bool operator==(const CodeServerInstance &) const = default;
    // Keys in a fixed order; "workspacePath" only when present, "processId" always null.
    core::Json toJson() const;
};

// What the controller takes from the remote-development configuration.
struct CodeServerControllerConfig
{
    // Where an instance on this upstream port is opened; an empty slug has none.
    std::function<QString(qint64 upstreamPort, const QString &projectSlug)> codeServerUrl;
};

// The code-server instances the supervisor's service runs, one per project.
//
//     for (const CodeServerInstance &instance : controller.listInstances()) ...
//     co_await controller.startLocal(id, slug);
//
// Keeps no state: every value comes from the supervisor at the time of the call, and it notifies
// whenever the supervisor does.
class CodeServerControllerService final : public core::ChangeNotifier,
                                          public workspace::CodeServerControllerPort
{
    Q_OBJECT
public:
    CodeServerControllerService(RemoteDevCliService &cli, core::Environment &environment,
                                CodeServerControllerConfig config, QObject *parent = nullptr);

    // The instance for one object of the service; throws FormatError on a field of another type.
    CodeServerInstance instanceFromJson(const core::Json &object) const;
    // The service's instances in its order; an entry that does not convert is skipped (logged).
    // Empty while no child runs.
    QList<CodeServerInstance> listInstances() const;
    QCoro::Task<CodeServerInstance> startLocal(QString projectId, QString projectSlug);
    QCoro::Task<CodeServerInstance> stopLocal(QString projectId, QString projectSlug);
    // Stops the running instances one after another; the first failure ends it and is thrown.
    // Nothing while remote development is not running.
    QCoro::Task<> stopAllLocal() override;
    QCoro::Task<bool> isCodeServerInstalled();
    // APPDATA, else HOME, else USERPROFILE, with "/olmuth/code-server-extensions"; empty when none
    // is set, so that no folder at a drive's root is taken.
    QString sharedExtensionsDirectoryPath() const override;
    // One poll of the supervisor.
    QCoro::Task<> restorePersistedState();

private:
    QCoro::Task<CodeServerInstance> action(QString projectId, QString projectSlug, QString action);

    RemoteDevCliService &m_cli;
    core::Environment &m_environment;
    CodeServerControllerConfig m_config;
};

} // namespace quorrel::remote
