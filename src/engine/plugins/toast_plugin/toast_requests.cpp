#include "toast_plugin_internal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace quorrel::engine::toast {

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray okReply()
{
    return compact({{QLatin1String("ok"), true}});
}

QByteArray failureReply(const QString &error)
{
    return compact({{QLatin1String("ok"), false}, {QLatin1String("error"), error}});
}

// Turns the service's answer into the channel's reply.
FreedesktopToasts::Done replyWith(ToastRequests::Respond respond)
{
    return [respond = std::move(respond)](bool ok, const QString &error) {
        respond(ok ? okReply() : failureReply(error));
    };
}

QString reasonName(DismissalReason reason)
{
    switch (reason) {
    case DismissalReason::UserCanceled:
        return QStringLiteral("userCanceled");
    case DismissalReason::ApplicationHidden:
        return QStringLiteral("applicationHidden");
    case DismissalReason::TimedOut:
        return QStringLiteral("timedOut");
    }
    return QStringLiteral("applicationHidden");
}

} // namespace

ToastRequests::ToastRequests(FreedesktopToasts &toasts)
    : m_toasts(toasts)
{}

void ToastRequests::handle(const QByteArray &message, Respond respond)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        respond(failureReply(QStringLiteral("request is no JSON object")));
        return;
    }
    const QJsonObject request = document.object();
    const QString method = request.value(QLatin1String("method")).toString();
    const auto text = [&request](const char *name) {
        return request.value(QLatin1String(name)).toString();
    };
    if (method == QLatin1String("initialize")) {
        m_toasts.initialize({text("appUserModelId"), text("displayName"), text("iconPath"),
                             text("activatorClassId")},
                            replyWith(std::move(respond)));
    } else if (method == QLatin1String("show")) {
        m_toasts.show(text("xml"), text("tag"), text("group"), replyWith(std::move(respond)));
    } else if (method == QLatin1String("clear")) {
        m_toasts.clear(replyWith(std::move(respond)));
    } else {
        respond(failureReply(QStringLiteral("unknown method")));
    }
}

QByteArray ToastRequests::activationEvent(const QString &launch)
{
    return compact(
        {{QLatin1String("event"), QStringLiteral("activated")}, {QLatin1String("launch"), launch}});
}

QByteArray ToastRequests::dismissalEvent(const QString &tag, const QString &group,
                                         DismissalReason reason)
{
    return compact({{QLatin1String("event"), QStringLiteral("dismissed")},
                    {QLatin1String("tag"), tag},
                    {QLatin1String("group"), group},
                    {QLatin1String("reason"), reasonName(reason)}});
}

} // namespace quorrel::engine::toast
