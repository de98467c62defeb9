/*
 * Runs the modal progress dialog for one install session. A coroutine pulls progress records from
 * a ToolInstallSession and passes each one to the pure reducer reduceInstallToolDialog, or to
 * endInstallToolDialog once the records run out. The card stores the reduced state and rebuilds
 * its widgets from it in refresh. It then carries out the returned effects (open or close the
 * Docker confirmation, close with success) one frame later, each rechecked through a QPointer and
 * m_done. Cancelling goes through a second modal that must be confirmed first, and the caller's
 * coroutine reads the outcome through a shared bool that the card writes.
 */
#include "main_window/install/install_tool_dialog.h"

#include "main_window/install/docker_desktop_dialog.h"
#include "main_window/install/install_dialog_ids.h"
#include "main_window/install/install_progress_widgets.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = install_ids;
using workspace::DeveloperToolInstallState;
using workspace::ToolInstallProgress;

// Folds one record into the state. Every record is kept for the log, steps are replaced only by a
// non-empty list, and finished covers success, failure and cancelled. Example: records "running,
// asks for confirmation", then "running", then "success" give the effects open, then close, then
// closeWithSuccess.
InstallToolDialogTransition reduceInstallToolDialog(InstallToolDialogState state,
                                                    const ToolInstallProgress &record)
{
    InstallToolDialogEffects effects;
    const bool success = record.state == DeveloperToolInstallState::success;
    state.records.append(record);
    if (!record.steps.isEmpty())
        state.steps = record.steps;
    state.succeeded = success;
    state.finished = success || record.state == DeveloperToolInstallState::failure ||
                     record.state == DeveloperToolInstallState::cancelled;
    // awaitingDocker follows only the latest record, so the banner goes as soon as a record stops
    // asking.
    state.awaitingDocker = record.needsDockerDesktopConfirmation();
    // Checked before the open below. A record that still asks leaves an open dialog alone, and
    // dockerDialogClosed makes this close happen at most once.
    if (state.dockerDialogShown && !state.awaitingDocker && !state.dockerDialogClosed) {
        state.dockerDialogClosed = true;
        effects.closeDockerDialog = true;
    }
    // dockerDialogShown is never reset, so a later request for confirmation after the first dialog
    // closed opens nothing new.
    if (record.needsDockerDesktopConfirmation() && !state.dockerDialogShown) {
        state.dockerDialogShown = true;
        effects.openDockerDialog = true;
    }
    // Set on every success record; a repeated success is absorbed by the m_done checks in
    // runEffects and finish.
    effects.closeWithSuccess = success;
    return {std::move(state), effects};
}

// Called when the session yields no more records. A state that already finished comes back
// untouched with no effects. Otherwise it is forced to a failed finish, the banner's flag is
// cleared and a still-open Docker dialog is closed, so the Close button becomes usable.
InstallToolDialogTransition endInstallToolDialog(InstallToolDialogState state)
{
    InstallToolDialogEffects effects;
    if (state.finished)
        return {std::move(state), effects};
    effects.endedWithoutFinalRecord = true;
    state.finished = true;
    state.succeeded = false;
    state.awaitingDocker = false;
    if (state.dockerDialogShown && !state.dockerDialogClosed) {
        state.dockerDialogClosed = true;
        effects.closeDockerDialog = true;
    }
    return {std::move(state), effects};
}

