#pragma once

#include "main_window/dev_setup/dev_setup_filter.h"
#include "main_window/dev_setup/dev_setup_model.h"
#include "main_window/dev_setup/setup_tool_card.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quorrel::core {
class ClampedText;
class FlowLayout;
} // namespace quorrel::core

namespace quorrel::main_window {

// What the set-up view reads and calls; the main window binds each to its state. Every reader
// is asked on each refresh(); an empty one reads as nothing.
struct DevSetupViewSources
{
    // The holder's snapshot.
    std::function<std::optional<workspace::DeveloperWorkspaceSnapshot>()> snapshot;
    // The controller's project filter and its setter (devSetupProjectFilter,
    // setDevSetupProjectFilter).
    std::function<std::optional<QString>()> projectFilter;
    std::function<void(std::optional<QString>)> setProjectFilter;
    // The executable keys being re-checked after an install or uninstall.
    std::function<QSet<QString>()> verifyingExecutables;
    // The install queue's activeTaskFor.
    ActiveToolTaskLookup activeTask;
    // The workspace service's last save of the tool statuses (local time).
    std::function<std::optional<QDateTime>()> lastSavedAt;
    // The holder's toolCheckRequired and requestToolCheck.
    std::function<bool()> toolCheckRequired;
    std::function<void()> requestToolCheck;
    // A project's icon address from the session's project list; none without one.
    std::function<std::optional<QString>(const QString &projectId)> projectIconUrl;
    // The card's strip: the install flow's request for the tool.
    std::function<void(const workspace::DeveloperToolStatus &)> requestInstall;
    // The card's gear: the tool settings dialog.
    std::function<void(const workspace::DeveloperToolStatus &)> showToolSettings;
    // Optional views of other parts: the install queue's strip and the project icon tile.
    SetupQueueStripFactory queueStrip;
    ProjectIconTileFactory projectIconTile;
};

class MainScaffoldController;

// What the controller does not hold (yet): the install flow's verifications and request, the
// tool settings, the workspace service's last save and the views of other parts.
struct DevSetupViewExtras
{
    std::function<QSet<QString>()> verifyingExecutables;
    std::function<std::optional<QDateTime>()> lastSavedAt;
    std::function<void(const workspace::DeveloperToolStatus &)> requestInstall;
    std::function<void(const workspace::DeveloperToolStatus &)> showToolSettings;
    SetupQueueStripFactory queueStrip;
    ProjectIconTileFactory projectIconTile;
};

// The sources read from the controller (snapshot, filter, queue, tool check, the session's
// project icons) and the extras. The controller must outlive the view.
DevSetupViewSources devSetupViewSources(MainScaffoldController &controller,
                                        DevSetupViewExtras extras);

// The cards of one tool category below its title; every card as wide as the grid metrics give
// for the section's width.
class ToolCategorySection final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 12;

    ToolCategorySection(const ToolSectionModel &section, const SetupToolCardActions &actions,
                        QWidget *parent = nullptr);
    ~ToolCategorySection() override;

    QList<SetupToolCard *> cards() const { return m_cards; }
    // Gives the changed cards their new model; true when the section's cards are the same tools
    // in the same order (else nothing changes and the section must be built anew).
    bool patch(const ToolSectionModel &section);
    int cardWidth() const { return m_cardWidth; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyWidth(int width);
    void applyColors();

    QLabel *m_title;
    core::FlowLayout *m_flow;
    QList<SetupToolCard *> m_cards;
    int m_cardWidth = 0;
};

// The body of the set-up section: the last-checked text, the project filter and the re-check
// button, the filter hint and one section per tool category that has cards. refresh() reads the
// sources again: a change that leaves the sections' tools as they were (the queue, a
// verification, a status) rebuilds only the cards it changes.
class DevSetupView final : public QWidget
{
    Q_OBJECT
public:
    explicit DevSetupView(DevSetupViewSources sources, QWidget *parent = nullptr);
    ~DevSetupView() override;

    void refresh();
    const DevSetupModel &model() const { return m_model; }
    QList<ToolCategorySection *> sections() const { return m_sections; }
    // Cards built since the view was made, first builds and rebuilds alike.
    int cardBuildCount() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    DevSetupModelInputs readInputs() const;
    void buildHeader();
    void buildSections();
    void applyColors();
    SetupToolCardActions cardActions() const;

    DevSetupViewSources m_sources;
    DevSetupModel m_model;
    QVBoxLayout *m_layout;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    core::ClampedText *m_lastChecked = nullptr;
    QLabel *m_hint = nullptr;
    QList<ToolCategorySection *> m_sections;
    int m_retiredBuilds = 0;
};

} // namespace quorrel::main_window
