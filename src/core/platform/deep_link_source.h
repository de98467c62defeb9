#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {

// Where the links of the program's URL schemes come from: the link the program was started with
// and every link that reaches it later. The desktop implementation talks to the deep-link
// plug-in; tests use a fake.
class DeepLinkSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DeepLinkSource() override = default;

    // The link that started the program, as given; none without one. Never throws.
    virtual QCoro::Task<std::optional<QString>> startLink() = 0;
    // From now on every later link comes as linkReceived(). Links that arrived before were kept
    // and come first, in order. Calling it again changes nothing.
    virtual void listen() = 0;

signals:
    void linkReceived(const QString &uri);
};

} // namespace quorrel::core
