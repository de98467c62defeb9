/*
 * Shows the first-run tool check as a card and hands its results to the controller.
 * ToolCheckFollower owns the session and detaches a loop that copies each progress record into a
 * ToolCheckViewState and emits changed. After a done record, or if the stream ends without one, it
 * schedules a single completion on the clock after completionDelay. ToolCheckView creates the
 * follower as a child and rebuilds the whole card on every changed signal and on theme changes.
 * Its destructor disposes the follower, so no completion runs after the view is gone. The
 * controller constructor starts the check and routes the completion to completeToolCheckWithGit;
 * the other constructor takes the session, clock and completion directly.
 */
#include "main_window/tool_check_view.h"

#include "main_window/dev_setup/tool_icons.h"
#include "main_window/main_scaffold_controller.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/text_style.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

using core::setTextColor;
using workspace::ToolCheckItemStatus;

// The card can grow to this width and no further; the page's stretches centre it.
constexpr int kCardMaximumWidth = 560;
// Fades pending rows, so tools not yet checked stand back from the others.
constexpr qreal kPendingOpacity = 0.55;

bool isFinished(ToolCheckItemStatus status)
{
    // Depends on the enum's declared order: installed and any status declared after it count as
    // finished.
    return status >= ToolCheckItemStatus::installed;
}

QString stateText(ToolCheckItemStatus status)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    switch (status) {
    case ToolCheckItemStatus::pending:
        return l10n.local_tool_check_status_pending();
    case ToolCheckItemStatus::checking:
        return l10n.local_tool_check_status_checking();
    case ToolCheckItemStatus::installed:
        return l10n.local_tool_check_status_installed();
    case ToolCheckItemStatus::updateAvailable:
        return l10n.local_tool_check_status_update_available();
    case ToolCheckItemStatus::missing:
        return l10n.local_tool_check_status_missing();
    case ToolCheckItemStatus::unavailable:
        return l10n.local_tool_status_not_available();
    }
    return {};
}

QColor stateColor(ToolCheckItemStatus status, const core::AppColorPalette &colors)
{
    switch (status) {
    case ToolCheckItemStatus::checking:
        return colors.primary;
    case ToolCheckItemStatus::installed:
        return colors.success;
    case ToolCheckItemStatus::updateAvailable:
    case ToolCheckItemStatus::missing:
        return colors.warning;
    case ToolCheckItemStatus::pending:
    case ToolCheckItemStatus::unavailable:
        break;
    }
    // Pending and unavailable fall through to the secondary text colour.
    return colors.textSecondary;
}

// The finished states' icons and their sizes.
std::pair<core::AppIcon, int> stateIcon(ToolCheckItemStatus status)
{
    switch (status) {
    case ToolCheckItemStatus::updateAvailable:
        return {core::AppIcon::systemUpdate, 20};
    case ToolCheckItemStatus::missing:
        return {core::AppIcon::close, 20};
    case ToolCheckItemStatus::unavailable:
        return {core::AppIcon::block, 18};
    case ToolCheckItemStatus::pending:
    case ToolCheckItemStatus::checking:
    case ToolCheckItemStatus::installed:
        break;
    }
    // Installed falls through to the check circle. Pending and checking would reach it too, but
    // buildRow asks for an icon only for finished statuses.
    return {core::AppIcon::checkCircle, 20};
}

// Outside the coroutine: its literals are miscompiled inside one.
void logCheckEndedWithoutDone(int results)
{
    // The number is the count of statuses being handed over. It is 0 if the stream ended before
    // any record.
    core::KxLogger::error(
        u"The tool check ended without its done event; completing with the %1 results it "
        "reported."_s.arg(results));
}

