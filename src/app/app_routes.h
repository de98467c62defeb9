#pragma once

#include "root_navigator.h"
#include "startup/startup_screen.h"

namespace quorrel::app {

// The program's routes by name.
class AppRoutes final
{
public:
    AppRoutes() = delete;

    static constexpr auto startup = "/startup"; // StartupScreen, the first route
    static constexpr auto signIn = "/";         // AuthScreen
    static constexpr auto home = "/home";       // the main window
    static constexpr auto settings = "/settings"; // the stand-alone settings screen

    // The start-up screen gets its collaborators from here; the main window is made by
    // mainWindow and the settings screen by settingsScreen. Without one its route cannot be
    // built and the navigator stays where it is.
    static RouteTable builders(StartupScreen::ServicesFactory startupServices = {},
                               StartupScreen::UpdateDialog updateDialog = {},
                               RouteBuilder mainWindow = {}, RouteBuilder settingsScreen = {});
};

} // namespace quorrel::app
