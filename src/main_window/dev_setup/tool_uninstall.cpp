/*
 * Asks the user in a modal card whether to remove a tool, and queues that removal with a
 * notification. confirmToolUninstall opens a ModalOverlay over the caller that holds an
 * UninstallConfirmCard. The card writes its answer through a reference into a shared bool and
 * dismisses itself, and the coroutine reads that bool once the overlay reports it closed.
 * uninstallTool does not depend on the dialog: it enqueues the workspace's uninstall operation and
 * reports whatever task the queue hands back.
 */
#include "main_window/dev_setup/tool_uninstall.h"

#include "main_window/dev_setup/dev_setup_dialog_ids.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = dev_setup_dialog_ids;

namespace {

constexpr int kMaximumWidth = 440;

class UninstallConfirmCard final : public core::ModalCard
{
public:
    // `answer` is written only by the two buttons, so it keeps its starting value when the card is
    // closed any other way; the caller must start it at the refusal.
    UninstallConfirmCard(const QString &toolName, core::ModalOverlay *overlay, bool &answer)
        : core::ModalCard(
              ids::uninstallConfirmDialog,
              core::AppLocalizations::current().local_tool_uninstall_confirm_title(toolName),
              overlay)
        , m_answer(answer)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // An alert: answered by its two buttons, or closed beside them.
        closeButton()->hide();
        m_body = new QLabel(l10n.local_tool_uninstall_confirm_body(toolName), this);
        m_body->setObjectName(ids::uninstallConfirmBody);
        m_body->setWordWrap(true);
        m_body->setTextFormat(Qt::PlainText);
        cardLayout()->addWidget(m_body);

        // The cancel button's id comes first, then the label and id of the confirming button; the
        // confirm button is kept so its colours can follow the theme.
        const AnswerRow answers =
            addAnswerRow(ids::uninstallConfirmCancel, l10n.local_action_uninstall(),
                         ids::uninstallConfirmAccept);
        m_accept = answers.confirm;
        connect(answers.cancel, &QPushButton::clicked, this, [this] { finish(false); });
        connect(m_accept, &QPushButton::clicked, this, [this] { finish(true); });
        // Last, so the colour pass finds the body label and the accept button already created.
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        QPalette palette = m_body->palette();
        palette.setColor(QPalette::WindowText, colors.textSecondary);
        m_body->setPalette(palette);
        // White on the warning colour in both themes: the theme's text on it would be dark.
        const QString warning = colors.warning.name();
        m_accept->setStyleSheet(
            u"QPushButton { background-color: %1; border-color: %1; color: white; }"_s.arg(
                warning));
    }

private:
    // Stores the answer before dismissing, so the value is already set when the awaiting coroutine
    // resumes.
    void finish(bool value)
    {
        m_answer = value;
        dismissOverlay();
    }

    QLabel *m_body;
    QPushButton *m_accept;
    // Refers to the bool that confirmToolUninstall shares with this card.
    bool &m_answer;
};

} // namespace

QCoro::Task<bool> confirmToolUninstall(QWidget *context, workspace::DeveloperToolStatus status)
{
    // Stops here if the context has been destroyed: no card is shown and the answer is a refusal.
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return false;
    // Outlives the card: the overlay deletes it only after finished() has been sent.
    auto answer = std::make_shared<bool>(false);
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kMaximumWidth);
    overlay->setContent(new UninstallConfirmCard(status.name, overlay, *answer));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    // Still false unless Uninstall was pressed, so every other way of closing counts as a refusal.
    co_return *answer;
}

workspace::ToolInstallTaskPtr uninstallTool(QWidget *context, const ToolSettingsServices &services,
                                            const workspace::DeveloperToolStatus &status)
{
    // A null context means the window is gone, so nothing is queued or announced.
    if (!context)
        return nullptr;
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    // The queue may return a task it already holds for the tool rather than a new one, or null,
    // which is passed on as is.
    workspace::ToolInstallTaskPtr task = services.installQueue.enqueue(
        status.name, services.workspace.uninstallOperation(status.executable), status, true);
    if (!task)
        return nullptr;

    core::PlatformNotificationRequest request;
    // For example, if an update of the tool is already running, the message is the "already
    // active" one, titled with that task's name.
    if (task->isUninstall()) {
        request.message = l10n.local_install_queue_enqueued_uninstall();
        request.title = status.name;
    } else {
        request.message = l10n.local_install_queue_already_active();
        request.title = task->name();
    }
    if (services.openTaskDetails) {
        // The notification may outlive the dialogs; it keeps its own copy of the callback.
        request.onTap = [open = services.openTaskDetails, task] { open(task); };
    }
    // An empty notify falls back to the program-wide platform notification.
    if (services.notify)
        services.notify(request);
    else
        core::showPlatformNotification(request);
    return task;
}

} // namespace quorrel::main_window
