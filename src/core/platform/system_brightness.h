#pragma once

#include <QObject>

#include <memory>

namespace quorrel::core {

// The operating system's light or dark setting for applications. isDark() answers at once from
// what is known so far (light until the system has said otherwise); changed() follows every
// change of the answer.
class SystemBrightness : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isDark() const = 0;

signals:
    void changed();
};

// The platform's reader: the user's app theme in the registry on Windows, the desktop settings
// portal on the session bus elsewhere.
std::unique_ptr<SystemBrightness> createSystemBrightness(QObject *parent = nullptr);

} // namespace quorrel::core
