/*
 * Shows the install queue: a dialog with a card per task, a details dialog for one task, a
 * downloads toolbar button with a count badge, and the queue badge on a setup tool card.
 * openInstallQueueDialog puts an InstallQueueCard in a ModalOverlay. Tapping a row writes that
 * task into a slot shared with the coroutine and dismisses the overlay; once the overlay has
 * closed, the coroutine opens InstallTaskDetailCard for the chosen task. The queue card rebuilds
 * every row from the queue on each change, deferred to the event loop. Each row and the details
 * card also follow their own task's changed signal. Cancelling waits for a confirmation and uses a
 * QPointer to check the card still exists before acting.
 */
#include "main_window/install/install_queue_views.h"

#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/dev_setup/tool_icons.h"
#include "main_window/install/docker_desktop_dialog.h"
#include "main_window/install/install_dialog_ids.h"
#include "main_window/install/install_progress_widgets.h"
#include "main_window/install/install_tool_dialog.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/local_client_messages.h"
#include "core/l10n/tool_status_facts.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/clamped_text.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/progress_spinner.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = install_ids;
using workspace::DeveloperToolInstallState;
using workspace::ToolInstallQueueService;
using workspace::ToolInstallTask;
using workspace::ToolInstallTaskPtr;
using workspace::ToolInstallTaskStatus;

// A running task gets one of three labels: uninstalling for an uninstall, starting when the tool's
// status facts describe a start action, and running otherwise.
QString installTaskStatusLabel(const core::AppLocalizations &l10n, const ToolInstallTask &task)
{
    switch (task.status()) {
    case ToolInstallTaskStatus::queued:
        return l10n.local_install_queue_status_queued();
    case ToolInstallTaskStatus::running:
        if (task.isUninstall())
            return l10n.local_install_queue_status_uninstalling();
        if (core::LocalClientMessages::toolIsStartAction(l10n, task.tool().toToolStatusFacts()))
            return l10n.local_install_queue_status_starting();
        return l10n.local_install_queue_status_running();
    case ToolInstallTaskStatus::success:
        return l10n.local_install_queue_status_success();
    case ToolInstallTaskStatus::failure:
        return l10n.local_install_queue_status_failure();
    case ToolInstallTaskStatus::cancelled:
        return l10n.local_install_queue_status_cancelled();
    }
    // Reached only for a status outside the enum, and gives empty text.
    return {};
}

QColor installTaskStatusColor(ToolInstallTaskStatus status, const core::AppColorPalette &colors)
{
    switch (status) {
    case ToolInstallTaskStatus::running:
        return colors.primary;
    case ToolInstallTaskStatus::success:
        return colors.success;
    case ToolInstallTaskStatus::failure:
        return colors.warning;
    case ToolInstallTaskStatus::queued:
    case ToolInstallTaskStatus::cancelled:
        // Queued and cancelled tasks share the secondary text colour.
        break;
    }
    return colors.textSecondary;
}

// Active tasks take precedence over failures. (0, false) gives no badge, (3, true) gives "3" in
// the normal colour, and (0, true) gives "!" as a warning. A count of 0 or below counts as no
// active tasks.
std::optional<DownloadsBadge> downloadsBadge(int activeCount, bool hasFailedTasks)
{
    if (activeCount <= 0 && !hasFailedTasks)
        return std::nullopt;
    if (activeCount >= 1)
        return DownloadsBadge{QString::number(activeCount), false};
    return DownloadsBadge{u"!"_s, true};
}

