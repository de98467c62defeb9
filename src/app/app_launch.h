#pragma once

#include <QString>
#include <QStringList>

class QWidget;
struct QeMessenger;

namespace quorrel::app {

// What the engine hands the application when it starts it in a view.
struct AppLaunch
{
    QStringList arguments;  // the launch arguments, without the program name
    QString assetsPath;     // absolute folder of the application's assets
    QWidget *rootWidget = nullptr; // the engine's view, which the application fills
    QeMessenger *messenger = nullptr; // the application's side of the plug-in channels; may be null
};

// The application entry: starts the program in the given view and returns at once; the start-up
// goes on asynchronously on the event loop.
void runApplication(const AppLaunch &launch);

} // namespace quorrel::app
