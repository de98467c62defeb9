/*
 * Builds two modal dialogs on ModalOverlay. The Git set-up card loads the Git identity and checks
 * the Git token; the GitLab token card checks the GitLab CLI status. Both use TokenStatusPanel,
 * which runs a status check as a detached coroutine and shows a spinner meanwhile. It then shows a
 * dot, a message and a validity line. A generation counter and a lifetime guard drop answers that
 * arrive late or after the panel is gone. The entry functions fill in default clock and email
 * callbacks, open the overlay and complete when it closes; the token dialog yields true only after
 * its Close button.
 */
#include "main_window/git_setup/git_setup_dialogs.h"

#include "main_window/git_setup/git_setup_workspace.h"
#include "main_window/git_setup/git_token_checks.h"

#include "core/async/detached_task.h"
#include "core/async/lifetime_guard.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/progress_spinner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = git_setup_ids;

namespace {

// Widths in pixels passed to ModalOverlay for each card.
constexpr int kSetupMaximumWidth = 400;
constexpr int kTokenMaximumWidth = 420;

// Outside the coroutines: their literals are miscompiled inside one.
void logIdentityDropped(std::exception_ptr error)
{
    core::KxLogger::dropped(u"[Git] could not read the Git identity"_s, error);
}
void logTokenCheckDropped(std::exception_ptr error)
{
    core::KxLogger::dropped(u"[Git] the token check failed"_s, error);
}

// A style sheet rule that sets only the text colour, leaving any background to the parent.
QString colorRule(const QColor &color)
{
    return u"color: %1;"_s.arg(color.name());
}

// What the status panel shows of a token's state.
struct TokenReport
{
    bool good = false;
    QString message;
    std::optional<QString> validity;
};

// For Git, good follows isValid. A validity line is given only when a token exists; otherwise
// showReport hides that line.
TokenReport tokenReport(const workspace::GitConnectionStatus &status, const QDateTime &now)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    std::optional<QString> validity;
    if (status.hasToken)
        validity = l10n.local_token_valid_for(gitValidityLabel(l10n, status, now));
    return {status.isValid, status.message, validity};
}

// For the GitLab CLI, good needs a token that is valid and ready for Git. The validity line is
// always given, even without a token.
TokenReport tokenReport(const workspace::GitlabCliConnectionStatus &status, const QDateTime &now)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    const bool good = status.hasToken && status.tokenValid && status.readyForGit;
    return {good, status.message,
            l10n.local_token_valid_for(gitlabTokenValidityLabel(l10n, status, now))};
}

// No validity, so the line is hidden beneath the load-failure message.
TokenReport failedTokenReport()
{
    return {false, core::AppLocalizations::current().local_status_load_failed(), std::nullopt};
}

// A filled circle in the success or the warning colour.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(ids::tokenDot);
        setFixedSize(10, 10);
    }
    void setGood(bool good)
    {
        // Kept as a property so paintEvent reads it, and repaints after a theme change keep the
        // state.
        setProperty("valid", good);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(property("valid").toBool() ? colors.success : colors.warning);
        // The fixed 10 by 10 size makes the ellipse a circle.
        painter.drawEllipse(rect());
    }
};

// The status of a token: a spinner while it is checked, then a dot, the message and the
// validity line. The check button, when given, sits at the end of the message's row.
class TokenStatusPanel final : public QFrame
{
public:
    // The trailing button is moved into the result row, so it is hidden along with the result
    // while a check runs.
    TokenStatusPanel(QPushButton *trailing, QWidget *parent)
        : QFrame(parent)
        , m_trailing(trailing)
    {
        setObjectName(ids::tokenPanel);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(6);

        m_loading = new QWidget(this);
        auto *loadingRow = new QHBoxLayout(m_loading);
        loadingRow->setContentsMargins(0, 0, 0, 0);
        loadingRow->setSpacing(8);
        auto *spinner = new core::ProgressSpinner(16, m_loading);
        loadingRow->addWidget(spinner);
        m_checking = new QLabel(m_loading);
        m_checking->setObjectName(ids::tokenChecking);
        loadingRow->addWidget(m_checking, 1);
        layout->addWidget(m_loading);

        m_result = new QWidget(this);
        auto *resultColumn = new QVBoxLayout(m_result);
        resultColumn->setContentsMargins(0, 0, 0, 0);
        resultColumn->setSpacing(4);
        auto *messageRow = new QHBoxLayout;
        messageRow->setSpacing(8);
        m_dot = new StatusDot(m_result);
        messageRow->addWidget(m_dot, 0, Qt::AlignVCenter);
        m_message = new QLabel(m_result);
        m_message->setObjectName(ids::tokenMessage);
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        messageRow->addWidget(m_message, 1);
        if (m_trailing) {
            m_trailing->setParent(m_result);
            messageRow->addWidget(m_trailing, 0, Qt::AlignVCenter);
        }
        resultColumn->addLayout(messageRow);
        m_validity = new QLabel(m_result);
        m_validity->setObjectName(ids::tokenValidity);
        m_validity->setTextFormat(Qt::PlainText);
        m_validity->setContentsMargins(18, 0, 0, 0);
        resultColumn->addWidget(m_validity);
        layout->addWidget(m_result);
        // Hidden until the first report; showChecking and showReport swap the two halves.
        m_result->hide();
    }