namespace {

// A queued or running task can still be cancelled; any other status counts as finished and can be
// removed instead.
bool isActive(const ToolInstallTask &task)
{
    return task.status() == ToolInstallTaskStatus::queued ||
           task.status() == ToolInstallTaskStatus::running;
}

InstallLogMark detailsLogMark(DeveloperToolInstallState state, const core::AppColorPalette &colors)
{
    switch (state) {
    case DeveloperToolInstallState::running:
        return {StatusMarkKind::threeDots, colors.primary};
    case DeveloperToolInstallState::success:
        return {StatusMarkKind::checkCircle, colors.success};
    case DeveloperToolInstallState::failure:
        return {StatusMarkKind::errorMark, colors.warning};
    case DeveloperToolInstallState::cancelled:
        break;
    }
    // Cancelled, and any value the switch does not name, get a cross in the secondary text colour.
    return {StatusMarkKind::crossCircle, colors.textSecondary};
}

AssetOrIcon *makeToolIcon(const workspace::DeveloperToolStatus &tool, int iconSize, int boxSize,
                          QWidget *parent)
{
    // The icon is drawn at iconSize inside a fixed square of boxSize. The queue rows use 20 in 26
    // and the details header uses 26 in 32.
    auto *icon = new AssetOrIcon(toolAssetPath(tool), toolIcon(tool), iconSize,
                                 core::AppColors::of(parent).textPrimary, parent);
    icon->setObjectName(u"tool-icon"_s);
    icon->setFixedSize(boxSize, boxSize);
    return icon;
}

QToolButton *makeIconButton(const QString &objectName, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    // The button shows only an icon, so the tooltip also serves as its accessible name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QIcon markIcon(StatusMarkKind kind, const QColor &color, int size)
{
    // The pixmap has twice the pixels with a device pixel ratio of 2, so its logical size stays
    // size by size while the mark stays sharp on high-density screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Paints in logical coordinates; the pixel ratio set above scales the drawing up to fill the
    // pixmap.
    paintStatusMark(painter, QRectF(0, 0, size, size), kind, color);
    painter.end();
    return QIcon(pixmap);
}

// One task of the queue dialog: a framed card that takes taps as a whole and follows its task.
class InstallQueueTaskRow final : public QFrame
{
public:
    // A cancel button is built only when onCancel is set, and a remove button only when onRemove
    // is set. rebuild always passes exactly one of them.
    InstallQueueTaskRow(ToolInstallTaskPtr task, std::function<void()> onCancel,
                        std::function<void()> onRemove, std::function<void()> onTap,
                        QWidget *parent)
        : QFrame(parent)
        , m_task(std::move(task))
        , m_onTap(std::move(onTap))
    {
        // Names the row after the queue row id and the tool's executable, so a given task's row
        // can be found by name.
        setObjectName(QString(ids::queueRow) + u':' + m_task->tool().executable);
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 10, 10);
        column->setSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        m_icon = makeToolIcon(m_task->tool(), 20, 26, this);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        m_name = new core::ClampedText(1, this);
        m_name->setObjectName(u"name"_s);
        m_name->setText(m_task->name());
        m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(m_name, 1, Qt::AlignVCenter);
        m_pill = new StatusPill(this);
        m_pill->setObjectName(ids::detailsStatus);
        row->addWidget(m_pill, 0, Qt::AlignVCenter);
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        if (onCancel) {
            m_cancel = makeIconButton(ids::rowCancel, l10n.platform_action_cancel(), this);
            connect(m_cancel, &QToolButton::clicked, this, std::move(onCancel));
            row->addWidget(m_cancel, 0, Qt::AlignVCenter);
        }
        if (onRemove) {
            m_remove = makeIconButton(ids::rowRemove, l10n.local_install_queue_remove(), this);
            connect(m_remove, &QToolButton::clicked, this, std::move(onRemove));
            row->addWidget(m_remove, 0, Qt::AlignVCenter);
        }
        column->addLayout(row);
        m_bar = new LinearProgressBar(4, this);
        m_bar->setObjectName(u"progress"_s);
        column->addWidget(m_bar);
        m_message = new core::ClampedText(2, this);
        m_message->setObjectName(u"message"_s);
        QFont small = m_message->font();
        small.setPixelSize(12);
        m_message->setFont(small);
        column->addWidget(m_message);
        // Connected with the row as context, so the connection ends when rebuild replaces the row.
        connect(m_task.get(), &ToolInstallTask::changed, this, [this] { refresh(); });
        refresh();
    }

    const ToolInstallTaskPtr &task() const { return m_task; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        // Counts as a tap only when the left button is released inside the card, so pressing and
        // dragging off the card does not choose the task.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onTap) {
            // A copy: the tap may end the dialog that holds this row.
            const std::function<void()> tap = m_onTap;
            tap();
        }
    }

