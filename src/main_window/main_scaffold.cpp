/*
 * Fills the window with one of three screens that the controller picks: the launch body, the
 * first-run tool check or the shell. It rebuilds that screen on each screenChanged. Port
 * implements MainWindowPort, so the controller can open dialogs, snack bars, routes and the
 * browser without knowing any widget. Shell lays out the sidebar, the header and a slot holding
 * the shown section's pane, and keeps workspace panes between visits. The constructor must create
 * the snack bar host, port, controller, parts and context in that order, then connect the parts,
 * before it builds the first screen.
 */
#include "main_window/main_scaffold.h"

#include "main_window/app_sidebar.h"
#include "main_window/browser_page_dialog.h"
#include "main_window/dark_mode.h"
#include "main_window/dev_setup_pane.h"
#include "main_window/install/install_flow.h"
#include "main_window/install_plan.h"
#include "main_window/main_window_parts.h"
#include "main_window/projects/project_icon.h"
#include "main_window/projects/project_opening.h"
#include "main_window/projects/projects_pane.h"
#include "main_window/remote_development/remote_development_pane.h"
#include "main_window/retire_widget.h"
#include "main_window/search/search_dialog.h"
#include "main_window/settings/settings_pane.h"
#include "main_window/shell_page_header.h"
#include "main_window/tool_check_view.h"
#include "main_window/workspace_pane.h"

#include "account/auth_session_service.h"
#include "account/ui/organization_logo.h"
#include "account/ui/organization_switcher_dialog.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/url_opener.h"
#include "core/ui/app_colors.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/local_client_launch_body.h"
#include "core/ui/snack_bar_host.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace quorrel::main_window {

// Dialogs, snack bars, routes and the browser, shown over this window.
class MainScaffold::Port final : public MainWindowPort
{
public:
    // The window owns this port through m_port. Because m_port is declared before m_controller,
    // the controller, which keeps a reference to the port, is destroyed first.
    explicit Port(MainScaffold &window)
        : m_window(window)
    {}

    QCoro::Task<bool> openUrl(QString url) override
    {
        // The string is handed to the host's opener as a QUrl; the awaited bool is what the
        // controller uses to decide whether to show its open-failed snack bar.
        const QUrl target(url);
        core::UrlOpener &opener = m_window.m_host.urlOpener;
        co_return co_await opener.openUrl(target);
    }

    QCoro::Task<std::optional<bool>> confirmBrowserPage(QString title, QString body) override
    {
        // An empty answer is possible here; State::openBrowserPage treats it like a refusal
        // through value_or(false).
        QWidget *context = &m_window;
        co_return co_await confirmBrowserPageDialog(context, title, body);
    }

    QCoro::Task<std::optional<QString>> showOrganizationSwitcher() override
    {
        // Yields the chosen organisation id. The controller ignores an empty answer and an id
        // equal to the selected one.
        QWidget *context = &m_window;
        account::AuthSessionService &session = m_window.m_session;
        core::HttpClient &http = m_window.m_host.http;
        co_return co_await account::showOrganizationSwitcherDialog(context, session, http);
    }

    void showSnackBar(QString message) override { m_window.m_snackBars->showSnackBar(message); }

    void replaceRoute(QString route) override
    {
        // replaceRoute is optional in MainScaffoldHost. Without it, both the logout redirect and
        // the signed-out redirect do nothing.
        if (m_window.m_host.replaceRoute)
            m_window.m_host.replaceRoute(route);
    }

    void openSearch(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot) override
    {
        // Detached, so openSearch returns at once; the Ctrl+K handler that calls it cannot await
        // the dialog.
        core::detach(runSearch(std::move(snapshot)));
    }

    void afterFirstFrame(std::function<void()> callback) override
    {
        // The controller's setUp uses this to take a pending deep link and announce the sign-in
        // only after the window has drawn once.
        core::afterNextFrame(&m_window, std::move(callback));
    }

    QCoro::Task<std::optional<MissingDevToolsDialogResult>>
    showMissingDevTools(QList<workspace::DeveloperToolStatus> missingTools,
                        MissingDevToolsDialogOptions options) override
    {
        QWidget *context = &m_window;
        QCoro::Task<std::optional<MissingDevToolsDialogResult>> showing =
            showMissingDevToolsDialog(context, std::move(missingTools), std::move(options));
        co_return co_await showing;
    }