namespace {

constexpr int kDialogWidth = 620;
constexpr int kConfirmWidth = 440;
// The log's failure mark keeps one light red in both themes, apart from the warning colour.
const QColor kLogFailureRed = QColor::fromRgba(0xFFFF7F8B);

// Maps a record's state to its log mark. Cancelled leaves the switch and gets the grey crossed
// circle, as does any value the switch does not name.
InstallLogMark installDialogLogMark(DeveloperToolInstallState state,
                                    const core::AppColorPalette &colors)
{
    switch (state) {
    case DeveloperToolInstallState::running:
        return {StatusMarkKind::threeDots, colors.primary};
    case DeveloperToolInstallState::success:
        return {StatusMarkKind::checkCircle, colors.success};
    case DeveloperToolInstallState::failure:
        return {StatusMarkKind::errorMark, kLogFailureRed};
    case DeveloperToolInstallState::cancelled:
        break;
    }
    return {StatusMarkKind::crossCircle, colors.textSecondary};
}

// A scroll area as tall as its content, so the overlay's height limit is what makes it scroll.
class FittingScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // Reports the content's preferred width. When the content wraps, the height is the one it
    // needs at the area's current inner width, and both frame widths are added back. Without a
    // widget the size is empty.
    QSize sizeHint() const override
    {
        if (!widget())
            return {};
        const QSize inner = widget()->sizeHint();
        // Wrapped texts need the height of the width they are shown at.
        const int height = widget()->hasHeightForWidth() && width() > 0
                               ? widget()->heightForWidth(width() - 2 * frameWidth())
                               : inner.height();
        return {inner.width(), height + 2 * frameWidth()};
    }
    // Zero lets the overlay squeeze the area below its content height, which is where scrolling
    // starts.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // The card grows with its content (a banner shown, a wrapped text that took more lines).
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // QScrollArea filters its widget's events. A layout request there means the content's hint
        // changed, and updateGeometry makes the card's layout ask sizeHint again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

class InstallToolDialogCard final : public core::ModalCard
{
public:
    // Builds one column: message, waiting banner, steps with their header, loading dots, log
    // toggle and log. Everything except the message and dots starts hidden until refresh decides.
    // The result reference is written only by finish.
    InstallToolDialogCard(const QString &title, workspace::ToolInstallSession session,
                          std::function<void()> openDockerDesktop, core::ModalOverlay *overlay,
                          bool &result)
        : core::ModalCard(ids::installDialog, title, overlay)
        , m_title(title)
        , m_session(std::move(session))
        , m_openDockerDesktop(std::move(openDockerDesktop))
        , m_result(result)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // Answered by its own buttons only.
        closeButton()->hide();
        auto *scroll = new FittingScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(scroll);
        content->setObjectName(u"install-content"_s);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);

        m_message = new QLabel(l10n.local_install_preparing(), content);
        m_message->setObjectName(ids::installMessage);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        column->addWidget(m_message);

        // The banner's button calls the same callback the confirmation dialog gets; it is shown
        // only while awaitingDocker holds and the dialog has not finished.
        m_banner = buildDockerDesktopWaitingBanner(m_openDockerDesktop, content);
        m_banner->hide();
        column->addWidget(m_banner);

        m_steps = new QWidget(content);
        m_steps->setObjectName(ids::installSteps);
        m_stepsLayout = new QVBoxLayout(m_steps);
        m_stepsLayout->setContentsMargins(0, 0, 0, 0);
        m_stepsLayout->setSpacing(0);
        // The header stays the first item of m_stepsLayout; showSteps adds the step rows after it
        // and the spacing.
        m_header = new InstallProgressHeader(m_steps);
        m_stepsLayout->addWidget(m_header);
        m_stepsLayout->addSpacing(8);
        m_steps->hide();
        column->addWidget(m_steps);

        m_loading = new StaggeredDots(48, content);
        m_loading->setObjectName(ids::installLoading);
        column->addWidget(m_loading, 0, Qt::AlignHCenter);

        m_logToggle = new QPushButton(content);
        m_logToggle->setObjectName(ids::logToggle);
        m_logToggle->hide();
        connect(m_logToggle, &QPushButton::clicked, this, [this] { toggleLog(); });
        column->addWidget(m_logToggle, 0, Qt::AlignLeft);

        m_log = new InstallLogView(installDialogLogMark, content);
        m_log->hide();
        column->addWidget(m_log);
        // The stretch keeps the widgets at the top when the area is taller than they are.
        column->addStretch(1);
        scroll->setWidget(content);
        // setWidget fills the content with the window colour; the card's surface shows instead.
        content->setAutoFillBackground(false);
        cardLayout()->addWidget(scroll, 1);