    void changeEvent(QEvent *event) override
    {
        QFrame::changeEvent(event);
        if (core::isThemeChange(event))
            refresh();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainterPath box;
        // Insets the path by half a pixel, so the one-pixel border falls on whole pixels at every
        // edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(box, colors.surface);
        painter.setPen(QPen(colors.border, 1));
        painter.drawPath(box);
    }

private:
    // Runs on every change of the task and on every theme change, and sets the name, pill, bar,
    // message, button icons and accessible name all from the task's current state.
    void refresh()
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        m_name->setColor(colors.textPrimary);
        m_icon->setColor(colors.textPrimary);
        m_pill->setStatus(installTaskStatusLabel(l10n, *m_task),
                          installTaskStatusColor(m_task->status(), colors));
        // No fraction is ever set on this bar, so while it is visible it paints the sliding
        // segment.
        m_bar->setVisible(m_task->status() == ToolInstallTaskStatus::running);
        const std::optional<QString> message = m_task->lastMessage();
        // The second line is hidden while the task has no message, so a row without one takes no
        // space for it.
        m_message->setVisible(message.has_value());
        m_message->setText(message.value_or(QString()));
        m_message->setColor(colors.textSecondary);
        // Icons are rebuilt on each refresh, so they follow the theme's colours.
        if (m_cancel)
            m_cancel->setIcon(markIcon(StatusMarkKind::stop, colors.danger, 18));
        if (m_remove)
            m_remove->setIcon(core::appIcon(core::AppIcon::close, colors.textSecondary, 18));
        setAccessibleName(m_task->name() + u", "_s + m_pill->text());
    }

    ToolInstallTaskPtr m_task;
    std::function<void()> m_onTap;
    AssetOrIcon *m_icon;
    core::ClampedText *m_name;
    StatusPill *m_pill;
    QToolButton *m_cancel = nullptr;
    QToolButton *m_remove = nullptr;
    LinearProgressBar *m_bar;
    core::ClampedText *m_message;
};

// A scroll area as tall as its content up to a limit.
class CappedScrollArea final : public QScrollArea
{
public:
    CappedScrollArea(int maximumHeight, QWidget *parent)
        : QScrollArea(parent)
        , m_maximumHeight(maximumHeight)
    {}
    // Sizes to the content plus the frame, up to the cap. Content 500 high with a cap of 380 gives
    // 380.
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return {inner.width(), std::min(m_maximumHeight, inner.height() + 2 * frameWidth())};
    }
    // Can shrink to at most 80 pixels, or to the whole hint when that is smaller.
    QSize minimumSizeHint() const override { return {0, std::min(80, sizeHint().height())}; }

private:
    int m_maximumHeight;
};

class InstallQueueCard final : public core::ModalCard
{
public:
    // chosen is shared with openInstallQueueDialog, which reads it after the overlay has closed.
    InstallQueueCard(QWidget *context, ToolInstallQueueService &queue,
                     std::shared_ptr<ToolInstallTaskPtr> chosen, core::ModalOverlay *overlay)
        : core::ModalCard(ids::queueDialog,
                          core::AppLocalizations::current().local_install_queue_title(), overlay)
        , m_context(context)
        , m_queue(queue)
        , m_chosen(std::move(chosen))
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        m_headerIcon = new QLabel(this);
        m_headerIcon->setObjectName(u"header-icon"_s);
        headerLayout()->insertWidget(0, m_headerIcon, 0, Qt::AlignVCenter);
        headerLayout()->setSpacing(10);

        // The list grows with its rows up to 380 pixels and scrolls beyond that.
        m_list = new CappedScrollArea(380, this);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setWidgetResizable(true);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->viewport()->setAutoFillBackground(false);
        cardLayout()->addWidget(m_list, 1);

        m_empty = new QLabel(l10n.local_install_queue_empty(), this);
        m_empty->setObjectName(ids::queueEmpty);
        m_empty->setWordWrap(true);
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setMinimumHeight(72);
        cardLayout()->addWidget(m_empty);

