#pragma once

#include "toast_channel.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QDBusMessage;

namespace quorrel::engine::toast {

struct Identity
{
    QString appUserModelId;
    QString displayName;
    QString iconPath;
    QString activatorClassId;
};

// What a toast document holds.
struct ToastContent
{
    QString launch;
    QString firstLine;
    QString secondLine;
};
// False when the text is no toast document.
bool parseToastXml(const QString &xml, ToastContent *content);

// The desktop's notification service on a bus. Every call answers through its callback on a
// later turn of the event loop; nothing waits for the bus.
class FreedesktopToasts final : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(bool ok, const QString &error)>;

    explicit FreedesktopToasts(QDBusConnection bus, QObject *parent = nullptr);
    ~FreedesktopToasts() override;

    void initialize(const Identity &identity, Done done);
    void show(const QString &xml, const QString &tag, const QString &group, Done done);
    void clear(Done done);

signals:
    void activated(const QString &launch);
    void dismissed(const QString &tag, const QString &group,
                   quorrel::engine::toast::DismissalReason reason);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown
    {
        QString tag;
        QString group;
        QString launch;
    };

    void subscribe(const QString &sender);
    QDBusMessage call(const QString &method) const;

    QDBusConnection m_bus;
    bool m_initialized = false;
    bool m_bodyMarkup = false;
    QString m_appName;
    QString m_appIcon;
    QHash<uint, Shown> m_shown;
    // Counts clear() calls, so that a toast whose showing was under way at a clear goes too.
    quint64 m_clearGeneration = 0;
};

// The JSON requests of the toast channel, answered over the notification service.
class ToastRequests final
{
public:
    using Respond = std::function<void(const QByteArray &reply)>;

    explicit ToastRequests(FreedesktopToasts &toasts);

    // respond runs exactly once, now or later.
    void handle(const QByteArray &message, Respond respond);

    static QByteArray activationEvent(const QString &launch);
    static QByteArray dismissalEvent(const QString &tag, const QString &group,
                                     DismissalReason reason);

private:
    FreedesktopToasts &m_toasts;
};

} // namespace quorrel::engine::toast
