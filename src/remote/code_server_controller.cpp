/*
 * Turns the instance objects that the remote-development supervisor reports into
 * CodeServerInstance values, and sends start and stop actions for single projects through the
 * command-line service. listInstances reads the service's current list on every call and converts
 * each entry with instanceFromJson, which reads optional typed fields and fills in defaults.
 * Start, stop and stop-all all go through projectAction on the same service; start and stop
 * convert its reply by the same rules. The service's changed signal is passed on as the
 * controller's own, so anyone watching the controller hears every supervisor change.
 */
#include "remote/code_server_controller.h"

#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/environment.h"
#include "remote/remote_dev_cli.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

namespace {

// The status text is compared exactly in stopAllLocal; instances with any other status, including
// "starting", are left alone.
const QString runningStatus = u"running"_s;

// A missing key and an explicit JSON null both give none, so each caller can pick its own default.
// Any other non-string type throws FormatError naming the key, and listInstances catches that per
// entry.
std::optional<QString> textField(const core::Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw core::FormatError(u"The instance field \"%1\" is not a text."_s.arg(
            QString::fromLatin1(key)));
    return core::fromJsonString(found->get<std::string>());
}

std::optional<qint64> integerField(const core::Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number_integer())
        throw core::FormatError(u"The instance field \"%1\" is not a whole number."_s.arg(
            QString::fromLatin1(key)));
    return found->get<qint64>();
}

// Gives JSON null rather than leaving the key out, so lastError and containerName are present in
// every object toJson writes.
core::Json textOrNull(const std::optional<QString> &value)
{
    return value ? core::Json(core::toJsonString(*value)) : core::Json(nullptr);
}

} // namespace

core::Json CodeServerInstance::toJson() const
{
    core::Json json = core::Json::object();
    json["projectId"] = core::toJsonString(projectId);
    json["projectSlug"] = core::toJsonString(projectSlug);
    json["upstreamPort"] = upstreamPort;
    json["status"] = core::toJsonString(status);
    json["url"] = core::toJsonString(url);
    if (workspacePath)
        json["workspacePath"] = core::toJsonString(*workspacePath);
    json["lastError"] = textOrNull(lastError);
    json["processId"] = nullptr;
    json["containerName"] = textOrNull(containerName);
    return json;
}

CodeServerControllerService::CodeServerControllerService(RemoteDevCliService &cli,
                                                         core::Environment &environment,
                                                         CodeServerControllerConfig config,
                                                         QObject *parent)
    : core::ChangeNotifier(parent)
    , m_cli(cli)
    , m_environment(environment)
    , m_config(std::move(config))
{
    // Passed on as the controller's own notification, since the controller caches nothing and
    // every read goes back to the service.
    connect(&cli, &RemoteDevCliService::changed, this, [this] { notifyChanged(); });
}

CodeServerInstance CodeServerControllerService::instanceFromJson(const core::Json &object) const
{
    if (!object.is_object())
        throw core::FormatError(u"An instance is not a JSON object."_s);
    CodeServerInstance instance;
    instance.projectSlug = textField(object, "projectSlug").value_or(QString());
    // An object without projectId takes the slug as its id. For example, {"projectSlug":"api"}
    // gives both id and slug "api". Without either field, both stay empty.
    instance.projectId = textField(object, "projectId").value_or(instance.projectSlug);
    instance.upstreamPort = integerField(object, "upstreamPort").value_or(0);
    // A missing or null status counts as stopped, so stopAllLocal skips such an instance.
    instance.status = textField(object, "status").value_or(u"stopped"_s);
    instance.workspacePath = textField(object, "workspacePath");
    instance.lastError = textField(object, "lastError");
    instance.containerName = textField(object, "containerName");
    // Without a URL function the url stays empty. The function receives the port after its default
    // is applied, so a missing port is passed as 0.
    if (m_config.codeServerUrl)
        instance.url = m_config.codeServerUrl(instance.upstreamPort, instance.projectSlug);
    return instance;
}

QList<CodeServerInstance> CodeServerControllerService::listInstances() const
{
    QList<CodeServerInstance> instances;
    // With no child process there is no list to read, and an empty list is returned.
    if (!m_cli.hasProcess())
        return instances;
    const QList<core::Json> &objects = m_cli.instances();
    for (qsizetype index = 0; index < objects.size(); ++index) {
        // Only FormatError is caught. A malformed entry is logged with its index and skipped while
        // later entries still convert; any other exception propagates.
        try {
            instances.append(instanceFromJson(objects.at(index)));
        } catch (const core::FormatError &) {
            core::KxLogger::dropped(u"Code-server instance %1 of the service"_s.arg(index));
        }
    }
    return instances;
}

QCoro::Task<CodeServerInstance> CodeServerControllerService::action(QString projectId,
                                                                    QString projectSlug,
                                                                    QString action)
{
    // The reply is converted by the same rules as a listed entry, so a field of the wrong type
    // throws FormatError to the caller of startLocal or stopLocal.
    const core::Json reply = co_await m_cli.projectAction(projectSlug, projectId, action);
    co_return instanceFromJson(reply);
}

QCoro::Task<CodeServerInstance> CodeServerControllerService::startLocal(QString projectId,
                                                                        QString projectSlug)
{
    const QString start = u"start"_s;
    co_return co_await action(projectId, projectSlug, start);
}

QCoro::Task<CodeServerInstance> CodeServerControllerService::stopLocal(QString projectId,
                                                                       QString projectSlug)
{
    const QString stop = u"stop"_s;
    co_return co_await action(projectId, projectSlug, stop);
}

QCoro::Task<> CodeServerControllerService::stopAllLocal()
{
    // This checks isRunning, whereas listInstances checks hasProcess; both must hold for anything
    // to be stopped.
    if (!m_cli.isRunning())
        co_return;
    const QList<CodeServerInstance> instances = listInstances();
    const QString stop = u"stop"_s;
    for (const CodeServerInstance &instance : instances) {
        if (instance.status != runningStatus)
            continue;
        // Each stop is awaited before the next one starts, so the stops run one at a time, and an
        // exception from one ends the loop with the rest unstopped.
        const QString slug = instance.projectSlug;
        const QString id = instance.projectId;
        co_await m_cli.projectAction(slug, id, stop);
    }
}

QCoro::Task<bool> CodeServerControllerService::isCodeServerInstalled()
{
    co_return co_await m_cli.codeServerAvailable();
}

QString CodeServerControllerService::sharedExtensionsDirectoryPath() const
{
    // The variables are tried in this order. One that is set but empty is passed over like an
    // unset one, so an empty APPDATA with HOME set gives the path under HOME.
    const QStringList names = {u"APPDATA"_s, u"HOME"_s, u"USERPROFILE"_s};
    for (const QString &name : names) {
        const QString base = m_environment.value(name).value_or(QString());
        if (!base.isEmpty())
            return base + u"/olmuth/code-server-extensions"_s;
    }
    return {};
}

QCoro::Task<> CodeServerControllerService::restorePersistedState()
{
    co_await m_cli.poll();
}

} // namespace quorrel::remote