        auto *clearRow = new QHBoxLayout;
        clearRow->addStretch(1);
        m_clear = new QPushButton(l10n.local_install_queue_clear_finished(), this);
        m_clear->setObjectName(ids::queueClearFinished);
        m_clear->setProperty("variant", u"text"_s);
        m_clear->setAccessibleName(m_clear->text());
        // Only asks the queue; the queue's changed signal then rebuilds the list without the
        // finished rows.
        connect(m_clear, &QPushButton::clicked, this, [this] { m_queue.clearFinished(); });
        clearRow->addWidget(m_clear);
        cardLayout()->addLayout(clearRow);

        // Every change to the queue schedules a rebuild instead of rebuilding at once.
        connect(&m_queue, &ToolInstallQueueService::changed, this, [this] { scheduleRebuild(); });
        // Built once right away, so the card has its rows when it is first shown.
        rebuild();
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_headerIcon->setPixmap(
            core::appIconPixmap(core::AppIcon::download, colors.primary, 22, devicePixelRatioF()));
        // The empty state is styled as a muted rounded box, so the card still has some body when
        // the queue is empty.
        m_empty->setStyleSheet(
            u"QLabel { color: %1; background-color: %2; border-radius: 8px; padding: 16px; }"_s.arg(
                colors.textSecondary.name(), colors.surfaceMuted.name()));
        m_clear->setIcon(core::appIcon(core::AppIcon::filterList, colors.primary, 18));
    }

private:
    // From the event loop: the change may come from a button of a row that the rebuild removes.
    void scheduleRebuild()
    {
        // Several queue changes before the event loop runs again give a single rebuild.
        if (m_rebuildPending)
            return;
        m_rebuildPending = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildPending = false;
            rebuild();
        });
    }

    // Builds a new content widget with a row for each task in queue order. QScrollArea::setWidget
    // deletes the previous content, and with it the old rows.
    void rebuild()
    {
        const QList<ToolInstallTaskPtr> tasks = m_queue.tasks();
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        bool anyFinished = false;
        for (const ToolInstallTaskPtr &task : tasks) {
            std::function<void()> onCancel;
            std::function<void()> onRemove;
            // An active task's row gets a cancel button; any other row gets a remove button and
            // marks that there is something for the clear button to remove.
            if (isActive(*task)) {
                // The lambda holds the task's shared pointer, and detach runs the confirmation
                // coroutine without anyone awaiting it.
                onCancel = [this, task] { core::detach(cancel(task)); };
            } else {
                anyFinished = true;
                onRemove = [this, task] { m_queue.remove(task); };
            }
            column->addWidget(new InstallQueueTaskRow(
                task, std::move(onCancel), std::move(onRemove), [this, task] { choose(task); },
                content));
        }
        column->addStretch(1);
        m_list->setWidget(content);
        // setWidget fills the content with the window colour; the card's surface shows instead.
        content->setAutoFillBackground(false);
        // Exactly one of the list and the empty-state label is visible.
        m_list->setVisible(!tasks.isEmpty());
        m_empty->setVisible(tasks.isEmpty());
        // Clear finished is offered only when at least one row is finished.
        m_clear->setVisible(anyFinished);
        // The card's size hint changes with its rows, so its layout is told to ask again.
        updateGeometry();
    }

    QCoro::Task<> cancel(ToolInstallTaskPtr task)
    {
        // The card may be destroyed while the confirmation is open, so only the pointer is checked
        // after the await. The context and the name are copied out before it.
        QPointer<InstallQueueCard> self(this);
        QWidget *context = m_context;
        const QString name = task->name();
        const bool confirmed = co_await confirmInstallCancel(context, name);
        if (confirmed && self)
            self->m_queue.cancel(task);
    }

    void choose(const ToolInstallTaskPtr &task)
    {
        *m_chosen = task;
        dismissOverlay();
    }

    // Guarded, so a context destroyed while the card is open reads as null rather than dangling.
    QPointer<QWidget> m_context;
    ToolInstallQueueService &m_queue;
    std::shared_ptr<ToolInstallTaskPtr> m_chosen;
    bool m_rebuildPending = false;
    QLabel *m_headerIcon;
    CappedScrollArea *m_list;
    QLabel *m_empty;
    QPushButton *m_clear;
};

