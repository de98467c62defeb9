#pragma once

#include <QObject>

namespace quorrel::core {

// Base of services whose state screens follow: after every change of state the service calls
// notifyChanged(), and listeners connect to changed() with a context object so the connection
// ends with the listener.
class ChangeNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed(QPrivateSignal);

protected:
    void notifyChanged() { emit changed(QPrivateSignal()); }
};

} // namespace quorrel::core