    // Deep links reach the parts through the controller once the parts exist.
    void connectParts()
    {
        // Must run after m_parts->build, because it dereferences parts.install and parts.projects.
        // The InstallPlan is kept in m_installPlan, so the raw pointer captured by installTools
        // stays valid as long as this port.
        MainWindowParts &parts = *m_window.m_parts;
        core::SnackBarHost *snackBars = m_window.m_snackBars;
        // The snack bar host is captured as a pointer, not through the window. It is a child
        // widget of the window and lives as long as the window.
        m_installPlan = std::make_unique<InstallPlan>(
            *m_window.m_controller, m_window.m_session, *parts.install,
            [snackBars](QString message) { snackBars->showSnackBar(message); });
        ProjectActions *projects = parts.projects.get();
        InstallPlan *plan = m_installPlan.get();
        // The controller calls these for openWith and installTools links. Until this runs, its
        // actions are empty and such links only log a warning and stay pending.
        DeepLinkActions actions;
        actions.openWith = [projects](core::PlatformAppDeepLink link) {
            return projects->openProjectFromDeepLink(std::move(link));
        };
        actions.installTools = [plan](core::PlatformAppDeepLink link) {
            return plan->showInstallPlanFromDeepLink(std::move(link));
        };
        m_window.m_controller->setDeepLinkActions(std::move(actions));
    }

private:
    QCoro::Task<> runSearch(std::optional<workspace::DeveloperWorkspaceSnapshot> snapshot)
    {
        // The dialog waits on the user, and the window may be destroyed meanwhile. The QPointer
        // turns null then, and the result is dropped instead of reaching a deleted controller.
        QPointer<MainScaffold> window = &m_window;
        account::AuthSessionService &session = m_window.m_session;
        QList<SearchTarget> targets =
            searchTargets(snapshot, session.projects(), session.organizations());
        core::HttpClient &http = m_window.m_host.http;
        // Without parts there is no image loader; project tiles then get a null loader.
        core::ImageLoader *images = m_window.m_parts ? m_window.m_parts->images.get() : nullptr;
        // Builds the 36-pixel leading tile of each row. A project gets its icon tile, an
        // organisation its logo, and a target that is neither (such as the docs entry) gets no
        // tile.
        SearchLeadingFactory leading = [&session, &http, images](const SearchTarget &target,
                                                                 QWidget *parent) -> QWidget * {
            constexpr int size = 36;
            if (target.project)
                return buildProjectIconTile(&*target.project, target.iconUrl, size, images, parent);
            if (target.organization)
                return new account::OrganizationLogo(session, *target.organization, size, http,
                                                     parent);
            return nullptr;
        };
        QWidget *context = window.data();
        QCoro::Task<std::optional<SearchTarget>> choosing =
            showSearchDialog(context, std::move(targets), std::move(leading));
        std::optional<SearchTarget> chosen = co_await choosing;
        // Returns on a dismissed dialog or a window that died while the dialog was open.
        if (!window || !chosen)
            co_return;
        // The controller may switch organisations, reload the snapshot and change the section for
        // the chosen target.
        QCoro::Task<> acting = window->m_controller->openSearchTarget(*std::move(chosen));
        co_await acting;
    }

    MainScaffold &m_window;
    std::unique_ptr<InstallPlan> m_installPlan;
};

// Sidebar, header and the pane of the shown section; each follows its own signal.
class MainScaffold::Shell final : public QWidget
{
public:
    // Builds a row: the sidebar on the left, and a column with the header above the pane slot,
    // where the slot takes all extra height. The first pane is built before the signals are
    // connected.
    Shell(const MainWindowContext &context, account::AuthSessionService &session,
          DevSetupPaneServices devSetup, QWidget *parent)
        : QWidget(parent)
        , m_context(context)
        , m_controller(context.controller)
        , m_devSetup(std::move(devSetup))
    {
        setObjectName(QStringLiteral("main-shell"));
        // StrongFocus lets the shell itself hold focus. The shortcuts below fire only while focus
        // is inside the shell.
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        MainScaffoldController &controller = context.controller;
        m_sidebar = new AppSidebar(controller, session, context.host.http, this);
        row->addWidget(m_sidebar);
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_header = new ShellPageHeader(context, this);
        column->addWidget(m_header);
        m_paneSlot = new QVBoxLayout;
        m_paneSlot->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_paneSlot, 1);
        row->addLayout(column, 1);
        rebuildPane();

        // Each signal refreshes only its own part, so a header change never rebuilds the pane.
        connect(&controller, &MainScaffoldController::sidebarChanged, m_sidebar,
                &AppSidebar::refresh);
        connect(&controller, &MainScaffoldController::headerChanged, m_header,
                &ShellPageHeader::refresh);
        // tabPaneChanged also comes when only the dev-setup filter or the expanded-projects
        // revision changes. Those leave the shown pane in place here.
        connect(&controller, &MainScaffoldController::tabPaneChanged, this, [this] {
            if (m_paneSection != m_controller.section())
                rebuildPane();
        });
        connect(&controller, &MainScaffoldController::workspacePaneChanged, this, [this] {
            // Only the shown workspace pane is refreshed. Hidden ones are brought up to date when
            // rebuildPane shows them again.
            if (m_workspacePane)
                m_workspacePane->refresh();
        });