class InstallTaskDetailCard final : public core::ModalCard
{
public:
    InstallTaskDetailCard(QWidget *context, ToolInstallQueueService &queue, ToolInstallTaskPtr task,
                          InstallQueueViewServices services, core::ModalOverlay *overlay)
        : core::ModalCard(ids::detailsDialog, QString(), overlay)
        , m_context(context)
        , m_queue(queue)
        , m_task(std::move(task))
        , m_services(std::move(services))
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // The plain title and the close button are hidden; the header shows the tool icon, the
        // task name and the status pill instead.
        closeButton()->hide();
        titleLabel()->hide();
        m_icon = makeToolIcon(m_task->tool(), 26, 32, this);
        m_name = new core::ClampedText(1, this);
        m_name->setObjectName(u"name"_s);
        m_name->setText(m_task->name());
        QFont nameFont = m_name->font();
        nameFont.setPixelSize(20);
        nameFont.setWeight(QFont::Bold);
        m_name->setFont(nameFont);
        m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_pill = new StatusPill(this);
        m_pill->setObjectName(ids::detailsStatus);
        headerLayout()->setSpacing(12);
        headerLayout()->insertWidget(0, m_icon, 0, Qt::AlignVCenter);
        headerLayout()->insertWidget(1, m_name, 1, Qt::AlignVCenter);
        headerLayout()->insertWidget(2, m_pill, 0, Qt::AlignVCenter);

        // No real height cap: the details scroll only when the card's layout gives them less room
        // than they need.
        auto *scroll = new CappedScrollArea(QWIDGETSIZE_MAX, this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *content = new QWidget(scroll);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);

        m_bar = new LinearProgressBar(5, content);
        m_bar->setObjectName(u"progress"_s);
        column->addWidget(m_bar);
        m_message = new QLabel(content);
        m_message->setObjectName(ids::installMessage);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        column->addWidget(m_message);
        // The banner's open action comes from the services passed in by the caller.
        m_banner = buildDockerDesktopWaitingBanner(m_services.openDockerDesktop, content);
        column->addWidget(m_banner);

        m_help = new QFrame(content);
        m_help->setObjectName(ids::detailsHelp);
        auto *helpColumn = new QVBoxLayout(m_help);
        helpColumn->setContentsMargins(14, 12, 14, 12);
        helpColumn->setSpacing(10);
        m_helpText = new QLabel(l10n.local_install_help_hint(), m_help);
        m_helpText->setObjectName(u"hint"_s);
        m_helpText->setWordWrap(true);
        helpColumn->addWidget(m_helpText);
        m_reveal =
            new core::IconTextButton(core::AppIcon::folder, l10n.local_install_help_reveal_file(),
                                     core::IconTextButton::Variant::outlined, m_help);
        m_reveal->setObjectName(ids::detailsRevealFile);
        connect(m_reveal, &QPushButton::clicked, this, [this] {
            // The path is read again at click time, and nothing happens if the task has no debug
            // report.
            if (const std::optional<QString> path = m_task->debugReportPath())
                core::detach(revealDebugFile(*path));
        });
        helpColumn->addWidget(m_reveal, 0, Qt::AlignLeft);
        column->addWidget(m_help);

        m_logToggle = new QPushButton(content);
        m_logToggle->setObjectName(ids::logToggle);
        connect(m_logToggle, &QPushButton::clicked, this, [this] {
            // Flips the state that is currently shown. On a failed task logExpanded stays true
            // whatever m_logShown holds, so the log stays open there.
            m_logShown = !logExpanded();
            refresh();
        });
        column->addWidget(m_logToggle, 0, Qt::AlignLeft);
        // detailsLogMark picks each log line's mark and colour from its state.
        m_log = new InstallLogView(detailsLogMark, content);
        column->addWidget(m_log);
        column->addStretch(1);
        scroll->setWidget(content);
        content->setAutoFillBackground(false);
        cardLayout()->addWidget(scroll, 1);

