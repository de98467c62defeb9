#pragma once

#include "main_window/main_scaffold_controller.h"

#include <QWidget>

#include <memory>

namespace quorrel::core {
class UrlOpener;
}

namespace quorrel::main_window {

// How the main window reaches what lies outside it: the routes of the root view and the search.
// app/ fills it in.
struct MainScaffoldHost
{
    // Replaces the current route (the sign-in screen is "/").
    std::function<void(QString)> replaceRoute;
    core::UrlOpener &urlOpener;
};

// The main window of the route "/home": the launch body, the first-run tool check or the shell
// (sidebar, header, section pane), chosen from the session and the snapshot holder.
class MainScaffold final : public QWidget
{
    Q_OBJECT
public:
    MainScaffold(MainScaffoldServices services, MainScaffoldHost host, QWidget *parent = nullptr);
    ~MainScaffold() override;

    MainScaffoldController &controller();

private:
    class Port;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<MainScaffoldController> m_controller;
};

} // namespace quorrel::main_window
