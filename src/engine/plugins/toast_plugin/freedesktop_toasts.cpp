/*
 * Shows toasts through the freedesktop Notifications service on D-Bus and reports clicks and
 * closings back by tag and group. initialize must succeed first: it asks for the service's
 * capabilities and subscribes to its ActionInvoked and NotificationClosed signals, and only then
 * does show accept documents. show turns the toast XML into a summary, a body and a launch string,
 * sends Notify, and records the returned id in m_shown, which the signal handlers and clear work
 * from. Every Done callback runs after its call has returned, either queued or from a D-Bus reply.
 * A clear generation counter catches shows that finish after a clear.
 */
#include "toast_plugin_internal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <cstdio>
#include <memory>

namespace quorrel::engine::toast {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// The service's own choice of how long a toast stays.
constexpr int serverDefaultTimeout = -1;

void printToConsole(const QString &line)
{
    // The line is flushed at once so that it appears even if the process ends soon after.
    std::fprintf(stderr, "toast_plugin: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The subset of markup that services with "body-markup" interpret.
QString escapeMarkup(QString text)
{
    // The ampersand is escaped first so that the entities added after it are not escaped again;
    // "a<b & c" becomes "a&lt;b &amp; c".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

DismissalReason reasonOf(uint closedReason)
{
    // 1 expired, 2 dismissed by the user, 3 closed through CloseNotification, 4 undefined.
    switch (closedReason) {
    // Codes 3 and 4, and any unknown value, all map to ApplicationHidden.
    case 1:
        return DismissalReason::TimedOut;
    case 2:
        return DismissalReason::UserCanceled;
    default:
        return DismissalReason::ApplicationHidden;
    }
}

// The bus or the service is gone, as opposed to a toast that the service had closed already.
bool isDeliveryFailure(const QDBusError &error)
{
    // Only these errors count as failures in clear; clear treats any other error as a completed
    // close.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::NoNetwork:
    case QDBusError::AccessDenied:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::InvalidService:
        return true;
    default:
        return false;
    }
}

} // namespace

bool parseToastXml(const QString &xml, ToastContent *content)
{
    // Text elements are collected wherever they stand: the first sets firstLine, the second
    // secondLine, and later ones are ignored. launch comes from the last toast element seen.
    // readElementText includes the text of nested child elements.
    QXmlStreamReader reader(xml);
    ToastContent parsed;
    bool sawToast = false;
    int texts = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("toast")) {
            sawToast = true;
            parsed.launch = reader.attributes().value(QLatin1String("launch")).toString();
        } else if (reader.name() == QLatin1String("text")) {
            const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (texts == 0)
                parsed.firstLine = text;
            else if (texts == 1)
                parsed.secondLine = text;
            ++texts;
        }
    }
    // A parse error, or a document without a toast element, leaves *content untouched.
    if (reader.hasError() || !sawToast)
        return false;
    *content = parsed;
    return true;
}

FreedesktopToasts::FreedesktopToasts(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{}

FreedesktopToasts::~FreedesktopToasts() = default;

QDBusMessage FreedesktopToasts::call(const QString &method) const
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

void FreedesktopToasts::initialize(const Identity &identity, Done done)
{
    // Even without a bus the callback is queued, so done never runs before initialize returns.
    if (!m_bus.isConnected()) {
        const QString error =
            QStringLiteral("no session bus (%1)").arg(m_bus.lastError().message());
        printToConsole(QStringLiteral("notifications unavailable: ") + error);
        QMetaObject::invokeMethod(
            this, [done = std::move(done), error] { done(false, error); }, Qt::QueuedConnection);
        return;
    }
    m_appName = identity.displayName;
    m_appIcon = identity.iconPath;
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    const QString error = reply.error().message();
                    printToConsole(QStringLiteral("notifications unavailable: ") + error);
                    done(false, error);
                    return;
                }
                // This capability later decides whether bodies are escaped.
                m_bodyMarkup = reply.value().contains(QLatin1String("body-markup"));
                // subscribe runs before m_initialized is set because it returns at once when
                // already initialised, so a second successful initialize does not connect the
                // signals again.
                subscribe(reply.reply().service());
                m_initialized = true;
                done(true, QString());
            });
}