        // The answer row's cancel button asks to cancel the task; the confirm button, labelled
        // Close, only dismisses the card.
        const AnswerRow answers =
            addAnswerRow(ids::detailsCancel, l10n.platform_action_close(), ids::detailsClose);
        m_cancel = answers.cancel;
        connect(m_cancel, &QPushButton::clicked, this, [this] { core::detach(handleCancel()); });
        connect(answers.confirm, &QPushButton::clicked, this, [this] { dismissOverlay(); });

        // The task, not the queue: it stays shown after it has left the queue.
        connect(m_task.get(), &ToolInstallTask::changed, this, [this] { refresh(); });
        refresh();
        // refresh sets the texts and visibility, and applyColors then sets the colours.
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_icon->setColor(colors.textPrimary);
        m_name->setColor(colors.textPrimary);
        setLabelColor(m_message, colors.textSecondary);
        QColor tint = colors.warning;
        // The help box is the warning colour at 12 % alpha, written with HexArgb so the alpha
        // reaches the style sheet.
        tint.setAlphaF(0.12);
        m_help->setStyleSheet(u"QFrame#%1 { background-color: %2; border-radius: 8px; }"_s.arg(
            QString(ids::detailsHelp), tint.name(QColor::HexArgb)));
        setLabelColor(m_helpText, colors.textPrimary);
        m_logToggle->setIcon(core::appIcon(core::AppIcon::chevron, colors.textSecondary, 16));
        m_cancel->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(colors.danger.name()));
        // Sets the pill again, since its colour comes from the palette and must change with the
        // theme.
        m_pill->setStatus(installTaskStatusLabel(core::AppLocalizations::current(), *m_task),
                          installTaskStatusColor(m_task->status(), colors));
        // The log delegate reads its colours when it paints, so repainting the viewport is enough
        // to recolour the rows.
        m_log->viewport()->update();
    }

private:
    bool logExpanded() const
    {
        // A failed task always shows its log; otherwise the user's toggle decides.
        return m_logShown || m_task->status() == ToolInstallTaskStatus::failure;
    }

    void refresh()
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const core::AppColorPalette &colors = core::AppColors::of(this);
        const ToolInstallTaskStatus status = m_task->status();
        const bool running = status == ToolInstallTaskStatus::running;
        m_pill->setStatus(installTaskStatusLabel(l10n, *m_task),
                          installTaskStatusColor(status, colors));
        m_bar->setVisible(running);
        // Until the task has a message, the text shows that the install is being prepared.
        m_message->setText(m_task->lastMessage().value_or(l10n.local_install_preparing()));
        // The Docker Desktop banner shows only while the task is running and waiting on the Docker
        // Desktop confirmation action.
        m_banner->setVisible(running &&
                             m_task->userActionId() == workspace::dockerDesktopConfirmActionId);
        m_help->setVisible(status == ToolInstallTaskStatus::failure);
        m_reveal->setVisible(m_task->debugReportPath().has_value());
        const QList<workspace::ToolInstallLogEntry> &log = m_task->log();
        const bool expanded = logExpanded();
        m_logToggle->setVisible(!log.isEmpty());
        const QString toggle =
            expanded ? l10n.local_install_log_hide() : l10n.local_install_log_show(int(log.size()));
        // Sets the text only when it changed, so refreshes with the same state leave the button
        // alone.
        if (m_logToggle->text() != toggle) {
            m_logToggle->setText(toggle);
            m_logToggle->setAccessibleName(toggle);
        }
        if (expanded) {
            // Only the entries that are new since the last change get a row.
            for (qsizetype i = m_log->lines().count(); i < log.size(); ++i)
                m_log->append({log.at(i).message, log.at(i).state});
        }
        m_log->setVisible(expanded && !log.isEmpty());
        // Cancel is offered only while the task is queued or running.
        m_cancel->setVisible(isActive(*m_task));
    }

    QCoro::Task<> handleCancel()
    {
        // Same pattern as the queue card: the context and the name are copied before the await,
        // and the task is reached through the checked pointer after it.
        QPointer<InstallTaskDetailCard> self(this);
        QWidget *context = m_context;
        const QString name = m_task->name();
        const bool confirmed = co_await confirmInstallCancel(context, name);
        if (confirmed && self)
            self->m_queue.cancel(self->m_task);
    }

    QCoro::Task<> revealDebugFile(QString path)
    {
        QPointer<InstallTaskDetailCard> self(this);
        // The service functions are copied before the await, so they stay usable even if the card
        // is destroyed in between.
        const std::function<QCoro::Task<bool>(QString)> reveal = m_services.revealInFileManager;
        const std::function<void(QString)> showSnackBar = m_services.showSnackBar;
        bool shown = false;
        if (reveal)
            shown = co_await reveal(path);
        // Ends quietly when the file was shown or the card is gone. Otherwise, including when no
        // reveal function was given, a snackbar reports the failure if one was provided.
        if (shown || !self)
            co_return;
        const QString message =
            core::AppLocalizations::current().local_install_help_reveal_failed();
        if (showSnackBar)
            showSnackBar(message);
    }

    QPointer<QWidget> m_context;
    ToolInstallQueueService &m_queue;
    ToolInstallTaskPtr m_task;
    InstallQueueViewServices m_services;
    bool m_logShown = false;
    AssetOrIcon *m_icon;
    core::ClampedText *m_name;
    StatusPill *m_pill;
    LinearProgressBar *m_bar;
    QLabel *m_message;
    QWidget *m_banner;
    QFrame *m_help;
    QLabel *m_helpText;
    core::IconTextButton *m_reveal;
    QPushButton *m_logToggle;
    InstallLogView *m_log;
    QPushButton *m_cancel;
};

