#pragma once

#include "main_window/dev_setup/setup_tool_card.h"

#include "workspace/tool_install_queue.h"

#include <QCoroTask>
#include <QToolButton>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace quorrel::core {
class AppColorPalette;
class AppLocalizations;
class ProgressSpinner;
} // namespace quorrel::core

namespace quorrel::main_window {

// What the queue dialog and the task details reach outside the queue.
struct InstallQueueViewServices
{
    // The file manager on the debug report; false when it could not be shown.
    std::function<QCoro::Task<bool>(QString path)> revealInFileManager;
    // The Docker Desktop banner's button; may be empty.
    std::function<void()> openDockerDesktop;
    std::function<void(QString message)> showSnackBar;
};

// The queue dialog ("Downloads & installations"); a row's tap closes it and opens the details.
QCoro::Task<> openInstallQueueDialog(QWidget *context, workspace::ToolInstallQueueService &queue,
                                     InstallQueueViewServices services);
// One task's details; keeps showing the task after it has left the queue. Returns when closed.
QCoro::Task<> openInstallTaskDetails(QWidget *context, workspace::ToolInstallQueueService &queue,
                                     workspace::ToolInstallTaskPtr task,
                                     InstallQueueViewServices services);

// "Queued", "Uninstalling…", "Starting…", "Installing…", "Completed", "Failed", "Cancelled".
QString installTaskStatusLabel(const core::AppLocalizations &l10n,
                               const workspace::ToolInstallTask &task);
QColor installTaskStatusColor(workspace::ToolInstallTaskStatus status,
                              const core::AppColorPalette &colors);

// The downloads button's badge: the active count, else "!" for failed tasks; none without
// either. A warning only when something failed and nothing is active.
struct DownloadsBadge
{
    QString text;
    bool warning = false;

    bool operator==(const DownloadsBadge &other) const = default;
};
std::optional<DownloadsBadge> downloadsBadge(int activeCount, bool hasFailedTasks);

// The page header's framed downloads button with its badge at the top right.
class DownloadsToolbarButton final : public QToolButton
{
    Q_OBJECT
public:
    DownloadsToolbarButton(QString tooltip, QWidget *parent = nullptr);
    ~DownloadsToolbarButton() override;

    void setQueueState(int activeCount, bool hasFailedTasks);
    const std::optional<DownloadsBadge> &badge() const { return m_badge; }
    // The badge's colour in the current theme.
    QColor badgeColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    std::optional<DownloadsBadge> m_badge;
    QString m_tooltip;
};

// The strip a tool card shows while its tool has a queued or running task; it does not tell an
// uninstall from an install.
class SetupQueueStatusBadge final : public QWidget
{
    Q_OBJECT
public:
    SetupQueueStatusBadge(const workspace::DeveloperToolStatus &tool,
                          workspace::ToolInstallTaskStatus status, QWidget *parent = nullptr);
    ~SetupQueueStatusBadge() override;
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    workspace::ToolInstallTaskStatus m_status;
    core::ProgressSpinner *m_spinner;
    QLabel *m_label;
};

// Builds SetupQueueStatusBadge for the set-up view's cards.
SetupQueueStripFactory setupQueueStatusBadgeFactory();

} // namespace quorrel::main_window