    // Shows `checking` until the status from `check` is in; a failed check shows the load
    // failure. A new run drops the answer of the run before.
    template <typename Status>
    void run(const QString &checking, std::function<QCoro::Task<Status>()> check,
             std::function<QDateTime()> now)
    {
        // Example: run 1 takes generation 1 and a second tap starts run 2. When run 1's check
        // returns, 1 differs from 2, so its answer is dropped and only run 2's answer is shown.
        const quint64 generation = ++m_generation;
        showChecking(checking);
        core::detach(awaitStatus(generation, std::move(check), std::move(now)));
    }

    void applyColors(const core::AppColorPalette &colors)
    {
        setStyleSheet(u"QFrame#%1 { background: %2; border-radius: 8px; }"_s.arg(
            ids::tokenPanel, colors.surfaceMuted.name()));
        m_checking->setStyleSheet(colorRule(colors.textSecondary));
        m_message->setStyleSheet(colorRule(colors.textPrimary));
        m_validity->setStyleSheet(colorRule(colors.textSecondary));
        // The dot paints from the palette at paint time, so it only needs a repaint.
        m_dot->update();
    }

private:
    template <typename Status>
    QCoro::Task<> awaitStatus(quint64 generation, std::function<QCoro::Task<Status>()> check,
                              std::function<QDateTime()> now)
    {
        // Taken before awaiting so that, on resuming, it tells whether the panel was destroyed
        // meanwhile.
        const auto alive = m_lifetime.token();
        std::optional<Status> status;
        try {
            // Exceptions from starting or from awaiting the check both land in the catch, leaving
            // status empty and producing the failure report.
            QCoro::Task<Status> pending = check();
            status = co_await pending;
        } catch (...) {
            logTokenCheckDropped(std::current_exception());
        }
        // alive covers a destroyed panel; the generation test covers a newer run started while
        // this one waited.
        if (!alive || generation != m_generation)
            co_return;
        showReport(status ? tokenReport(*status, now()) : failedTokenReport());
    }

    void showChecking(const QString &text)
    {
        m_checking->setText(text);
        m_result->hide();
        m_loading->show();
    }

    void showReport(const TokenReport &report)
    {
        m_dot->setGood(report.good);
        m_message->setText(report.message);
        // Visibility follows the optional, so a Git report without a token shows no validity line.
        m_validity->setVisible(bool(report.validity));
        m_validity->setText(report.validity.value_or(QString()));
        m_loading->hide();
        m_result->show();
    }

    QPushButton *m_trailing;
    QWidget *m_loading;
    QLabel *m_checking;
    QWidget *m_result;
    StatusDot *m_dot;
    QLabel *m_message;
    QLabel *m_validity;
    quint64 m_generation = 0;
    core::LifetimeGuard m_lifetime;
};