        // The confirm button of the row is the Close button. It starts with the running label, and
        // refresh keeps it disabled until the state is finished.
        const AnswerRow answers =
            addAnswerRow(ids::installCancel, l10n.local_action_running(), ids::installClose);
        m_cancel = answers.cancel;
        m_cancel->setVisible(m_session.canCancel());
        // The confirmation runs as its own detached coroutine, so the click handler returns while
        // the second modal is open.
        connect(m_cancel, &QPushButton::clicked, this, [this] { core::detach(confirmCancel()); });
        m_close = answers.confirm;
        // Ignored until finished. It then reports the state's success, which is false after a
        // failure, a cancel or a missing final record.
        connect(m_close, &QPushButton::clicked, this, [this] {
            if (m_state.finished)
                finish(m_state.succeeded);
        });
        // Read once here. refresh shows Cancel only when the session could cancel at construction
        // and the state is not finished.
        m_hasCancel = m_session.canCancel();
        refresh();
        applyColors();
    }

    // Must follow the overlay's open, since records may change widgets at once. The QPointer lets
    // the loop notice that the card was deleted between records.
    void start() { core::detach(listen(QPointer<InstallToolDialogCard>(this), m_session)); }

    const InstallToolDialogState &state() const { return m_state; }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        setLabelColor(m_message, colors.textPrimary);
        // Cancel is drawn in the danger colour and turns muted once disabled after a cancel
        // request.
        m_cancel->setStyleSheet(
            u"QPushButton { color: %1; } QPushButton:disabled { color: %2; }"_s.arg(
                colors.danger.name(), colors.textMuted.name()));
        m_logToggle->setIcon(core::appIcon(core::AppIcon::chevron, colors.textSecondary, 16));
        // Repainted so the log's marks are drawn again with the new palette.
        m_log->viewport()->update();
    }

