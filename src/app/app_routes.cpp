/*
 * Builds the navigator's table of four routes, each mapped to a function that builds its widget. A
 * missing main-window or settings builder is replaced by one that throws, so the table always has
 * all four entries. The failure only happens when that route is visited.
 */
#include "app_routes.h"

#include "auth_screen.h"
#include "startup/startup_screen.h"

#include "core/errors.h"

namespace quorrel::app {

RouteTable AppRoutes::builders(StartupScreen::ServicesFactory startupServices,
                               StartupScreen::UpdateDialog updateDialog, RouteBuilder mainWindow,
                               RouteBuilder settingsScreen)
{
    // An empty builder is swapped for one that throws StateError when the route is built. Building
    // the table itself never fails.
    if (!mainWindow) {
        mainWindow = []() -> QWidget * {
            throw core::StateError(QStringLiteral("The main window has no services."));
        };
    }
    if (!settingsScreen) {
        settingsScreen = []() -> QWidget * {
            throw core::StateError(QStringLiteral("The settings screen has no services."));
        };
    }
    return {
        {QString::fromLatin1(startup),
         [startupServices = std::move(startupServices), updateDialog = std::move(updateDialog)] {
             // Each visit to the route builds a new screen, using the factory and dialog callback
             // that the closure captured.
             return new StartupScreen(startupServices, updateDialog);
         }},
        {QString::fromLatin1(signIn), [] { return new AuthScreen; }},
        {QString::fromLatin1(home), std::move(mainWindow)},
        {QString::fromLatin1(settings), std::move(settingsScreen)},
    };
}

} // namespace quorrel::app
