#pragma once

#include "main_window/main_scaffold_controller.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace quorrel::main_window {

class PaneProgressBar;

// The pane of the projects, remote-development and set-up sections: a spinner while the first
// snapshot is on its way, the failure panel when none could be loaded, else the section's view,
// with a thin bar across its top while a visible reload runs.
class WorkspacePane final : public QWidget
{
    Q_OBJECT
public:
    // Builds the section's own view under the parent; empty: the section's placeholder.
    using ViewFactory = std::function<QWidget *(QWidget *parent)>;

    WorkspacePane(MainScaffoldController &controller, DesktopSection section,
                  ViewFactory buildView = {}, QWidget *parent = nullptr);
    ~WorkspacePane() override;

    // Follows the holder; the content is built anew only when the kind of view changes.
    void refresh();
    std::optional<WorkspacePaneKind> shownKind() const { return m_kind; }

private:
    QWidget *buildContent(WorkspacePaneKind kind);

    MainScaffoldController &m_controller;
    DesktopSection m_section;
    ViewFactory m_buildView;
    PaneProgressBar *m_progress;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    std::optional<WorkspacePaneKind> m_kind;
    QString m_shownError;
};

// The view a section shows until its own view exists: a centred empty state with its title.
QWidget *buildSectionPlaceholder(DesktopSection section, QWidget *parent);

} // namespace quorrel::main_window