        // Qt maps CTRL to Command on macOS and META to Control there, so both shortcuts together
        // cover Cmd+K and Ctrl+K on macOS, and Ctrl+K elsewhere.
        for (const QKeySequence &keys :
             {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::META | Qt::Key_K)}) {
            auto *shortcut = new QShortcut(keys, this);
            // WidgetWithChildrenShortcut makes the shortcut fire only while focus is in this shell
            // or one of its children.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] { m_controller.openSearch(); });
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // With compactBelowWidth at 880, a width of 879 gives the icon-only sidebar and 880 gives
        // the full one. The check runs on every resize.
        m_sidebar->setCompact(event->size().width() < compactBelowWidth);
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // With no focused child, the shell takes focus itself, so Ctrl+K works as soon as the
        // screen appears.
        if (!focusWidget())
            setFocus(Qt::OtherFocusReason);
    }

private:
    // Each workspace section's pane is built once and kept; switching shows it again, brought up
    // to date. The settings load what they show when they open, so they are built on every visit.
    void rebuildPane()
    {
        // Runs when leaving settings, because tabPaneChanged only rebuilds on a section change.
        // The settings pane is dropped from the cache and retired, so the next visit builds it
        // fresh.
        if (m_pane && m_paneSection == DesktopSection::settings) {
            m_panes.remove(m_paneSection);
            retireWidget(m_pane);
            m_pane = nullptr;
        }
        // Other panes are only hidden; they stay in the slot and in m_panes.
        if (m_pane)
            m_pane->hide();
        m_paneSection = m_controller.section();
        const auto cached = m_panes.constFind(m_paneSection);
        if (cached != m_panes.constEnd()) {
            m_pane = cached->first;
            m_workspacePane = cached->second;
            // A hidden pane missed the workspacePaneChanged refreshes, which go to the shown pane
            // only, so it is refreshed before it is shown.
            if (m_workspacePane)
                m_workspacePane->refresh();
            m_pane->show();
            return;
        }
        m_workspacePane = nullptr;
        // The settings pane is no WorkspacePane. m_workspacePane stays null, so
        // workspacePaneChanged skips it.
        if (m_paneSection == DesktopSection::settings) {
            m_pane = buildSettingsPane(m_context, this);
        } else {
            m_workspacePane =
                new WorkspacePane(m_controller, m_paneSection, sectionView(m_paneSection), this);
            m_pane = m_workspacePane;
        }
        // Settings is cached too, so the check above can find and remove it when the user leaves.
        m_panes.insert(m_paneSection, {m_pane, m_workspacePane});
        // Every built pane sits in the same slot layout; only the current one is visible.
        m_paneSlot->addWidget(m_pane);
        m_pane->show();
    }

    // Gives WorkspacePane the builder of its section's view. Settings gets an empty factory,
    // because rebuildPane builds that pane itself through buildSettingsPane.
    WorkspacePane::ViewFactory sectionView(DesktopSection section)
    {
        switch (section) {
        case DesktopSection::projects:
            // The factories capture this and read m_context and m_devSetup, so they are valid only
            // while this shell lives.
            return [this](QWidget *parent) { return buildProjectsPane(m_context, parent); };
        case DesktopSection::remoteDevelopment:
            return
                [this](QWidget *parent) { return buildRemoteDevelopmentPane(m_context, parent); };
        case DesktopSection::devSetup:
            return [this](QWidget *parent) {
                return buildDevSetupPane(m_context, m_devSetup, parent);
            };
        case DesktopSection::settings:
            break;
        }
        return {};
    }

    // A reference to the window's context, which the window deletes only after it has deleted this
    // shell.
    const MainWindowContext &m_context;
    MainScaffoldController &m_controller;
    DevSetupPaneServices m_devSetup;
    AppSidebar *m_sidebar;
    ShellPageHeader *m_header;
    QVBoxLayout *m_paneSlot;
    QWidget *m_pane = nullptr;
    WorkspacePane *m_workspacePane = nullptr;
    // Overwritten by the first rebuildPane in the constructor.
    DesktopSection m_paneSection = DesktopSection::projects;
    // Keyed by section. It holds the pane widget and the same widget as a WorkspacePane, or null
    // for settings.
    QHash<DesktopSection, std::pair<QWidget *, WorkspacePane *>> m_panes;
};