QPushButton *textButton(const QString &text, QLatin1String objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // The variant property is read by the style sheet to draw a text-style button.
    button->setProperty("variant", u"text"_s);
    button->setAccessibleName(text);
    return button;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

class GitSetupCard final : public core::ModalCard
{
public:
    GitSetupCard(GitDialogServices services, core::ModalOverlay *overlay)
        : core::ModalCard(ids::setupDialog,
                          core::AppLocalizations::current().local_git_configure_title(), overlay)
        , m_services(std::move(services))
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        // Only the spinner shows at first; the title, content and close row appear in
        // showIdentity.
        closeButton()->hide();
        titleLabel()->hide();

        m_loading = new core::ProgressSpinner(20, this);
        m_loading->setObjectName(ids::setupLoading);
        cardLayout()->addWidget(m_loading, 0, Qt::AlignHCenter);

        m_content = new QWidget(this);
        auto *content = new QVBoxLayout(m_content);
        content->setContentsMargins(0, 0, 0, 0);
        content->setSpacing(16);
        m_body = plainLabel(QString(), m_content);
        m_body->setObjectName(ids::setupBody);
        content->addWidget(m_body);
        auto *columns = new QGridLayout;
        columns->setHorizontalSpacing(16);
        columns->setVerticalSpacing(4);
        m_nameCaption = plainLabel(l10n.platform_label_name(), m_content);
        m_emailCaption = plainLabel(l10n.platform_label_email(), m_content);
        m_name = plainLabel(QString(), m_content);
        m_name->setObjectName(ids::setupName);
        m_email = plainLabel(QString(), m_content);
        m_email->setObjectName(ids::setupEmail);
        columns->addWidget(m_nameCaption, 0, 0);
        columns->addWidget(m_emailCaption, 0, 1);
        columns->addWidget(m_name, 1, 0);
        columns->addWidget(m_email, 1, 1);
        content->addLayout(columns);
        QPushButton *check = textButton(l10n.local_action_check(), ids::tokenCheck, m_content);
        // A manual check passes false and so uses the prepare path, unlike the first check made at
        // construction.
        connect(check, &QPushButton::clicked, this, [this] { startTokenCheck(false); });
        m_panel = new TokenStatusPanel(check, m_content);
        content->addWidget(m_panel);
        cardLayout()->addWidget(m_content);
        m_content->hide();

        m_close = addCloseRow(ids::setupClose);
        m_close->hide();
        applyColors();

        // The identity load and the token check run at the same time. The identity reveals the
        // card's content, and the panel shows its own spinner until its check ends.
        core::detach(loadIdentity());
        startTokenCheck(true);
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        for (QLabel *label : {m_body, m_nameCaption, m_emailCaption})
            label->setStyleSheet(colorRule(colors.textSecondary));
        for (QLabel *label : {m_name, m_email})
            label->setStyleSheet(colorRule(colors.textPrimary) + u" font-weight: 600;"_s);
        m_panel->applyColors(colors);
    }

private:
    QCoro::Task<> loadIdentity()
    {
        const auto alive = m_lifetime.token();
        // The shared_ptr copy keeps the workspace alive across the await even if the card is
        // destroyed.
        const std::shared_ptr<GitSetupWorkspace> workspace = m_services.workspace;
        std::optional<workspace::GitIdentity> identity;
        try {
            // On failure identity stays empty, and the card then shows Git as not configured.
            identity = co_await workspace->loadGitIdentity();
        } catch (...) {
            logIdentityDropped(std::current_exception());
        }
        if (!alive)
            co_return;
        showIdentity(identity);
    }

    void showIdentity(const std::optional<workspace::GitIdentity> &identity)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const QString root = m_services.workspace->workspaceRoot();
        // Both a loaded identity and isConfigured are needed; otherwise name and email read as not
        // set.
        const bool configured = identity && identity->isConfigured();
        m_body->setText(configured ? l10n.local_git_configured_body(root)
                                   : l10n.local_git_not_configured_body(root));
        m_name->setText(configured ? identity->name : l10n.local_value_not_set());
        m_email->setText(configured ? identity->email : l10n.local_value_not_set());
        m_loading->hide();
        titleLabel()->show();
        m_content->show();
        m_close->show();
    }

    void startTokenCheck(bool initial)
    {
        const std::shared_ptr<GitSetupWorkspace> workspace = m_services.workspace;
        // The email is read at the time of the check, so it reflects the current account.
        const QString email = m_services.accountEmail();
        std::function<QCoro::Task<workspace::GitConnectionStatus>()> check = [workspace, email,
                                                                              initial] {
            // The first check loads the initial status; later checks go through prepare with the
            // account email.
            return initial ? loadInitialGitTokenStatus(workspace, email)
                           : prepareGitTokenStatus(workspace, email);
        };
        m_panel->run(core::AppLocalizations::current().local_git_token_checking(), std::move(check),
                     m_services.now);
    }

    GitDialogServices m_services;
    core::ProgressSpinner *m_loading;
    QWidget *m_content;
    QLabel *m_body;
    QLabel *m_nameCaption;
    QLabel *m_emailCaption;
    QLabel *m_name;
    QLabel *m_email;
    TokenStatusPanel *m_panel;
    QPushButton *m_close;
    core::LifetimeGuard m_lifetime;
};

