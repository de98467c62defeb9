/*
 * Carries a toast-channel message from bytes to FreedesktopToasts and the answer back. handle
 * parses with parseToastRequest and replies at once on a parse error. Otherwise it converts the
 * request's strings to QString and hands them to initialize, show or clear, together with a Done
 * callback from replyWith. That callback owns the Respond and turns the service's ok and error
 * into the channel's JSON reply, so respond runs when the service answers.
 */
#include "toast_channel.h"
#include "toast_plugin_internal.h"

#include <string_view>

namespace quorrel::engine::toast {

namespace {

QByteArray bytesOf(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

QString textOf(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

std::string_view viewOf(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// Turns the service's answer into the channel's reply.
FreedesktopToasts::Done replyWith(ToastRequests::Respond respond)
{
    // respond is moved into the lambda, so it lives until the service calls back on a later turn
    // of the event loop.
    return [respond = std::move(respond)](bool ok, const QString &error) {
        respond(bytesOf(ok ? okReply() : failureReply(viewOf(error.toUtf8()))));
    };
}

} // namespace

ToastRequests::ToastRequests(FreedesktopToasts &toasts)
    : m_toasts(toasts)
{}

void ToastRequests::handle(const QByteArray &message, Respond respond)
{
    const ParsedToastRequest parsed = parseToastRequest(viewOf(message));
    // Only a parse failure is answered here; parsed requests are answered through the service's
    // callback.
    if (!parsed.request) {
        respond(bytesOf(failureReply(parsed.error)));
        return;
    }
    const ToastRequest &request = *parsed.request;
    switch (request.method) {
    case ToastRequest::Method::Initialize:
        m_toasts.initialize({textOf(request.appUserModelId), textOf(request.displayName),
                             textOf(request.iconPath), textOf(request.activatorClassId)},
                            replyWith(std::move(respond)));
        return;
    case ToastRequest::Method::Show:
        m_toasts.show(textOf(request.xml), textOf(request.tag), textOf(request.group),
                      replyWith(std::move(respond)));
        return;
    case ToastRequest::Method::Clear:
        m_toasts.clear(replyWith(std::move(respond)));
        return;
    }
}

// Both event helpers encode the Qt strings as UTF-8 before the JSON is built.
QByteArray ToastRequests::activationEvent(const QString &launch)
{
    return bytesOf(toast::activationEvent(viewOf(launch.toUtf8())));
}

QByteArray ToastRequests::dismissalEvent(const QString &tag, const QString &group,
                                         DismissalReason reason)
{
    return bytesOf(
        toast::dismissalEvent(viewOf(tag.toUtf8()), viewOf(group.toUtf8()), reason));
}

} // namespace quorrel::engine::toast