QLabel *iconLabel(core::AppIcon icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The parent's device pixel ratio keeps the pixmap sharp on high-density screens. The appIcon
    // property records which icon the label shows.
    label->setPixmap(core::appIconPixmap(icon, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setProperty("appIcon", int(icon));
    return label;
}

QWidget *buildRow(const workspace::ToolCheckItem &item, const core::AppColorPalette &colors,
                  QWidget *parent)
{
    auto *row = new QWidget(parent);
    // For example, an executable "git" gives the name "tool-check-row-git".
    row->setObjectName(u"tool-check-row-"_s + item.executable);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);

    auto *iconBox = new QWidget(row);
    iconBox->setFixedSize(28, 28);
    auto *iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(4, 4, 4, 4);
    iconLayout->addWidget(new AssetOrIcon(toolAssetPathForExecutable(item.executable),
                                          toolIconForExecutable(item.executable), 20,
                                          colors.textPrimary, iconBox));
    layout->addWidget(iconBox);

    auto *name = new QLabel(item.name, row);
    name->setObjectName(u"tool-check-name"_s);
    // Plain text, so a tool name is never read as markup.
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::Bold);
    name->setFont(nameFont);
    setTextColor(name, colors.textPrimary);
    layout->addWidget(name, 1);

    const QColor color = stateColor(item.status, colors);
    auto *state = new QLabel(stateText(item.status), row);
    state->setObjectName(u"tool-check-state"_s);
    setTextColor(state, color);
    // Finished statuses show their text and an icon. Pending and checking show smaller bold text
    // and a spinner, both in the status colour.
    if (isFinished(item.status)) {
        layout->addWidget(state);
        const auto [icon, size] = stateIcon(item.status);
        QLabel *mark = iconLabel(icon, color, size, row);
        mark->setObjectName(u"tool-check-state-icon"_s);
        layout->addWidget(mark);
    } else {
        QFont small = state->font();
        small.setPixelSize(12);
        small.setWeight(QFont::Bold);
        state->setFont(small);
        layout->addWidget(state);
        auto *spinner = new core::ProgressSpinner(14, row);
        spinner->setObjectName(u"tool-check-state-spinner"_s);
        spinner->setColor(color);
        layout->addWidget(spinner);
    }
    // The opacity effect is parented to the row and goes with it on the next rebuild.
    if (item.status == ToolCheckItemStatus::pending) {
        auto *faded = new QGraphicsOpacityEffect(row);
        faded->setOpacity(kPendingOpacity);
        row->setGraphicsEffect(faded);
    }
    return row;
}

QString barStyle(const QColor &track, const QColor &chunk)
{
    // The track is the unfilled groove and the chunk is the filled part. QColor::name() gives
    // "#rrggbb".
    return u"QProgressBar { background: %1; border: none; border-radius: 3px; }"
           "QProgressBar::chunk { background: %2; border-radius: 3px; }"_s.arg(track.name(),
                                                                               chunk.name());
}

} // namespace

int ToolCheckViewState::finishedCount() const
{
    int finished = 0;
    for (const workspace::ToolCheckItem &item : items)
        finished += isFinished(item.status) ? 1 : 0;
    return finished;
}

