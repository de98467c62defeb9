/*
 * Shows the first-run tool check in a plain form: a title, a subtitle, a progress line and one row
 * per tool with its name and its localised state. The constructor starts the check through the
 * controller and detaches follow. follow awaits each progress record from the session and rebuilds
 * the rows for it. Once a record is marked done, it waits completionDelayMs and then asks the
 * controller to complete the check with git, passing the finished statuses. A lifetime token
 * guards the loop and a QPointer plus the timer's context guard the delayed call, so neither
 * touches the view after it is destroyed.
 */
#include "main_window/tool_check_interim_view.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quorrel::main_window {

namespace {

using core::setTextColor;

// Every status has a case. The empty string after the switch is reached only by a value outside
// the enum.
QString stateText(workspace::ToolCheckItemStatus status)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    switch (status) {
    case workspace::ToolCheckItemStatus::pending:
        return l10n.local_tool_check_status_pending();
    case workspace::ToolCheckItemStatus::checking:
        return l10n.local_tool_check_status_checking();
    case workspace::ToolCheckItemStatus::installed:
        return l10n.local_tool_check_status_installed();
    case workspace::ToolCheckItemStatus::updateAvailable:
        return l10n.local_tool_check_status_update_available();
    case workspace::ToolCheckItemStatus::missing:
        return l10n.local_tool_check_status_missing();
    case workspace::ToolCheckItemStatus::unavailable:
        return l10n.local_tool_status_not_available();
    }
    return {};
}

// Pending and unavailable fall through to the secondary text colour.
QColor stateColor(workspace::ToolCheckItemStatus status, const core::AppColorPalette &colors)
{
    switch (status) {
    case workspace::ToolCheckItemStatus::checking:
        return colors.primary;
    case workspace::ToolCheckItemStatus::installed:
        return colors.success;
    case workspace::ToolCheckItemStatus::updateAvailable:
    case workspace::ToolCheckItemStatus::missing:
        return colors.warning;
    case workspace::ToolCheckItemStatus::pending:
    case workspace::ToolCheckItemStatus::unavailable:
        break;
    }
    return colors.textSecondary;
}

bool isFinished(workspace::ToolCheckItemStatus status)
{
    // Depends on the enum's declared order: installed and any status declared after it count as
    // finished. A new status must be placed with that in mind.
    return status >= workspace::ToolCheckItemStatus::installed;
}

// Outside the coroutine: its literals are miscompiled inside one.
void logCheckEndedWithoutResult()
{
    core::KxLogger::warning(QStringLiteral(
        "The tool check ended without its result; the shell waits for the next check."));
}

} // namespace

ToolCheckInterimView::ToolCheckInterimView(MainScaffoldController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("workspace_tool_check"));
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    // The colours are read once, here and in showProgress. Nothing in this view reapplies them on
    // a theme change.
    const core::AppColorPalette &colors = core::AppColors::of(parent);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 32, 24, 24);
    auto *card = new QWidget(this);
    card->setMaximumWidth(560);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = new QLabel(l10n.local_tool_check_title(), card);
    title->setObjectName(QStringLiteral("tool-check-title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    setTextColor(title, colors.textPrimary);
    auto *subtitle = new QLabel(l10n.local_tool_check_subtitle(), card);
    subtitle->setWordWrap(true);
    setTextColor(subtitle, colors.textSecondary);
    m_progressText = new QLabel(card);
    m_progressText->setObjectName(QStringLiteral("tool-check-progress"));
    setTextColor(m_progressText, colors.textSecondary);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addWidget(m_progressText);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    layout->addLayout(m_rows);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // A stretch of 1000 against 1 on each side gives the card nearly all the width, up to its
    // 560-pixel maximum. The side stretches take the rest, so the card stays centred.
    row->addWidget(card, 1000);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    // An empty record shows the plain checking text until the first report arrives.
    showProgress(workspace::ToolCheckProgress{});

    // follow takes its session by value, so it gets a copy of the one kept in m_session.
    m_session = m_controller.startToolCheck();
    core::detach(follow(m_session));
}

// The check runs on by itself when the view goes; only the listening ends.
ToolCheckInterimView::~ToolCheckInterimView() = default;

// GCC 12 takes the record moved out of the stream's frame for uninitialised; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QCoro::Task<> ToolCheckInterimView::follow(workspace::ToolCheckSession session)
{
    const auto alive = m_lifetime.token();
    std::optional<workspace::ToolCheckProgress> last;
    while (true) {
        std::optional<workspace::ToolCheckProgress> record = co_await session.next();
        // Checked after every await, because the view may have been destroyed while the loop was
        // waiting.
        if (!alive)
            co_return;
        // An empty optional means the stream has ended.
        if (!record)
            break;
        showProgress(*record);
        last = std::move(record);
        if (last->done)
            break;
    }
    // If the stream ends without a done record, the view only logs it. The controller is not
    // called, and the view stays as it is.
    if (!last || !last->done) {
        logCheckEndedWithoutResult();
        co_return;
    }
    const QList<workspace::DeveloperToolStatus> tools = last->completedTools();
    // The timer takes this as its context and Qt drops the call if the view goes first. The
    // QPointer check inside is a second guard.
    QPointer<ToolCheckInterimView> self(this);
    // tools is captured by value, so the list outlives the coroutine frame, which ends right after
    // this.
    QTimer::singleShot(completionDelayMs, this, [self, tools] {
        if (self)
            core::detach(self->m_controller.completeToolCheckWithGit(tools));
    });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void ToolCheckInterimView::showProgress(const workspace::ToolCheckProgress &progress)
{
    // Set before the rebuild, so isDone follows the latest record.
    m_done = progress.done;
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const core::AppColorPalette &colors = core::AppColors::of(this);
    int finished = 0;
    for (const workspace::ToolCheckItem &item : progress.items)
        finished += isFinished(item.status) ? 1 : 0;
    // For example, with five items of which two are installed, the text is the progress string for
    // 2 of 5.
    m_progressText->setText(progress.items.isEmpty() ? l10n.local_tool_check_status_checking()
                                                     : l10n.local_tool_check_progress(
                                                           finished, int(progress.items.size())));
    // The rows are rebuilt in full for each record, in a fresh box, rather than updated in place.
    if (m_rowsBox)
        delete m_rowsBox;
    m_rowsBox = new QWidget(this);
    m_rowsBox->setObjectName(QStringLiteral("tool-check-rows"));
    auto *rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(6);
    for (const workspace::ToolCheckItem &item : progress.items) {
        auto *line = new QWidget(m_rowsBox);
        line->setObjectName(QStringLiteral("tool-check-row-") + item.executable);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        auto *name = new QLabel(item.name, line);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        setTextColor(name, colors.textPrimary);
        auto *state = new QLabel(stateText(item.status), line);
        state->setObjectName(QStringLiteral("tool-check-state"));
        setTextColor(state, stateColor(item.status, colors));
        row->addWidget(name, 1);
        // Only a tool that is being checked gets a spinner, placed between its name and its state.
        if (item.status == workspace::ToolCheckItemStatus::checking)
            row->addWidget(new core::ProgressSpinner(14, line));
        row->addWidget(state);
        rows->addWidget(line);
    }
    // Deleting the old box took it out of m_rows, so the layout holds one box at a time.
    m_rows->addWidget(m_rowsBox);
}

} // namespace quorrel::main_window