// Width of the queue dialog's overlay; the details dialog below is wider.
constexpr int kQueueWidth = 540;
constexpr int kDetailsWidth = 620;

} // namespace

QCoro::Task<> openInstallQueueDialog(QWidget *context, ToolInstallQueueService &queue,
                                     InstallQueueViewServices services)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    auto chosen = std::make_shared<ToolInstallTaskPtr>();
    // Guarded, so the code after the await sees null if the overlay has been destroyed.
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kQueueWidth);
    overlay->setContent(new InstallQueueCard(caller, queue, chosen, overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    // Ends when the dialog closed without a tap on a row, or when the caller has gone away
    // meanwhile.
    if (!*chosen || !caller)
        co_return;
    const ToolInstallTaskPtr task = *chosen;
    // The details open only after the queue overlay has closed, so only one of these overlays is
    // open at a time.
    co_await openInstallTaskDetails(caller, queue, task, std::move(services));
}

QCoro::Task<> openInstallTaskDetails(QWidget *context, ToolInstallQueueService &queue,
                                     ToolInstallTaskPtr task, InstallQueueViewServices services)
{
    QPointer<QWidget> caller(context);
    // Nothing opens for a null task or a context that is already gone.
    if (!caller || !task)
        co_return;
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kDetailsWidth);
    overlay->setContent(
        new InstallTaskDetailCard(caller, queue, std::move(task), std::move(services), overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
}

// ---------------------------------------------------------------------------------------------

DownloadsToolbarButton::DownloadsToolbarButton(QString tooltip, QWidget *parent)
    : QToolButton(parent)
    , m_tooltip(std::move(tooltip))
{
    setObjectName(ids::downloadsButton);
    setToolTip(m_tooltip);
    setAccessibleName(m_tooltip);
    // The button is larger than its 20-pixel icon, leaving room for the frame and the badge at the
    // top right.
    setFixedSize(40, 36);
    setIconSize(QSize(20, 20));
    setCursor(Qt::PointingHandCursor);
    applyColors();
}

DownloadsToolbarButton::~DownloadsToolbarButton() = default;

void DownloadsToolbarButton::setQueueState(int activeCount, bool hasFailedTasks)
{
    const std::optional<DownloadsBadge> badge = downloadsBadge(activeCount, hasFailedTasks);
    // Comparing the optional badges skips the repaint when the count and the kind are unchanged,
    // for example on two changes in a row that both leave 2 tasks active.
    if (badge == m_badge)
        return;
    m_badge = badge;
    // Screen readers get the badge's text, or an empty description when there is no badge.
    setAccessibleDescription(m_badge ? m_badge->text : QString());
    update();
}

QColor DownloadsToolbarButton::badgeColor() const
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // Warning colour only for the failure badge; a count badge and the no-badge case use primary.
    return m_badge && m_badge->warning ? colors.warning : colors.primary;
}

void DownloadsToolbarButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // Recolours the icon on theme changes and when the button gets a new parent, since the palette
    // is looked up through the widget.
    if (core::isThemeChange(event) || event->type() == QEvent::ParentChange)
        applyColors();
}

