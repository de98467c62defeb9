#pragma once

#include "core/notifications/native_toast_backend.h"

#include <QByteArray>

#include <memory>

struct QeMessenger;
struct QeResponseHandle;

namespace quorrel::app {

class EngineChannel;

// The system's notifications through the engine's toast plug-in (its channel protocol is in
// toast_plugin.h). Events of the plug-in reach the handlers from the event loop for as long as
// this object lives.
class PluginNativeToastBackend final : public core::NativeToastBackend
{
public:
    // The messenger is the application's side that the engine handed to the entry; it must
    // outlive this object. Without one every request fails.
    explicit PluginNativeToastBackend(QeMessenger *messenger);
    ~PluginNativeToastBackend() override;
    PluginNativeToastBackend(const PluginNativeToastBackend &) = delete;
    PluginNativeToastBackend &operator=(const PluginNativeToastBackend &) = delete;

    // False when the plug-in could not set up the system's notifications; throws core::Error
    // when no plug-in answered or its answer is not one.
    QCoro::Task<bool> initialize(core::NativeToastIdentity identity) override;
    // Throw core::Error with the plug-in's reason when it refused.
    QCoro::Task<> show(QString xml, QString tag, QString group) override;
    QCoro::Task<> clear() override;
    void setEventHandlers(ActivationHandler onActivated, DismissalHandler onDismissed) override;

private:
    static void onEvent(QeMessenger *messenger, const uint8_t *message, size_t size,
                        QeResponseHandle *response, void *self);
    void dispatch(const QByteArray &event) const;

    QeMessenger *m_messenger;
    std::unique_ptr<EngineChannel> m_channel;
    ActivationHandler m_onActivated;
    DismissalHandler m_onDismissed;
};

} // namespace quorrel::app
