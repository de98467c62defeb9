#pragma once

#include "qe.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorrel::engine {
class EngineView;
class MessengerHub;
} // namespace quorrel::engine

struct QePluginRegistrar final
{
    QeEngine *engine = nullptr;
    std::string name;
};

// The application loaded from a project, its entry's arguments, the channels and the plug-in
// registrars. Owned by the host until a view controller takes it over.
struct QeEngine final
{
    QeEngine();
    ~QeEngine();
    QeEngine(const QeEngine &) = delete;
    QeEngine &operator=(const QeEngine &) = delete;

    // Runs and forgets the pending next-frame callback.
    void runFrameCallback();

    QeAppEntry entry = nullptr;
    QString assetsPath; // absolute
    std::vector<std::string> arguments;
    std::unique_ptr<quorrel::engine::MessengerHub> messengers;
    std::map<std::string, std::unique_ptr<QePluginRegistrar>> registrars;
    QeFrameCallback frameCallback = nullptr;
    void *frameUserData = nullptr;
    QeViewController *controller = nullptr; // the one that took the engine over
};

struct QeView final
{
    QeViewController *controller = nullptr;
    QPointer<quorrel::engine::EngineView> widget;
};

struct QeViewController final
{
    explicit QeViewController(QeEngine *engine);
    ~QeViewController();
    QeViewController(const QeViewController &) = delete;
    QeViewController &operator=(const QeViewController &) = delete;

    QeEngine *engine = nullptr; // owned
    QeView view;
};
