/*
 * Implements the native toast backend with JSON requests over the toast plug-in's engine channel,
 * and receives the plug-in's events on a messenger callback. ask sends one compact request and
 * throws unless the reply is a JSON object with a boolean "ok". command also throws when "ok" is
 * false, whereas initialize returns the flag. setEventHandlers stores the handlers, then registers
 * the callback, and dispatch turns each event into an activation or dismissal call.
 */
#include "app/engine/plugin_native_toast_backend.h"

#include "app/engine/engine_channel.h"

#include "core/errors.h"

#include "toast_plugin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace quorrel::app {

namespace {

struct PluginAnswer
{
    bool ok = false;
    QString error;
};

// {"ok":false,"error":"denied"} gives {false, "denied"}; {"ok":"yes"} or non-JSON gives nullopt; a
// missing "error" becomes an empty string.
std::optional<PluginAnswer> parseAnswer(const QByteArray &reply)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue ok = document.object().value(QLatin1String("ok"));
    if (!ok.isBool())
        return std::nullopt;
    return PluginAnswer{ok.toBool(), document.object().value(QLatin1String("error")).toString()};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sends one request to the plug-in; throws when the reply is not an answer.
QCoro::Task<PluginAnswer> ask(EngineChannel &channel, QJsonObject request)
{
    const QByteArray message = compact(request);
    // Named first: GCC 12 mishandles temporaries made inside a co_await expression.
    const QString name = QStringLiteral(TOAST_PLUGIN_CHANNEL);
    const QByteArray reply = co_await channel.send(name, message);
    std::optional<PluginAnswer> answer = parseAnswer(reply);
    if (!answer)
        throw core::Error(QStringLiteral("The toast plug-in did not answer."));
    co_return std::move(*answer);
}

// A request whose refusal is an error.
QCoro::Task<> command(EngineChannel &channel, QJsonObject request)
{
    const PluginAnswer answer = co_await ask(channel, std::move(request));
    // The thrown message is the plug-in's error text, empty when it gave none.
    if (!answer.ok)
        throw core::Error(answer.error);
}

std::optional<core::NativeToastDismissalReason> reasonNamed(const QString &name)
{
    if (name == QLatin1String("userCanceled"))
        return core::NativeToastDismissalReason::UserCanceled;
    if (name == QLatin1String("applicationHidden"))
        return core::NativeToastDismissalReason::ApplicationHidden;
    if (name == QLatin1String("timedOut"))
        return core::NativeToastDismissalReason::TimedOut;
    // An unknown name makes dispatch drop the dismissal.
    return std::nullopt;
}

} // namespace

PluginNativeToastBackend::PluginNativeToastBackend(QeMessenger *messenger)
    : m_messenger(messenger)
    , m_channel(std::make_unique<EngineChannel>(messenger))
{}

PluginNativeToastBackend::~PluginNativeToastBackend()
{
    // Clears the callback so the engine stops calling onEvent with this object.
    if (m_messenger)
        qe_messenger_set_callback(m_messenger, TOAST_PLUGIN_EVENT_CHANNEL, nullptr, nullptr);
}

QCoro::Task<bool> PluginNativeToastBackend::initialize(core::NativeToastIdentity identity)
{
    QJsonObject request{{QLatin1String("method"), QStringLiteral("initialize")},
                        {QLatin1String("appUserModelId"), identity.appUserModelId},
                        {QLatin1String("displayName"), identity.displayName},
                        {QLatin1String("iconPath"), identity.iconPath},
                        {QLatin1String("activatorClassId"), identity.activatorClassId}};
    // A refusal gives false here instead of throwing.
    const PluginAnswer answer = co_await ask(*m_channel, std::move(request));
    co_return answer.ok;
}

QCoro::Task<> PluginNativeToastBackend::show(QString xml, QString tag, QString group)
{
    QJsonObject request{{QLatin1String("method"), QStringLiteral("show")},
                        {QLatin1String("xml"), xml},
                        {QLatin1String("tag"), tag},
                        {QLatin1String("group"), group}};
    co_await command(*m_channel, std::move(request));
}

QCoro::Task<> PluginNativeToastBackend::clear()
{
    QJsonObject request{{QLatin1String("method"), QStringLiteral("clear")}};
    co_await command(*m_channel, std::move(request));
}

void PluginNativeToastBackend::setEventHandlers(ActivationHandler onActivated,
                                                DismissalHandler onDismissed)
{
    m_onActivated = std::move(onActivated);
    m_onDismissed = std::move(onDismissed);
    // The handlers are stored before registration, so the first event already sees them.
    if (m_messenger)
        qe_messenger_set_callback(m_messenger, TOAST_PLUGIN_EVENT_CHANNEL,
                                  &PluginNativeToastBackend::onEvent, this);
}

void PluginNativeToastBackend::onEvent(QeMessenger *messenger, const uint8_t *message, size_t size,
                                       QeResponseHandle *response, void *self)
{
    // Answered first: a handler may end with the toast whatever it does.
    qe_messenger_send_response(messenger, response, nullptr, 0);
    // The callback is reached only after setEventHandlers registered it with this object.
    static_cast<const PluginNativeToastBackend *>(self)->dispatch(
        QByteArray(reinterpret_cast<const char *>(message), qsizetype(size)));
}

void PluginNativeToastBackend::dispatch(const QByteArray &event) const
{
    const QJsonObject object = QJsonDocument::fromJson(event).object();
    const QString kind = object.value(QLatin1String("event")).toString();
    if (kind == QLatin1String("activated")) {
        const QJsonValue launch = object.value(QLatin1String("launch"));
        // An activation needs a string "launch"; without one, or without a handler, it is dropped.
        if (launch.isString() && m_onActivated)
            m_onActivated(launch.toString());
    } else if (kind == QLatin1String("dismissed")) {
        const std::optional<core::NativeToastDismissalReason> reason =
            reasonNamed(object.value(QLatin1String("reason")).toString());
        const QJsonValue tag = object.value(QLatin1String("tag"));
        // A dismissal needs a known reason and a string tag; a missing group becomes an empty
        // string.
        if (reason && tag.isString() && m_onDismissed)
            m_onDismissed(
                {tag.toString(), object.value(QLatin1String("group")).toString(), *reason});
    }
}

} // namespace quorrel::app
