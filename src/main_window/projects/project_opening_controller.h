#pragma once

#include "main_window/dev_setup/missing_dev_tools_dialog.h"
#include "main_window/projects/project_launch_table.h"

#include "core/async/lifetime_guard.h"
#include "core/deep_links/platform_app_deep_link.h"
#include "workspace/install_progress.h"
#include "workspace/workspace_model.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorrel::main_window {

class ClipboardPort;
class MainScaffoldController;
class ProjectOpeningServices;
class ToolInstallRequests;

// What a button of the details dialog does once the dialog has closed.
struct ProjectDetailsAction
{
    enum class Kind {
        clone,
        openInFileManager,
        openInTerminal,
        copyPath,
        openPlatformPage,
        openTool,
        openRepository,
        openGitlabGroup,
    };
    Kind kind = Kind::clone;
    QString label;                                            // the tool's or the page's label
    QString toolId;                                           // openTool
    QString url;                                              // openPlatformPage, openGitlabGroup
    std::optional<workspace::WorkspaceRepository> repository; // openRepository

    bool operator==(const ProjectDetailsAction &other) const = default;
};

// One button of the details dialog; without an action it is dimmed and does nothing.
struct ProjectDetailsButton
{
    QString label;
    core::AppIcon icon = core::AppIcon::play;
    std::optional<QString> imageAsset;
    QString automationId;
    std::optional<ProjectDetailsAction> action;
};

struct ProjectDetailsGroup
{
    QString title;
    QString automationId;
    QList<ProjectDetailsButton> buttons;
};

// The addresses and tools the details dialog is opened with; they stay while it is open.
struct ProjectDetailsLinks
{
    std::optional<QString> gitlabGroupUrl;
    std::optional<QString> platformPageUrl;
    QString gitlabWebOrigin;
    std::optional<QString> iconUrl;
    QList<ProjectToolState> launchTools;
};

// A repository button has an action: it has a browser address, or the project's group path and
// the repository's name can build one.
bool repositoryCanOpenInGitlab(const workspace::WorkspaceProject &project,
                               const workspace::WorkspaceRepository &repository);

// The dialog's groups for the project: Actions, Open with (when there are tools), Repos (when
// there are repositories) and Links.
QList<ProjectDetailsGroup> projectDetailsGroups(const workspace::WorkspaceProject &project,
                                                const ProjectDetailsLinks &links);

// The project an open details dialog shows; it changes once, when the refresh returns.
class ProjectDetailsState final : public QObject
{
    Q_OBJECT
public:
    ProjectDetailsState(workspace::WorkspaceProject project, ProjectDetailsLinks links);

    const workspace::WorkspaceProject &project() const { return m_project; }
    const ProjectDetailsLinks &links() const { return m_links; }
    QList<ProjectDetailsGroup> groups() const { return projectDetailsGroups(m_project, m_links); }
    void setProject(workspace::WorkspaceProject project);

signals:
    void projectChanged();

private:
    workspace::WorkspaceProject m_project;
    ProjectDetailsLinks m_links;
};

// The dialogs and snack bars of opening and cloning. The window implements it; tests script it.
class ProjectOpeningPort
{
public:
    virtual ~ProjectOpeningPort() = default;

    virtual void showSnackBar(QString message) = 0;
    virtual QCoro::Task<std::optional<MissingDevToolsDialogResult>>
    showMissingDevTools(QList<workspace::DeveloperToolStatus> missingTools,
                        MissingDevToolsDialogOptions options) = 0;
    // True for "Open project in the web", false for Cancel or the close icon, none when
    // dismissed beside the dialog.
    virtual QCoro::Task<std::optional<bool>> showMembershipRequired(QString projectName) = 0;
    // The clone's progress; true after a success.
    virtual QCoro::Task<bool> showCloneProgress(QString title,
                                                workspace::ToolInstallSession session) = 0;
    // The details dialog over the state; the chosen button's action, none when closed without.
    virtual QCoro::Task<std::optional<ProjectDetailsAction>>
    showProjectDetails(std::shared_ptr<ProjectDetailsState> state) = 0;
};

// The road from a request to open a project to a running tool, cloning first when the project
// has no folder, and the details dialog's actions. Free of widgets; every step after a wait
// checks that the window is still there.
class ProjectOpeningController final
{
public:
    ProjectOpeningController(MainScaffoldController &window, ProjectOpeningServices &services,
                             ToolInstallRequests &install, ProjectOpeningPort &port,
                             ClipboardPort &clipboard);
    ProjectOpeningController(const ProjectOpeningController &) = delete;
    ProjectOpeningController &operator=(const ProjectOpeningController &) = delete;

    // The default launch tool, labelled as the details dialog labels it.
    QCoro::Task<> openProjectWithDefaultTool(workspace::WorkspaceProject project);
    QCoro::Task<> openProjectTool(QString label, QString toolId,
                                  workspace::WorkspaceProject project);
    QCoro::Task<> openProjectFromDeepLink(core::PlatformAppDeepLink link);
    // Returns when the dialog has closed; the chosen action runs on by itself.
    QCoro::Task<> openProjectDetails(workspace::WorkspaceProject project);

    // needsClone, or its folder is missing.
    static bool projectNeedsClone(const workspace::WorkspaceProject &project);
    // True when the clone finished with success and the snapshot was reloaded.
    QCoro::Task<bool> cloneProject(workspace::WorkspaceProject project);
    QCoro::Task<bool> ensureAssignedBeforeClone(workspace::WorkspaceProject project);

    // Every project of the holder's snapshot with the same id becomes this one.
    void replaceWorkspaceProject(const workspace::WorkspaceProject &project);
    QCoro::Task<> runDetailsAction(workspace::WorkspaceProject project, ProjectDetailsAction action,
                                   QString gitlabWebOrigin);
    QCoro::Task<> openWorkspaceRepository(workspace::WorkspaceProject project,
                                          workspace::WorkspaceRepository repository,
                                          QString gitlabWebOrigin);
    QCoro::Task<> openInFileManager(QString path);
    QCoro::Task<> openInTerminal(QString path);
    void copy(const QString &text, const QString &label);

private:
    bool windowShown() const;
    QCoro::Task<> refreshDetails(std::weak_ptr<ProjectDetailsState> state,
                                 workspace::WorkspaceProject project);
    // The token for the clone; none (after its snack bar) when getting it failed.
    QCoro::Task<std::optional<QString>> cloneToken();

    MainScaffoldController &m_window;
    ProjectOpeningServices &m_services;
    ToolInstallRequests &m_install;
    ProjectOpeningPort &m_port;
    ClipboardPort &m_clipboard;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
