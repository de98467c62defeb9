#pragma once

#include "workspace/workspace_model.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPushButton>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;

namespace quorrel::core {
class AppColorPalette;
}

namespace quorrel::main_window {

// Each project's icon address by project id; a project without one is absent or none.
using ProjectIconUrls = QHash<QString, std::optional<QString>>;

// A square tile of `size` for a project (or for "all projects" when null) with its icon address.
using ProjectIconTileFactory =
    std::function<QWidget *(const workspace::WorkspaceProject *project,
                            const std::optional<QString> &iconUrl, int size, QWidget *parent)>;

// The tile used when no factory is given: initials (or folders for no project) on the soft
// primary colour.
QWidget *projectIconPlaceholder(const workspace::WorkspaceProject *project,
                                const std::optional<QString> &iconUrl, int size, QWidget *parent);

// The projects whose name or slug contains the query, trimmed and ignoring case; all for an
// empty query. In their order.
QList<workspace::WorkspaceProject>
matchFilterProjects(const QList<workspace::WorkspaceProject> &projects, const QString &query);

// The filter dialog's answer: the chosen project's id, none for all projects.
struct DevSetupProjectFilterResult
{
    std::optional<QString> projectId;

    static const DevSetupProjectFilterResult allProjects;
    bool operator==(const DevSetupProjectFilterResult &other) const = default;
};

// The searchable list of the projects; none when it was dismissed (Escape, a click outside) or
// the context went away.
QCoro::Task<std::optional<DevSetupProjectFilterResult>>
showDevSetupProjectFilterDialog(QWidget *context, QList<workspace::WorkspaceProject> projects,
                                ProjectIconUrls iconUrls, std::optional<QString> filteredId,
                                ProjectIconTileFactory tile = {});

// One entry of the filter dialog: the tile, the label, selected or not.
class DevSetupProjectChip final : public QAbstractButton
{
    Q_OBJECT
public:
    DevSetupProjectChip(const QString &label, const workspace::WorkspaceProject *project,
                        const std::optional<QString> &iconUrl, bool selected,
                        const ProjectIconTileFactory &tile, QWidget *parent = nullptr);
    ~DevSetupProjectChip() override;

    bool isSelected() const { return m_selected; }
    // The label as painted at the current width.
    QString displayedLabel() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    QString m_label;
    bool m_selected;
    qreal m_inkLevel = 0;
};

// The header's filter control: a button naming the filtered project (or "Filter") that opens
// the dialog, and a clear button while a project is filtered. The change action gets the chosen
// id, none for all projects; a dismissed dialog changes nothing.
class DevSetupProjectFilterButton final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumButtonWidth = 240;
    static constexpr int maximumLabelWidth = 140;

    DevSetupProjectFilterButton(QList<workspace::WorkspaceProject> projects,
                                ProjectIconUrls iconUrls,
                                std::optional<workspace::WorkspaceProject> filtered,
                                std::function<void(std::optional<QString>)> change,
                                ProjectIconTileFactory tile = {}, QWidget *parent = nullptr);
    ~DevSetupProjectFilterButton() override;

    // The label as shown (cut to 140 pixels).
    QString displayedLabel() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> choose();
    void applyColors();

    QList<workspace::WorkspaceProject> m_projects;
    ProjectIconUrls m_iconUrls;
    std::optional<workspace::WorkspaceProject> m_filtered;
    std::function<void(std::optional<QString>)> m_change;
    ProjectIconTileFactory m_tile;
    QPushButton *m_button = nullptr;
    QLabel *m_leading = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_expand = nullptr;
    QString m_fullLabel;
    bool m_choosing = false;
};

} // namespace quorrel::main_window