private:
    // The session is a by-value parameter and so lives in the coroutine frame even if the card is
    // deleted. After each await the loop stops without touching the card if it is gone or done. An
    // empty optional marks the end of the records.
    static QCoro::Task<> listen(QPointer<InstallToolDialogCard> self,
                                workspace::ToolInstallSession session)
    {
        while (true) {
            std::optional<ToolInstallProgress> record = co_await session.next();
            // Records that arrive after the dialog has gone are dropped.
            if (!self || self->m_done)
                co_return;
            if (!record) {
                self->endOfRecords();
                co_return;
            }
            self->apply(*record);
        }
    }

    // The state is moved into the reducer and back, so the growing record list is not copied per
    // record. Log rows are appended only while the log is visible, and toggleLog adds the rest.
    // Effects run after refresh, so the widgets already show the new state.
    void apply(const ToolInstallProgress &record)
    {
        InstallToolDialogTransition next = reduceInstallToolDialog(std::move(m_state), record);
        m_state = std::move(next.state);
        m_message->setText(record.message);
        if (m_state.logShown)
            m_log->append({record.message, record.state});
        refresh();
        runEffects(next.effects);
    }

    // Same move-through as apply. The logged error is the only trace when the session ended early.
    void endOfRecords()
    {
        InstallToolDialogTransition next = endInstallToolDialog(std::move(m_state));
        m_state = std::move(next.state);
        if (next.effects.endedWithoutFinalRecord) {
            core::KxLogger::error(
                u"[Install] %1: the progress ended without a final record; shown as not succeeded"_s
                    .arg(m_title));
        }
        refresh();
        runEffects(next.effects);
    }

    // Each effect is deferred past the next frame and rechecked there, because the card may be
    // deleted or finished by then. The parent widget is read now and captured for the Docker
    // dialogs.
    void runEffects(const InstallToolDialogEffects &effects)
    {
        QPointer<InstallToolDialogCard> self(this);
        QWidget *context = parentWidget();
        if (effects.closeDockerDialog) {
            core::afterNextFrame(this, [self, context] {
                if (self && !self->m_done)
                    closeDockerDesktopWaitingDialog(context);
            });
        }
        if (effects.openDockerDialog) {
            core::afterNextFrame(this, [self, context] {
                if (self && !self->m_done)
                    core::detach(
                        showDockerDesktopConfirmDialog(context, self->m_openDockerDesktop));
            });
        }
        // Only a success closes by itself, with true; failure and cancel wait for the Close
        // button.
        if (effects.closeWithSuccess) {
            core::afterNextFrame(this, [self] {
                if (self && !self->m_done)
                    self->finish(true);
            });
        }
    }

    // Derives every widget's visibility, text and enabled state from m_state, so it is called
    // after each change. Example: with 3 records and the log hidden, the toggle shows the "show"
    // text with 3; once finished, Cancel hides and Close is enabled with its close label.
    void refresh()
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const qsizetype count = m_state.records.size();
        m_banner->setVisible(m_state.awaitingDocker && !m_state.finished);
        const bool hasSteps = !m_state.steps.isEmpty();
        // Rows are rebuilt only when the step list differs from the one last shown, so records
        // that repeat their steps keep the existing rows.
        if (hasSteps && m_state.steps != m_shownSteps)
            showSteps();
        m_steps->setVisible(hasSteps);
        // The dots fill the gap until a first step list arrives; a finish without steps hides them
        // too.
        m_loading->setVisible(!hasSteps && !m_state.finished);
        m_logToggle->setVisible(count > 0);
        const QString toggle = m_state.logShown ? l10n.local_install_log_hide()
                                                : l10n.local_install_log_show(int(count));
        if (m_logToggle->text() != toggle) {
            m_logToggle->setText(toggle);
            m_logToggle->setAccessibleName(toggle);
        }
        m_cancel->setVisible(!m_state.finished && m_hasCancel);
        // Stays disabled after a confirmed cancel, so this dialog asks the session to cancel only
        // once.
        m_cancel->setEnabled(!m_state.cancelRequested);
        const QString closeText =
            m_state.finished ? l10n.platform_action_close() : l10n.local_action_running();
        m_close->setText(closeText);
        m_close->setAccessibleName(closeText);
        m_close->setEnabled(m_state.finished);
    }

    // Replaces all step rows: the header takes the new list, the old rows are deleted, and one row
    // per step is appended. The second argument is true for every row but the last; with 3 steps
    // it is true, true, false.
    void showSteps()
    {
        m_shownSteps = m_state.steps;
        m_header->setSteps(m_shownSteps);
        for (QWidget *row : std::as_const(m_stepRows))
            delete row;
        m_stepRows.clear();
        for (qsizetype i = 0; i < m_shownSteps.size(); ++i) {
            auto *row = new InstallProgressStepRow(m_shownSteps.at(i), i + 1 < m_shownSteps.size(),
                                                   m_steps);
            m_stepsLayout->addWidget(row);
            m_stepRows.append(row);
        }
    }

    // The log view's line count tells how many records it already shows, so reopening appends only
    // the rest. Example: 2 lines and 5 records append records 2, 3 and 4.
    void toggleLog()
    {
        m_state.logShown = !m_state.logShown;
        if (m_state.logShown) {
            // Rows for the records that came while it was hidden; those built before stay.
            for (qsizetype i = m_log->lines().count(); i < m_state.records.size(); ++i) {
                const ToolInstallProgress &record = m_state.records.at(i);
                m_log->append({record.message, record.state});
            }
        }
        m_log->setVisible(m_state.logShown);
        refresh();
    }

    // Title and parent are copied before the await, because the card may be deleted while the
    // confirmation is open; afterwards every access goes through the QPointer. A second confirmed
    // cancel while one is pending returns without calling cancel again.
    QCoro::Task<> confirmCancel()
    {
        QPointer<InstallToolDialogCard> self(this);
        QWidget *context = parentWidget();
        const QString name = m_title;
        const bool confirmed = co_await confirmInstallCancel(context, name);
        if (!confirmed || !self || self->m_done)
            co_return;
        if (self->m_state.cancelRequested)
            co_return;
        self->m_state.cancelRequested = true;
        self->refresh();
        self->m_session.cancel();
    }

    // Runs at most once. m_done also ends the listen loop and makes every deferred effect skip its
    // work. The result reaches the caller's shared bool before the overlay is dismissed.
    void finish(bool result)
    {
        if (m_done)
            return;
        m_done = true;
        m_result = result;
        dismissOverlay();
    }

    QString m_title;
    workspace::ToolInstallSession m_session;
    std::function<void()> m_openDockerDesktop;
    bool &m_result;
    InstallToolDialogState m_state;
    // The list the rows were built from; refresh compares the state's steps against it.
    QList<workspace::InstallProgressStep> m_shownSteps;
    // The rows have m_steps as parent; the list is kept so showSteps can delete them on a rebuild.
    QList<QWidget *> m_stepRows;
    bool m_hasCancel = false;
    bool m_done = false;
    QLabel *m_message;
    QWidget *m_banner;
    QWidget *m_steps;
    QVBoxLayout *m_stepsLayout;
    InstallProgressHeader *m_header;
    StaggeredDots *m_loading;
    QPushButton *m_logToggle;
    InstallLogView *m_log;
    QPushButton *m_cancel;
    QPushButton *m_close;
};

