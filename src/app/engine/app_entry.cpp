// The application library's one export: the engine runs it in its view.
#include "app/app_launch.h"

#include "qe.h"

#include <QWidget>

#include <exception>

#if defined(_WIN32)
#define QUORREL_APP_ENTRY extern "C" __declspec(dllexport)
#else
#define QUORREL_APP_ENTRY extern "C" __attribute__((visibility("default")))
#endif

QUORREL_APP_ENTRY int qe_app_main(const QeAppEnvironment *environment)
{
    // Rejects a struct smaller than this build's QeAppEnvironment, so no field past its end is
    // read.
    if (!environment || environment->struct_size < sizeof(QeAppEnvironment) ||
        !environment->root_widget) {
        qWarning("app: the engine handed over no usable environment");
        return 1;
    }
    quorrel::app::AppLaunch launch;
    for (int i = 0; i < environment->argument_count; ++i) {
        // A null array or entry becomes an empty string, so the argument count and positions stay
        // intact.
        const char *argument = environment->arguments ? environment->arguments[i] : nullptr;
        launch.arguments.append(QString::fromUtf8(argument ? argument : ""));
    }
    launch.assetsPath = QString::fromUtf8(environment->assets_path ? environment->assets_path : "");
    launch.rootWidget = static_cast<QWidget *>(environment->root_widget);
    launch.messenger = environment->messenger;
    // An exception must not cross into the engine's C interface.
    try {
        quorrel::app::runApplication(launch);
    } catch (const std::exception &error) {
        qWarning("app: the start failed: %s", error.what());
        return 1;
    } catch (...) {
        qWarning("app: the start failed");
        return 1;
    }
    // 0 only when runApplication returns normally; every failure gives 1.
    return 0;
}