class GitlabTokenCard final : public core::ModalCard
{
public:
    // The answer is shared with showGitlabTokenDialog, which reads it after the overlay closes, so
    // it must outlive the card.
    GitlabTokenCard(GitDialogServices services, std::shared_ptr<bool> answer,
                    core::ModalOverlay *overlay)
        : core::ModalCard(ids::tokenDialog,
                          core::AppLocalizations::current().local_gitlab_token_title(), overlay)
        , m_services(std::move(services))
        , m_answer(std::move(answer))
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        closeButton()->hide();
        // Kept as the table holds it: "<HOSTNAME>" is a placeholder for the reader.
        m_body = plainLabel(l10n.local_gitlab_token_body(), this);
        m_body->setObjectName(ids::tokenBody);
        cardLayout()->addWidget(m_body);
        m_panel = new TokenStatusPanel(nullptr, this);
        cardLayout()->addWidget(m_panel);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton *again = textButton(l10n.local_action_check_again(), ids::tokenCheck, this);
        connect(again, &QPushButton::clicked, this, [this] { startCheck(false); });
        buttons->addWidget(again);
        auto *close = new QPushButton(l10n.platform_action_close(), this);
        close->setObjectName(ids::tokenClose);
        close->setProperty("variant", u"filled"_s);
        close->setAccessibleName(close->text());
        close->setDefault(true);
        // Only this button sets the answer to true; closing the overlay any other way leaves it
        // false.
        connect(close, &QPushButton::clicked, this, [this] {
            *m_answer = true;
            dismissOverlay();
        });
        buttons->addWidget(close);
        cardLayout()->addLayout(buttons);
        applyColors();

        startCheck(true);
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_body->setStyleSheet(colorRule(colors.textSecondary));
        m_panel->applyColors(colors);
    }

private:
    void startCheck(bool initial)
    {
        const std::shared_ptr<GitSetupWorkspace> workspace = m_services.workspace;
        const QString email = m_services.accountEmail();
        std::function<QCoro::Task<workspace::GitlabCliConnectionStatus>()> check =
            [workspace, email, initial] {
                // The initial GitLab check takes no email; later checks pass the account email.
                return initial ? loadInitialGitlabCliStatus(workspace)
                               : prepareGitlabCliStatus(workspace, email);
            };
        m_panel->run(core::AppLocalizations::current().local_token_checking(), std::move(check),
                     m_services.now);
    }

    GitDialogServices m_services;
    std::shared_ptr<bool> m_answer;
    QLabel *m_body;
    TokenStatusPanel *m_panel;
};

// Fills in missing callbacks, a UTC clock and an empty email, so the cards can call them without
// null checks.
GitDialogServices withDefaults(GitDialogServices services)
{
    if (!services.now)
        services.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!services.accountEmail)
        services.accountEmail = [] { return QString(); };
    return services;
}

} // namespace

QCoro::Task<> showGitSetupDialog(QWidget *context, GitDialogServices services)
{
    QPointer<QWidget> caller(context);
    // Opens nothing and completes at once when the caller is gone or there is no workspace.
    if (!caller || !services.workspace)
        co_return;
    GitDialogServices filled = withDefaults(std::move(services));
    // Held in a QPointer because the overlay may be deleted when it closes; closed waits on that
    // guarded pointer.
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kSetupMaximumWidth);
    overlay->setContent(new GitSetupCard(std::move(filled), overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
}

QCoro::Task<bool> showGitlabTokenDialog(QWidget *context, GitDialogServices services)
{
    QPointer<QWidget> caller(context);
    if (!caller || !services.workspace)
        co_return false;
    GitDialogServices filled = withDefaults(std::move(services));
    // Shared with the card so its button's write is visible here after the overlay closes.
    const auto answer = std::make_shared<bool>(false);
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kTokenMaximumWidth);
    overlay->setContent(new GitlabTokenCard(std::move(filled), answer, overlay));
    overlay->open();
    co_await core::ModalOverlay::closed(overlay);
    // False unless the Close button was pressed.
    co_return bool(*answer);
}

} // namespace quorrel::main_window