void DownloadsToolbarButton::applyColors()
{
    setIcon(core::appIcon(core::AppIcon::download, core::AppColors::of(this).textSecondary, 20));
}

void DownloadsToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // The frame is inset 4 pixels at the top and right, which leaves the top-right corner for the
    // badge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 4.5, -4.5, -0.5);
    QPainterPath box;
    box.addRoundedRect(frame, 8, 8);
    // The frame is filled only while the mouse is over the button or it is pressed.
    if (underMouse() || isDown())
        painter.fillPath(box, colors.surfaceMuted);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(box);
    const QSize size = iconSize();
    // Centres the icon in the inset frame rather than in the whole widget.
    const QPointF topLeft(frame.center().x() - size.width() / 2.0,
                          frame.center().y() - size.height() / 2.0);
    painter.drawPixmap(topLeft, icon().pixmap(size, devicePixelRatioF()));
    if (!m_badge)
        return;
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const qreal height = 16;
    // The badge is at least 16 wide, a circle, and otherwise the text's advance plus 8. Text 12
    // pixels wide gives 20.
    const qreal width = std::max(height, qreal(metrics.horizontalAdvance(m_badge->text)) + 8);
    // right() + 1 is the widget's width, so the badge's right edge sits on the widget's right
    // edge.
    const QRectF pill(rect().right() + 1 - width, 0, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColor());
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, m_badge->text);
}

// ---------------------------------------------------------------------------------------------

namespace {

QString queueStatusText(const workspace::DeveloperToolStatus &tool, ToolInstallTaskStatus status)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    // Any status but running reads as queued here.
    if (status != ToolInstallTaskStatus::running)
        return l10n.local_install_queue_status_queued();
    if (core::LocalClientMessages::toolIsStartAction(l10n, tool.toToolStatusFacts()))
        return l10n.local_install_queue_status_starting();
    return l10n.local_install_queue_status_running();
}

} // namespace

// The status is taken once at construction; the label, the spinner colour and the text are not
// updated afterwards.
SetupQueueStatusBadge::SetupQueueStatusBadge(const workspace::DeveloperToolStatus &tool,
                                             ToolInstallTaskStatus status, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
{
    setObjectName(dev_setup_ids::toolQueue(tool.executable));
    // Matches the height of the tool card's strip, where this badge is placed.
    setFixedHeight(SetupToolCard::stripHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_spinner = new core::ProgressSpinner(14, this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_label = new QLabel(queueStatusText(tool, status), this);
    m_label->setObjectName(u"text"_s);
    QFont font = m_label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleName(m_label->text());
    applyColors();
}

SetupQueueStatusBadge::~SetupQueueStatusBadge() = default;

QString SetupQueueStatusBadge::text() const
{
    return m_label->text();
}

void SetupQueueStatusBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (core::isThemeChange(event))
        applyColors();
}

void SetupQueueStatusBadge::applyColors()
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    // The spinner is drawn in primary while the task runs and in secondary text colour while it
    // waits.
    m_spinner->setColor(m_status == ToolInstallTaskStatus::running ? colors.primary
                                                                   : colors.textSecondary);
    setLabelColor(m_label, colors.textPrimary);
}

void SetupQueueStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Painted as a rounded soft-primary box behind the spinner and the label.
    painter.setBrush(core::AppColors::of(this).primarySoft);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

SetupQueueStripFactory setupQueueStatusBadgeFactory()
{
    return [](const ToolCardModel &card, QWidget *parent) -> QWidget * {
        // A card without a task status in its strip is shown as queued.
        const ToolInstallTaskStatus status =
            card.strip.taskStatus.value_or(ToolInstallTaskStatus::queued);
        return new SetupQueueStatusBadge(card.status, status, parent);
    };
}

} // namespace quorrel::main_window
