#pragma once

#include "main_window/main_scaffold_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorrel::core {
class HttpClient;
class NativePlatformShell;
class SnackBarHost;
class UrlOpener;
} // namespace quorrel::core
namespace quorrel::workspace {
class DeveloperWorkspaceService;
class ToolInstallQueueService;
} // namespace quorrel::workspace

namespace quorrel::main_window {

// How the main window reaches what lies outside it: the routes of the root view, the browser
// and the HTTP client that loads organisation logos. app/ fills it in.
struct MainScaffoldHost
{
    // Replaces the current route (the sign-in screen is "/").
    std::function<void(QString)> replaceRoute;
    core::UrlOpener &urlOpener;
    core::HttpClient &http;
    // The set-up view's tool settings, last-checked time and file manager; without them the
    // gear opens nothing and no check time is shown.
    workspace::DeveloperWorkspaceService *developerWorkspace = nullptr;
    core::NativePlatformShell *platformShell = nullptr;
    // The install flow's: the program's install queue (without it nothing is queued from this
    // window) and the file manager on a failed task's debug report (false when not shown).
    workspace::ToolInstallQueueService *installQueue = nullptr;
    std::function<QCoro::Task<bool>(QString path)> revealDebugReport = {};
};

// The main window of the route "/home": the launch body, the first-run tool check or the shell
// (sidebar, header, section pane), chosen from the session and the snapshot holder.
class DeveloperToolSettingsWorkspace;
struct DevSetupPaneServices;
struct MainWindowContext;
struct MainWindowParts;

class MainScaffold final : public QWidget
{
    Q_OBJECT
public:
    // Below this width the sidebar shows icons only.
    static constexpr int compactBelowWidth = 880;

    MainScaffold(MainScaffoldServices services, MainScaffoldHost host, QWidget *parent = nullptr);
    ~MainScaffold() override;

    MainScaffoldController &controller();
    // What fills the window now.
    MainScaffoldScreen shownScreen() const { return m_shownScreen; }
    core::SnackBarHost &snackBars() const { return *m_snackBars; }
    // The window's parts beyond the controller (install flow, projects, Git set-up).
    MainWindowParts &parts() { return *m_parts; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Port;
    class Shell;

    void rebuildScreen();
    void recordTheme();
    DevSetupPaneServices devSetupServices();

    account::AuthSessionService &m_session;
    workspace::ToolInstallQueueService &m_installQueue;
    MainScaffoldHost m_host;
    std::unique_ptr<DeveloperToolSettingsWorkspace> m_toolSettings;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<MainScaffoldController> m_controller;
    std::unique_ptr<MainWindowParts> m_parts;
    std::unique_ptr<MainWindowContext> m_context;
    core::SnackBarHost *m_snackBars = nullptr;
    QPointer<QWidget> m_screen;
    MainScaffoldScreen m_shownScreen = MainScaffoldScreen::launch;
    bool m_built = false;
};

} // namespace quorrel::main_window
