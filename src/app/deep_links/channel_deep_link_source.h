#pragma once

#include "core/platform/deep_link_source.h"

#include <memory>

struct QeMessenger;
struct QeResponseHandle;

namespace quorrel::app {

class EngineChannel;

// The links of the deep-link plug-in, over the engine's channels (the protocol is described in
// the plug-in's header). Without a messenger (no engine) there is no start link and nothing
// comes later.
class ChannelDeepLinkSource final : public core::DeepLinkSource
{
    Q_OBJECT
public:
    explicit ChannelDeepLinkSource(QeMessenger *messenger, QObject *parent = nullptr);
    ~ChannelDeepLinkSource() override;

    QCoro::Task<std::optional<QString>> startLink() override;
    void listen() override;

private:
    static void onEvent(QeMessenger *messenger, const uint8_t *message, size_t size,
                        QeResponseHandle *response, void *self);
    void takeEvent(const QByteArray &event);

    QeMessenger *m_messenger;
    std::unique_ptr<EngineChannel> m_channel;
    bool m_listening = false;
};

} // namespace quorrel::app