// m_port is built in the initialiser list because the controller created below takes it, and its
// setUp already asks the port for an after-first-frame callback.
MainScaffold::MainScaffold(MainScaffoldServices services, MainScaffoldHost host, QWidget *parent)
    : QWidget(parent)
    , m_session(services.session)
    , m_installQueue(services.installQueue)
    , m_host(std::move(host))
    , m_port(std::make_unique<Port>(*this))
{
    setObjectName(QStringLiteral("main-scaffold"));
    // Created before the controller, because the port's showSnackBar dereferences it.
    m_snackBars = new core::SnackBarHost(this);
    // Without a developer workspace no tool settings exist, and devSetupServices passes a null
    // toolSettings.
    if (m_host.developerWorkspace)
        m_toolSettings =
            std::make_unique<DeveloperToolSettingsWorkspace>(*m_host.developerWorkspace);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Any screenChanged emitted during the controller's setUp comes before the connection below.
    // The explicit rebuildScreen call at the end picks up that state.
    m_controller = std::make_unique<MainScaffoldController>(services, *m_port);
    m_parts = std::make_unique<MainWindowParts>();
    m_context = std::make_unique<MainWindowContext>(
        MainWindowContext{*this, *m_controller, m_host, *m_snackBars, *m_parts});
    // The parts are built from the context, which must already point at the controller, host,
    // snack bars and parts.
    m_parts->build(*m_context);
    // Needs the built parts: it reads parts.install and parts.projects.
    m_port->connectParts();
    connect(m_controller.get(), &MainScaffoldController::screenChanged, this,
            &MainScaffold::rebuildScreen);
    rebuildScreen();
}

MainScaffold::~MainScaffold()
{
    // Undoes the registration that recordTheme makes.
    forgetDarkModeContext(this);
    // Cuts all controller signals to this window first, so that disposing below cannot trigger
    // rebuildScreen while the window is being taken apart.
    m_controller->disconnect(this);
    // The screen goes while the context and parts it was built from still exist; deleting a null
    // QPointer does nothing.
    delete m_screen;
    // Disposing stops the session, queue and tray handlers, the snapshot holder, the heartbeat and
    // this window's deep-link handler.
    m_controller->dispose();
    m_parts.reset();
}

MainScaffoldController &MainScaffold::controller()
{
    return *m_controller;
}

void MainScaffold::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Keeps the recorded brightness in step when the system or application theme changes.
    if (core::isThemeChange(event))
        recordTheme();
}

void MainScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Paints the whole area with the theme background, so gaps between screen widgets take the
    // theme colour.
    painter.fillRect(rect(), core::AppColors::of(this).background);
}

DevSetupPaneServices MainScaffold::devSetupServices()
{
    DevSetupPaneServices services;
    services.window = this;
    services.toolSettings = m_toolSettings.get();
    services.developerWorkspace = m_host.developerWorkspace;
    services.platformShell = m_host.platformShell;
    services.installQueue = &m_installQueue;
    // The snack bar lambda holds the host pointer rather than this window.
    core::SnackBarHost *snackBars = m_snackBars;
    services.showSnackBar = [snackBars](const QString &message) {
        snackBars->showSnackBar(message);
    };
    return services;
}

void MainScaffold::recordTheme()
{
    // Stores the brightness process-wide and registers this window as a dark-mode context; the
    // destructor forgets it.
    core::AppColors::recordBrightness(core::AppColors::brightnessOf(this));
    rememberDarkModeContext(this);
}

void MainScaffold::rebuildScreen()
{
    // Records the theme on every call, even when the screen stays the same.
    recordTheme();
    const MainScaffoldScreen screen = m_controller->screen();
    // Rebuilds only when nothing was built yet, the screen kind changed, or the widget was deleted
    // elsewhere. For example, a second screenChanged that still yields shell, with the shell
    // alive, returns here.
    if (m_built && screen == m_shownScreen && m_screen)
        return;
    m_built = true;
    m_shownScreen = screen;
    // Retires the previous screen before the next one is added to the layout.
    retireWidget(m_screen);
    switch (screen) {
    case MainScaffoldScreen::launch:
        m_screen = new core::LocalClientLaunchBody(
            core::AppLocalizations::current().local_startup_preparing(), this);
        break;
    case MainScaffoldScreen::toolCheck:
        m_screen = new ToolCheckView(*m_controller, this);
        break;
    case MainScaffoldScreen::shell:
        // Each new shell gets a fresh set of dev-setup services from devSetupServices.
        m_screen = new Shell(*m_context, m_session, devSetupServices(), this);
        break;
    }
    layout()->addWidget(m_screen);
    m_screen->show();
    // The new screen was added after the snack bar host and would cover it, so the host is raised
    // again.
    m_snackBars->raise();
}

} // namespace quorrel::main_window
