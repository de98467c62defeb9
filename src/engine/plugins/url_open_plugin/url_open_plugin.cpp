/*
 * Answers the URL channel. Each message is read as JSON, and its "url" string goes to the current
 * opener only if isOpenableAddress passes and QUrl accepts it strictly; the reply is always
 * {"opened": ...}. The opener sits in a function-local static that setOpener can swap, so a test
 * replaces the desktop browser without touching onMessage.
 */
#include "url_open_plugin.h"
#include "url_open_plugin_internal.h"
#include "url_rules.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <string_view>
#include <utility>

namespace quorrel::engine::url_open {

namespace {

bool openInDesktopBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

Opener &currentOpener()
{
    static Opener opener = openInDesktopBrowser;
    return opener;
}

QByteArray answer(const QByteArray &message)
{
    // Malformed JSON or a non-object gives an empty object, so the lookup yields no string and the
    // reply is false.
    const QJsonDocument document = QJsonDocument::fromJson(message);
    const QJsonValue address = document.object().value(QLatin1String("url"));
    bool opened = false;
    if (address.isString()) {
        const QString text = address.toString();
        const QByteArray utf8 = text.toUtf8();
        if (isOpenableAddress(std::string_view(utf8.constData(), size_t(utf8.size())))) {
            // The shared rule decides; QUrl only has to be able to carry the address.
            const QUrl url(text, QUrl::StrictMode);
            opened = url.isValid() && currentOpener()(url);
        }
    }
    return QJsonDocument(QJsonObject{{QLatin1String("opened"), opened}})
        .toJson(QJsonDocument::Compact);
}

void onMessage(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    const QByteArray reply =
        answer(QByteArray(reinterpret_cast<const char *>(message), qsizetype(size)));
    qe_messenger_send_response(messenger, response,
                               reinterpret_cast<const uint8_t *>(reply.constData()),
                               size_t(reply.size()));
}

} // namespace

void setOpener(Opener opener)
{
    // Calling an empty std::function would throw bad_function_call, so an empty opener is replaced
    // by the default.
    currentOpener() = opener ? std::move(opener) : Opener(openInDesktopBrowser);
}

} // namespace quorrel::engine::url_open

extern "C" void UrlOpenPluginRegisterWithRegistrar(QePluginRegistrar *registrar)
{
    QeMessenger *messenger = qe_plugin_registrar_get_messenger(registrar);
    // Without a messenger no callback is set, and the channel stays unanswered.
    if (!messenger)
        return;
    qe_messenger_set_callback(messenger, URL_OPEN_PLUGIN_CHANNEL,
                              &quorrel::engine::url_open::onMessage, nullptr);
}