void FreedesktopToasts::subscribe(const QString &sender)
{
    if (m_initialized)
        return;
    // The unique name of the service that answered: signals from anyone else are ignored, and
    // Qt need not ask the bus who owns the well-known name.
    const QString from = sender.isEmpty() ? service : sender;
    m_bus.connect(from, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(from, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void FreedesktopToasts::show(const QString &xml, const QString &tag, const QString &group,
                             Done done)
{
    ToastContent content;
    QString refusal;
    if (!m_initialized)
        refusal = QStringLiteral("not initialised");
    else if (!parseToastXml(xml, &content))
        refusal = QStringLiteral("not a toast document");
    if (!refusal.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done), refusal] { done(false, refusal); },
            Qt::QueuedConnection);
        return;
    }

    // A shown toast with the same tag and group is replaced in place by passing its id; 0 asks for
    // a new toast.
    uint replaces = 0;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it->tag == tag && it->group == group) {
            replaces = it.key();
            break;
        }
    }
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The arguments follow Notify's order: app name, replaced id, icon, summary, body, actions as
    // key-label pairs, hints and timeout. The single "default" action is the one onActionInvoked
    // reacts to.
    notify << m_appName << replaces << m_appIcon << content.firstLine
           << (m_bodyMarkup ? escapeMarkup(content.secondLine) : content.secondLine)
           << QStringList{defaultAction, m_appName} << QVariantMap() << serverDefaultTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done), shown = Shown{tag, group, content.launch}, replaces,
             generation = m_clearGeneration](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    done(false, reply.error().message());
                    return;
                }
                // The replaced id is removed before the returned id is inserted, so the new entry
                // stays when the service reuses the id.
                if (replaces != 0)
                    m_shown.remove(replaces);
                // A clear ran after this Notify was sent, so the new toast is closed without
                // waiting for a reply and is not recorded.
                if (generation != m_clearGeneration) {
                    // Everything was cleared while the service was still showing this one.
                    QDBusMessage close = call(QStringLiteral("CloseNotification"));
                    close << reply.value();
                    m_bus.send(close);
                } else {
                    m_shown.insert(reply.value(), shown);
                }
                done(true, QString());
            });
}

void FreedesktopToasts::clear(Done done)
{
    // Raising the generation makes shows still in flight close their toasts when their replies
    // arrive.
    ++m_clearGeneration;
    // The map is emptied before any close is sent, so NotificationClosed for these ids finds
    // nothing and emits no dismissed.
    const QList<uint> ids = std::exchange(m_shown, {}).keys();
    if (ids.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(true, QString()); }, Qt::QueuedConnection);
        return;
    }
    struct Progress
    {
        qsizetype outstanding;
        QString failure;
        Done done;
    };
    // Shared by all the reply handlers. done runs once, when the last reply arrives, with the
    // first delivery failure; with three ids and one Timeout, it gets false and that message after
    // the third reply.
    auto progress = std::make_shared<Progress>(Progress{ids.size(), QString(), std::move(done)});
    for (const uint id : ids) {
        QDBusMessage close = call(QStringLiteral("CloseNotification"));
        close << id;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(close), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [progress](QDBusPendingCallWatcher *finished) {
                    finished->deleteLater();
                    const QDBusError error = finished->error();
                    if (isDeliveryFailure(error) && progress->failure.isEmpty())
                        progress->failure = error.message();
                    if (--progress->outstanding == 0)
                        progress->done(progress->failure.isEmpty(), progress->failure);
                });
    }
}

void FreedesktopToasts::onActionInvoked(uint id, const QString &actionKey)
{
    const auto found = m_shown.constFind(id);
    // Only toasts this object recorded, and only the default action, count. The toast stays in
    // m_shown until it is closed.
    if (found == m_shown.cend() || actionKey != defaultAction)
        return;
    emit activated(found->launch);
}

void FreedesktopToasts::onNotificationClosed(uint id, uint reason)
{
    const auto found = m_shown.constFind(id);
    if (found == m_shown.cend())
        return;
    // The entry is copied before erase, which invalidates the iterator.
    const Shown shown = *found;
    m_shown.erase(found);
    emit dismissed(shown.tag, shown.group, reasonOf(reason));
}

} // namespace quorrel::engine::toast
