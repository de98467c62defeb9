#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include "workspace/project_launch_tools.h"
#include "workspace/workspace_model.h"

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace quorrel::core {
class ImageLoader;
}

namespace quorrel::main_window {

// Columns, gap and card width of the projects grid for an available width.
struct ProjectGridMetrics
{
    int columns = 1;
    qreal gap = 12.0;
    qreal cardWidth = 280.0;
};

// Up to four columns of at least 280 px; a width that is not a positive finite number counts
// as 280.
ProjectGridMetrics projectOverviewGridMetrics(qreal availableWidth);

// One heading of the grid and its projects, in the snapshot's order.
struct ProjectDateGroup
{
    QString heading;
    QList<workspace::WorkspaceProject> projects;
};

// Today, the last 7 days, the last 30 days, older, never opened: in this order, empty groups
// left out.
QList<ProjectDateGroup> groupProjectsByDate(const QList<workspace::WorkspaceProject> &projects,
                                            const QDateTime &now,
                                            const QTimeZone &zone = QTimeZone::systemTimeZone());

// What the projects view reads and does; the pane fills it from the window, tests script it.
struct ProjectsViewSources
{
    std::function<std::optional<workspace::DeveloperWorkspaceSnapshot>()> snapshot;
    std::function<bool()> hasOrganization;
    // The organisations or projects are being reloaded.
    std::function<bool()> reloading;
    // The project's absolute icon address; none without one.
    std::function<std::optional<QString>(const QString &projectId)> iconUrl;
    std::function<workspace::ProjectLaunchToolOption()> defaultLaunchOption;
    std::function<QDateTime()> now;
    std::function<void()> reload;
    std::function<void()> createProject;
    std::function<void(const workspace::WorkspaceProject &)> openProject;
    std::function<void(const workspace::WorkspaceProject &)> showDetails;
    core::ImageLoader *images = nullptr;
};

// The card of one project: its icon, name and description above More and Open.
class ProjectOverviewCard final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 148;
    static constexpr int tileSize = 46;

    ProjectOverviewCard(workspace::WorkspaceProject project, std::optional<QString> iconUrl,
                        const QPixmap &openIcon, const ProjectsViewSources &sources,
                        QWidget *parent = nullptr);
    ~ProjectOverviewCard() override;

    const workspace::WorkspaceProject &project() const { return m_project; }
    bool isHovered() const { return m_hovered; }
    QPushButton *moreButton() const { return m_more; }
    QPushButton *openButton() const { return m_open; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovered(bool hovered);

    workspace::WorkspaceProject m_project;
    QString m_description;
    QPushButton *m_more;
    QPushButton *m_open;
    QVariantAnimation *m_hover;
    bool m_hovered = false;
};

// The cards in rows that wrap, each under a 28 px slot that holds its group's heading above the
// group's first card. Every slot has the same size, so only the cards in or near the scrolled
// view are built.
class ProjectGrid final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headingHeight = 28;

    ProjectGrid(QList<ProjectDateGroup> groups, ProjectsViewSources sources,
                QWidget *parent = nullptr);
    ~ProjectGrid() override;

    ProjectGridMetrics metrics() const { return m_metrics; }
    int itemCount() const;
    // The cards built so far.
    QList<ProjectOverviewCard *> cards() const;
    // The heading above the item; empty for all but a group's first.
    QString headingAt(int index) const;
    // Builds the cards in the visible part of the grid at once, and those near it from the
    // event loop once the grid has been painted.
    void buildVisibleCards();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Slot;
    void applyMetrics(int width);
    QRect visibleArea() const;

    ProjectsViewSources m_sources;
    QList<Slot *> m_slots;
    ProjectGridMetrics m_metrics;
    QPixmap m_openIcon;
    QPointer<QScrollArea> m_scroll;
    bool m_nearQueued = false;
    bool m_painted = false;
};

// The body of the projects section: the empty states or the grid, rebuilt when what it shows
// changes.
class ProjectsView final : public QWidget
{
    Q_OBJECT
public:
    enum class Shown { noOrganization, noProjects, grid };

    explicit ProjectsView(ProjectsViewSources sources, QWidget *parent = nullptr);
    ~ProjectsView() override;

    // Reads the sources again; the content is built anew only when what it shows changed.
    void refresh();
    Shown shown() const { return m_shown; }
    ProjectGrid *grid() const { return m_grid; }
    // How often the content was built.
    int builds() const { return m_builds; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Key
    {
        Shown shown = Shown::noOrganization;
        bool reloading = false;
        QList<workspace::WorkspaceProject> projects;
        QList<std::optional<QString>> iconUrls;
        workspace::ProjectLaunchToolOption launchOption;
        QDate day; // the groups move on with the date
        bool operator==(const Key &other) const = default;
    };
    Key currentKey() const;
    QWidget *build(const Key &key);
    void fitEmptyBox();

    ProjectsViewSources m_sources;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    ProjectGrid *m_grid = nullptr;
    QWidget *m_emptyBox = nullptr;
    std::optional<Key> m_key;
    Shown m_shown = Shown::noOrganization;
    int m_builds = 0;
};

} // namespace quorrel::main_window