// Back answers false and the filled button answers true. Any other closing of the overlay leaves
// the caller's initial false.
class InstallCancelConfirmCard final : public core::ModalCard
{
public:
    InstallCancelConfirmCard(const QString &name, core::ModalOverlay *overlay, bool &answer)
        : core::ModalCard(ids::cancelConfirmDialog, QString(), overlay)
        , m_answer(answer)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        m_icon = new QLabel(this);
        m_icon->setObjectName(u"icon"_s);
        m_icon->setFixedSize(48, 48);
        m_icon->setAlignment(Qt::AlignCenter);
        cardLayout()->addWidget(m_icon, 0, Qt::AlignHCenter);
        m_heading = new QLabel(l10n.local_install_cancel_confirm_title(name), this);
        m_heading->setObjectName(u"heading"_s);
        m_heading->setTextFormat(Qt::PlainText);
        m_heading->setWordWrap(true);
        m_heading->setAlignment(Qt::AlignCenter);
        QFont headingFont = m_heading->font();
        headingFont.setPixelSize(18);
        headingFont.setWeight(QFont::Bold);
        m_heading->setFont(headingFont);
        cardLayout()->addWidget(m_heading);
        m_body = new QLabel(l10n.local_install_cancel_confirm_body(), this);
        m_body->setObjectName(u"body"_s);
        m_body->setTextFormat(Qt::PlainText);
        m_body->setWordWrap(true);
        m_body->setAlignment(Qt::AlignCenter);
        cardLayout()->addWidget(m_body);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        auto *back = new QPushButton(l10n.platform_action_back(), this);
        back->setObjectName(ids::cancelConfirmBack);
        m_accept = new QPushButton(l10n.local_install_cancel_confirm_action(), this);
        m_accept->setObjectName(ids::cancelConfirmAccept);
        m_accept->setProperty("variant", u"filled"_s);
        for (QPushButton *button : {back, m_accept}) {
            button->setAccessibleName(button->text());
            buttons->addWidget(button, 1);
        }
        connect(back, &QPushButton::clicked, this, [this] { finish(false); });
        connect(m_accept, &QPushButton::clicked, this, [this] { finish(true); });
        cardLayout()->addLayout(buttons);
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        setLabelColor(m_heading, colors.textPrimary);
        setLabelColor(m_body, colors.textSecondary);
        QColor tint = colors.danger;
        tint.setAlphaF(0.14);
        m_icon->setStyleSheet(
            u"background-color: %1; border-radius: 10px;"_s.arg(tint.name(QColor::HexArgb)));
        // Sized in device pixels and rounded up, then given the ratio, so the 28-unit mark keeps
        // full resolution; at ratio 1.5 the pixmap is 42 pixels square.
        const int side = int(std::ceil(28 * devicePixelRatioF()));
        QPixmap mark(side, side);
        mark.setDevicePixelRatio(devicePixelRatioF());
        mark.fill(Qt::transparent);
        QPainter painter(&mark);
        paintStatusMark(painter, QRectF(0, 0, 28, 28), StatusMarkKind::stop, colors.danger);
        painter.end();
        m_icon->setPixmap(mark);
        // White on the danger colour in both themes.
        m_accept->setStyleSheet(
            u"QPushButton { background-color: %1; border-color: %1; color: white; }"_s.arg(
                colors.danger.name()));
    }

private:
    void finish(bool value)
    {
        m_answer = value;
        dismissOverlay();
    }

    bool &m_answer;
    QLabel *m_icon;
    QLabel *m_heading;
    QLabel *m_body;
    QPushButton *m_accept;
};

} // namespace

// Returns false at once if the context is gone. The card belongs to the overlay, and the coroutine
// keeps only a QPointer to the overlay and the shared result. start comes after open, so records
// reach a card that is already shown.
QCoro::Task<bool> showInstallToolDialog(QWidget *context, QString title,
                                        workspace::ToolInstallSession session,
                                        std::function<void()> openDockerDesktop)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return false;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto result = std::make_shared<bool>(false);
    QPointer<core::ModalOverlay> overlay =
        new core::ModalOverlay(caller, kDialogWidth, core::ModalOverlay::Dismissal::byContentOnly);
    auto *card = new InstallToolDialogCard(title, std::move(session), std::move(openDockerDesktop),
                                           overlay, *result);
    overlay->setContent(card);
    overlay->open();
    card->start();
    co_await core::ModalOverlay::closed(overlay);
    co_return *result;
}

// Same pattern as the install dialog, but with the overlay's default dismissal. The answer stays
// false unless the accept button wrote true.
QCoro::Task<bool> confirmInstallCancel(QWidget *context, QString name)
{
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return false;
    auto answer = std::make_shared<bool>(false);
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kConfirmWidth);
    overlay->setContent(new InstallCancelConfirmCard(name, overlay, *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    co_return *answer;
}

} // namespace quorrel::main_window
