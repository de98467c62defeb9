/*
 * Shows one workspace section according to the snapshot holder's state: a centred spinner, a
 * failure panel with retry and logout actions, or the section's view inside a vertical scroll
 * area. refresh() reads the controller's holder and rebuilds the content only when the pane kind
 * changes or a failure's message differs. It also shows or hides a sweeping bar above the content
 * during a visible reload. The constructor adds the bar to the layout first, so content added
 * later always sits below it, and then calls refresh() once. The bar animates only while it is
 * shown.
 */
#include "main_window/workspace_pane.h"

#include "main_window/failure_panel.h"
#include "main_window/retire_widget.h"

#include "core/async/detached_task.h"
#include "core/ui/app_colors.h"
#include "core/ui/empty_state.h"
#include "core/ui/progress_spinner.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorrel::main_window {

namespace {

// Height of the sweeping bar; together with kBarGap it also sets the top margin that keeps the
// content in the same place when the bar is hidden.
constexpr int kBarHeight = 2;
constexpr int kBarGap = 4;

core::AppIcon sectionIcon(DesktopSection section)
{
    switch (section) {
    case DesktopSection::projects:
        return core::AppIcon::folders;
    case DesktopSection::remoteDevelopment:
        return core::AppIcon::terminal;
    case DesktopSection::devSetup:
        return core::AppIcon::build;
    case DesktopSection::settings:
        return core::AppIcon::gear;
    }
    // Reached only for a value outside the listed enumerators, since each case returns.
    return core::AppIcon::folders;
}

// Wraps the content in a frameless scroll area that scrolls only vertically and resizes the
// content to its own width; the storage key is set as the object name.
QScrollArea *verticalScroll(const QString &storageKey, QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(storageKey);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// A 2 px bar whose segment sweeps across while it is shown.
class PaneProgressBar final : public QWidget
{
public:
    explicit PaneProgressBar(QWidget *parent)
        : QWidget(parent)
        , m_sweep(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("workspace-progress-bar"));
        setFixedHeight(kBarHeight);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1400);
        // A loop count of -1 repeats the sweep until hideEvent stops it.
        m_sweep->setLoopCount(-1);
        // Each animation step only requests a repaint; paintEvent reads the current value itself.
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent *) override { m_sweep->start(); }
    void hideEvent(QHideEvent *) override { m_sweep->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), colors.primarySoft);
        const qreal phase = m_sweep->currentValue().toReal();
        // The segment is 30% of the width and travels from the left edge until its right end meets
        // the right edge: at width 200 the segment is 60 px and x runs from 0 to 140.
        const qreal segment = width() * 0.3;
        const qreal x = phase * (width() - segment);
        painter.fillRect(QRectF(x, 0, segment, height()), colors.primary);
    }

private:
    QVariantAnimation *m_sweep;
};

QWidget *buildSectionPlaceholder(DesktopSection section, QWidget *parent)
{
    core::CenteredEmptyStateContent content;
    content.icon = sectionIcon(section);
    content.title = desktopSectionTitle(section);
    auto *state = new core::CenteredEmptyState(std::move(content), parent);
    state->setObjectName(QStringLiteral("section-placeholder"));
    return state;
}

WorkspacePane::WorkspacePane(MainScaffoldController &controller, DesktopSection section,
                             ViewFactory buildView, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_section(section)
    , m_buildView(std::move(buildView))
{
    setObjectName(QStringLiteral("workspace-pane"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_progress = new PaneProgressBar(this);
    m_progress->hide();
    // Added before any content, so every view that refresh() adds later lands under the bar.
    m_layout->addWidget(m_progress);
    // m_kind starts empty, so the first refresh always builds content.
    refresh();
}

WorkspacePane::~WorkspacePane() = default;

void WorkspacePane::refresh()
{
    const WorkspaceSnapshotHolder &holder = m_controller.holder();
    const WorkspacePaneKind kind = holder.paneKind();
    const QString error = holder.error().value_or(QString());
    // A failure is rebuilt when its message changes too, because the panel receives the message
    // only when it is built.
    if (kind != m_kind || (kind == WorkspacePaneKind::failure && error != m_shownError)) {
        // The old content goes to retireWidget before the new one is added with stretch 1, so the
        // new content fills the space below the bar.
        retireWidget(m_content);
        m_kind = kind;
        m_shownError = error;
        m_content = buildContent(kind);
        m_layout->addWidget(m_content, 1);
        m_content->show();
    }
    // The bar appears only over a content view; the spinner and the failure panel never get it.
    const bool bar = kind == WorkspacePaneKind::content && holder.showsProgressBar();
    m_progress->setVisible(bar);
    // The content moves down so that the bar does not cover it.
    m_layout->setContentsMargins(0, bar ? 0 : kBarHeight + kBarGap, 0, 0);
    // With the bar hidden the top margin is 2 + 4 = 6 px; with it shown the margin is 0, and the 2
    // px bar plus 4 px of spacing put the content at the same 6 px.
    m_layout->setSpacing(bar ? kBarGap : 0);
}

QWidget *WorkspacePane::buildContent(WorkspacePaneKind kind)
{
    switch (kind) {
    case WorkspacePaneKind::spinner: {
        auto *box = new QWidget(this);
        box->setObjectName(QStringLiteral("workspace-spinner"));
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(new core::ProgressSpinner(32, box), 0, Qt::AlignCenter);
        return box;
    }
    case WorkspacePaneKind::failure:
        // Retry restarts the snapshot load and the other action logs out; both tasks are detached,
        // so the panel never waits on them.
        return new FailurePanel(
            m_shownError, [this] { core::detach(m_controller.restartWorkspaceSnapshot()); },
            [this] { core::detach(m_controller.logout()); }, this);
    case WorkspacePaneKind::content:
        break;
    }
    // Without a factory the section's placeholder is shown; either view is built without a parent
    // and is reparented when the scroll area takes it.
    QWidget *view =
        m_buildView ? m_buildView(nullptr) : buildSectionPlaceholder(m_section, nullptr);
    return verticalScroll(QStringLiteral("workspace_main_scroll"), view, this);
}

} // namespace quorrel::main_window