ToolCheckFollower::ToolCheckFollower(workspace::ToolCheckSession session, core::Clock &clock,
                                     Completion complete, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_clock(clock)
    , m_complete(std::move(complete))
{
    // The loop starts at once and runs detached. The lifetime token and m_disposed end it early.
    core::detach(follow());
}

// The check runs on by itself when the view goes; only the listening ends.
ToolCheckFollower::~ToolCheckFollower() = default;

bool ToolCheckFollower::isCompletionScheduled() const
{
    // True only while a handle exists and reports itself active. dispose clears the handle.
    return m_completion && m_completion->isActive();
}

void ToolCheckFollower::dispose()
{
    // The loop and the scheduled callback both check this flag, so m_complete is not called once
    // it is set.
    m_disposed = true;
    m_completion.reset();
}

// GCC 12 takes the record moved out of the stream's frame for uninitialised; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QCoro::Task<> ToolCheckFollower::follow()
{
    const auto alive = m_lifetime.token();
    // The loop awaits a copy held in the coroutine frame, not the member, which goes when the
    // follower is destroyed.
    const workspace::ToolCheckSession session = m_session;
    std::optional<workspace::ToolCheckProgress> last;
    while (true) {
        std::optional<workspace::ToolCheckProgress> record = co_await session.next();
        // Destroyed or disposed: stop without scheduling anything.
        if (!alive || m_disposed)
            co_return;
        if (!record)
            break;
        handleProgress(*record);
        last = std::move(record);
        // handleProgress has already scheduled the completion for a done record. Returning here
        // skips the end-of-stream fallback below.
        if (last->done)
            co_return;
    }
    // Without its done event the window would stay on the check for good: the results the
    // items carry are all there is to hand over.
    const QList<workspace::DeveloperToolStatus> tools =
        last ? last->completedTools() : QList<workspace::DeveloperToolStatus>();
    logCheckEndedWithoutDone(int(tools.size()));
    scheduleCompletion(tools);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void ToolCheckFollower::handleProgress(const workspace::ToolCheckProgress &progress)
{
    // The state is replaced as a whole with each record, not merged.
    m_state.items = progress.items;
    m_state.done = progress.done;
    emit changed();
    if (progress.done)
        scheduleCompletion(progress.completedTools());
}

// m_scheduled makes this one-shot: any later call returns without scheduling again.
void ToolCheckFollower::scheduleCompletion(QList<workspace::DeveloperToolStatus> tools)
{
    if (m_scheduled || m_disposed)
        return;
    m_scheduled = true;
    QPointer<ToolCheckFollower> self(this);
    // The callback holds a QPointer and its own copy of the tools. It does nothing if the follower
    // is gone or disposed, or if it has no completion.
    m_completion = m_clock.schedule(completionDelay, [self, tools] {
        if (!self || self->m_disposed || !self->m_complete)
            return;
        // Copied before the call, so the callable stays alive even if calling it destroys the
        // follower.
        const Completion complete = self->m_complete;
        complete(tools);
    });
}

ToolCheckView::ToolCheckView(MainScaffoldController &controller, QWidget *parent)
    : ToolCheckView(
          controller.startToolCheck(), controller.clock(),
          [controller = QPointer<MainScaffoldController>(&controller)](
              QList<workspace::DeveloperToolStatus> tools) {
              if (controller && !controller->isDisposed())
                  core::detach(controller->completeToolCheckWithGit(std::move(tools)));
          },
          parent)
{}

ToolCheckView::ToolCheckView(workspace::ToolCheckSession session, core::Clock &clock,
                             ToolCheckFollower::Completion complete, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"workspace_tool_check"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"workspace_tool_check_scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget(m_scroll);
    page->setAutoFillBackground(false);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(24, 32, 24, 24);
    pageLayout->addStretch(1);
    m_scroll->setWidget(page);
    outer->addWidget(m_scroll);

    // A child of the view, so Qt deletes it with the view. changed drives every rebuild.
    m_follower = new ToolCheckFollower(std::move(session), clock, std::move(complete), this);
    connect(m_follower, &ToolCheckFollower::changed, this, &ToolCheckView::render);
    // The first render comes before any record: no items and not done, so the loading spinner is
    // shown.
    render();
}

ToolCheckView::~ToolCheckView()
{
    // Marks the follower disposed before Qt deletes it as a child, so its loop and any scheduled
    // completion stop at their next check.
    m_follower->dispose();
}

void ToolCheckView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only theme changes matter here. While a render is queued, further theme changes add no
    // second one.
    if (!core::isThemeChange(event) || m_renderQueued)
        return;
    // Not at once: the style sheet's repolish walks the widgets a rebuild would delete, and
    // would then put the old colours back.
    m_renderQueued = true;
    // The call has this as its context, so it is dropped if the view goes before it runs.
    QTimer::singleShot(0, this, [this] {
        m_renderQueued = false;
        render();
    });
}

void ToolCheckView::render()
{
    const ToolCheckViewState &state = m_follower->state();
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const core::AppColorPalette &colors = core::AppColors::of(this);
    QWidget *page = m_scroll->widget();
    // Saved here and restored at the end, so a rebuild does not jump back to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // On the first render m_card is null and the delete does nothing.
    delete m_card;

    m_card = new QWidget(page);
    m_card->setObjectName(u"tool-check-card"_s);
    m_card->setMaximumWidth(kCardMaximumWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *mark = new QWidget(m_card);
    mark->setObjectName(u"tool-check-header-mark"_s);
    mark->setFixedSize(28, 28);
    auto *markLayout = new QHBoxLayout(mark);
    markLayout->setContentsMargins(0, 0, 0, 0);
    if (state.done) {
        QLabel *done = iconLabel(core::AppIcon::check, colors.success, 28, mark);
        done->setObjectName(u"tool-check-done"_s);
        markLayout->addWidget(done);
    } else {
        auto *spinner = new core::ProgressSpinner(22, mark);
        spinner->setObjectName(u"tool-check-running"_s);
        spinner->setColor(colors.primary);
        markLayout->addWidget(spinner, 0, Qt::AlignCenter);
    }
    header->addWidget(mark);
    auto *title = new QLabel(l10n.local_tool_check_title(), m_card);
    title->setObjectName(u"tool-check-title"_s);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    setTextColor(title, colors.textPrimary);
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto *subtitle = new QLabel(l10n.local_tool_check_subtitle(), m_card);
    subtitle->setObjectName(u"tool-check-subtitle"_s);
    subtitle->setWordWrap(true);
    setTextColor(subtitle, colors.textSecondary);
    layout->addWidget(subtitle);

    // There are three cases: with items, a bar and a count; with no items and not done, a loading
    // spinner; with no items and done, neither.
    if (!state.items.isEmpty()) {
        auto *progressRow = new QHBoxLayout;
        progressRow->setSpacing(12);
        auto *bar = new QProgressBar(m_card);
        bar->setObjectName(u"tool-check-bar"_s);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        if (state.showsProgressValue()) {
            // For example, 3 of 7 finished gives a range of 0 to 7 and a value of 3. A range of 0
            // to 0 turns the bar into Qt's busy indicator.
            bar->setRange(0, state.totalCount());
            bar->setValue(state.finishedCount());
        } else {
            bar->setRange(0, 0);
        }
        // The filled part turns to the success colour once the check is done.
        bar->setStyleSheet(barStyle(colors.border, state.done ? colors.success : colors.primary));
        progressRow->addWidget(bar, 1);
        auto *count = new QLabel(
            l10n.local_tool_check_progress(state.finishedCount(), state.totalCount()), m_card);
        count->setObjectName(u"tool-check-progress"_s);
        setTextColor(count, colors.textSecondary);
        progressRow->addWidget(count);
        layout->addLayout(progressRow);
    } else if (!state.done) {
        auto *loading = new QVBoxLayout;
        loading->setContentsMargins(0, 24, 0, 24);
        loading->setSpacing(12);
        auto *spinner = new core::ProgressSpinner(36, m_card);
        spinner->setObjectName(u"tool-check-loading"_s);
        spinner->setColor(colors.primary);
        loading->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *checking = new QLabel(l10n.local_tool_check_status_checking(), m_card);
        checking->setObjectName(u"tool-check-loading-text"_s);
        setTextColor(checking, colors.textSecondary);
        loading->addWidget(checking, 0, Qt::AlignHCenter);
        layout->addLayout(loading);
    }

    auto *rows = new QVBoxLayout;
    rows->setSpacing(0);
    for (qsizetype i = 0; i < state.items.size(); ++i) {
        rows->addWidget(buildRow(state.items.at(i), colors, m_card));
        // Dividers go only between rows: four rows get three dividers.
        if (i + 1 < state.items.size()) {
            auto *divider = new QFrame(m_card);
            divider->setObjectName(u"tool-check-divider"_s);
            divider->setFixedHeight(1);
            divider->setStyleSheet(u"background: %1;"_s.arg(colors.border.name()));
            rows->addWidget(divider);
        }
    }
    layout->addLayout(rows);

    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(m_card, 1000);
    centred->addStretch(1);
    // Relies on the constructor having given the page a QVBoxLayout.
    auto *pageLayout = static_cast<QVBoxLayout *>(page->layout());
    // The card's row goes above the trailing stretch; the previous row is empty by now.
    while (pageLayout->count() > 1) {
        QLayoutItem *old = pageLayout->takeAt(0);
        delete old;
    }
    pageLayout->insertLayout(0, centred);
    // The card is created after the page may already be shown, so it must be shown explicitly.
    m_card->show();
    // Puts back the position saved before the rebuild.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

} // namespace quorrel::main_window
