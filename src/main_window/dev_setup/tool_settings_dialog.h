#pragma once

#include "core/notifications/platform_notifications.h"
#include "workspace/developer_tool_status.h"
#include "workspace/tool_install_queue.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;

namespace quorrel::core {
class AppLocalizations;
}
namespace quorrel::workspace {
class DeveloperWorkspaceService;
}

namespace quorrel::main_window {

// What the tool dialogs ask of the workspace service.
class ToolSettingsWorkspace
{
public:
    virtual ~ToolSettingsWorkspace() = default;

    virtual bool supportsToolUninstall(const QString &executableKey) const = 0;
    // The start operation of the tool's removal, for the install queue. It may run long after
    // this object is gone, so it holds only what lives as long as the queue.
    virtual workspace::ToolInstallTask::StartOperation
    uninstallOperation(const QString &executableKey) = 0;
    virtual QCoro::Task<QStringList>
    loadManagedToolVersions(workspace::DeveloperToolStatus status) = 0;
};

// The tool dialogs' workspace operations on the program's DeveloperWorkspaceService, which must
// outlive the install queue's tasks.
class DeveloperToolSettingsWorkspace final : public ToolSettingsWorkspace
{
public:
    explicit DeveloperToolSettingsWorkspace(workspace::DeveloperWorkspaceService &service);

    bool supportsToolUninstall(const QString &executableKey) const override;
    workspace::ToolInstallTask::StartOperation
    uninstallOperation(const QString &executableKey) override;
    QCoro::Task<QStringList>
    loadManagedToolVersions(workspace::DeveloperToolStatus status) override;

private:
    workspace::DeveloperWorkspaceService &m_service;
};

// Draws a tool's picture at `size` logical pixels: its image when it has one, else its line
// icon in `tint`. `installed` chooses the icon of a tool without one of its own. The set-up
// view's tool icon tables bind it; without one the dialogs draw a generic tool icon.
using ToolPicture = std::function<QPixmap(const QString &executableKey, bool installed,
                                          const QColor &tint, int size, qreal devicePixelRatio)>;

// Everything the tool dialogs reach outside themselves. Copied into each dialog's task; the
// references must outlive it.
struct ToolSettingsServices
{
    ToolSettingsWorkspace &workspace;
    workspace::ToolInstallQueueService &installQueue;
    // Shows a path in the file manager (NativePlatformShell::revealPathInFileManager); false
    // when that failed.
    std::function<QCoro::Task<bool>(QString path)> revealPath;
    // The window's snack bar.
    std::function<void(QString message)> showSnackBar;
    // Empty: the program's showPlatformNotification.
    std::function<void(const core::PlatformNotificationRequest &request)> notify = {};
    // Opens the details of a queued task when its notification is activated; empty: nothing.
    std::function<void(const workspace::ToolInstallTaskPtr &task)> openTaskDetails = {};
    // The Git set-up and the GitLab token information; each configure action is offered only
    // while its callback is set.
    std::function<void()> configureGit = {};
    std::function<void()> showGitlabTokenInfo = {};
    ToolPicture toolPicture = {};
};

// Which configure action the settings offer, by the first rule that fits.
enum class ToolConfigureAction {
    none,
    configureGit,    // "git", installed
    gitlabToken,     // "gitlab-token"
    managedVersions, // installed, and "asdf", an asdf plug-in or a version manager
};

ToolConfigureAction toolConfigureAction(const workspace::DeveloperToolStatus &status);
// Removal is offered for an installed tool, one that needs attention or one with an update,
// when the workspace supports removing it.
bool offersToolUninstall(const workspace::DeveloperToolStatus &status, bool supportsUninstall);

// What the settings dialog shows, computed from the status when it opens.
struct ToolSettingsContent
{
    QString description;                // the localised install hint
    QString versionText;                // the localised version label
    std::optional<QString> installPath; // trimmed; none when blank
    // The localised info text, when the status's info text differs from its install hint.
    std::optional<QString> infoText;
    ToolConfigureAction configure = ToolConfigureAction::none;
    QString configureLabel;    // when configure is offered
    QString configureSubtitle; // when configure is offered
    bool offersUninstall = false;
};

// `canConfigureGit` and `canShowGitlabToken` say whether those two actions can be offered at
// all.
ToolSettingsContent toolSettingsContent(const core::AppLocalizations &texts,
                                        const workspace::DeveloperToolStatus &status,
                                        bool supportsUninstall, bool canConfigureGit,
                                        bool canShowGitlabToken);

// Shows the tool settings dialog over the context's window for the status as it is now and
// completes once it has closed. An action that opens something further closes the dialog
// first and starts that without waiting; a confirmed removal is queued (uninstallTool).
QCoro::Task<> showToolSettings(QWidget *context, ToolSettingsServices services,
                               workspace::DeveloperToolStatus status);

// The title of the tool dialogs: the tool's picture, tinted `success` when it is installed and
// in the secondary text colour otherwise, then its name (or the title given) in bold.
class ToolDialogTitle final : public QWidget
{
public:
    ToolDialogTitle(workspace::DeveloperToolStatus status, std::optional<QString> title,
                    int iconSize, int titleSize, ToolPicture picture, QWidget *parent = nullptr);

    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    workspace::DeveloperToolStatus m_status;
    int m_iconSize;
    ToolPicture m_picture;
    QLabel *m_icon;
    QLabel *m_title;
};

// The tool's picture through `picture`, or the generic tool icon without one.
QPixmap drawToolPicture(const ToolPicture &picture, const QString &executableKey, bool installed,
                        const QColor &tint, int size, qreal devicePixelRatio);

} // namespace quorrel::main_window
