// GCC 12 takes the optional text of a progress record, moved out of the coroutine frame of
// the session's next(), for uninitialised; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "version_check_result_dialog.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "core/ui/app_icons.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"

#include "core/async/detached_task.h"
#include "core/l10n/app_localizations.h"
#include "core/logging/kx_logger.h"
#include "core/platform/url_opener.h"
#include "core/platform_urls.h"
#include "core/ui/app_colors.h"
#include "core/ui/root_keys.h"
#include "core/ui/snack_bar_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::account {

namespace {

constexpr int kMaximumWidth = 480;
// The progress bar counts in thousandths; a fraction of 0.4567 becomes qRound(456.7) = 457.
constexpr int kProgressSteps = 1000;

// One label and value line: the label takes two fifths of the width, the value three fifths,
// aligned to the end; the emphasised value is set heavier.
class VersionRow final : public QWidget
{
public:
    VersionRow(const QString &label, const QString &value, bool emphasized, QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        m_label = new QLabel(label, this);
        m_label->setObjectName(u"version-label"_s);
        m_label->setWordWrap(true);
        m_value = new QLabel(value, this);
        m_value->setObjectName(u"version-value"_s);
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The version text can be selected, so the user can copy it.
        m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_value->setProperty("emphasized", emphasized);
        QFont font = m_value->font();
        font.setWeight(emphasized ? QFont::Bold : QFont::Medium);
        m_value->setFont(font);
        // The stretch factors 2 and 3 give the label two fifths of the width and the value three
        // fifths.
        layout->addWidget(m_label, 2);
        layout->addWidget(m_value, 3);
    }

    void applyColors(const core::AppColorPalette &colors)
    {
        m_label->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        m_value->setStyleSheet(u"color: %1;"_s.arg(colors.textPrimary.name()));
    }

private:
    QLabel *m_label;
    QLabel *m_value;
};

// The dialog's card. It owns the running attempt: closing the card cancels it.
QString titleFor(const AppVersionCheckResult &result)
{
    const core::AppLocalizations &l10n = core::AppLocalizations::current();
    return result.updateAvailable ? l10n.local_version_check_update_available_title()
                                  : l10n.local_version_check_up_to_date_title();
}

class VersionCheckResultCard final : public core::ModalCard
{
public:
    VersionCheckResultCard(AppVersionCheckResult result, AppUpdateInstaller install,
                           core::UrlOpener &urlOpener, core::ModalOverlay *overlay)
        : core::ModalCard(u"version-check-result-dialog"_s, titleFor(result), overlay)
        , m_result(std::move(result))
        , m_install(std::move(install))
        , m_urlOpener(urlOpener)
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const bool update = m_result.updateAvailable;
        QVBoxLayout *layout = cardLayout();
        headerLayout()->setSpacing(12);
        titleLabel()->setWordWrap(true);

        m_versions = new QFrame(this);
        m_versions->setObjectName(u"versions"_s);
        auto *versions = new QVBoxLayout(m_versions);
        versions->setContentsMargins(16, 12, 16, 12);
        versions->setSpacing(8);
        // When the app is up to date the installed version is emphasised; when an update exists
        // the latest version is. Only one row is ever set heavier.
        m_installedRow = new VersionRow(l10n.local_version_check_local_label(),
                                        m_result.currentLabel, !update, m_versions);
        m_installedRow->setObjectName(u"installed-version"_s);
        m_latestRow = new VersionRow(l10n.local_version_check_latest_label(), m_result.latestLabel,
                                     update, m_versions);
        m_latestRow->setObjectName(u"latest-version"_s);
        versions->addWidget(m_installedRow);
        versions->addWidget(m_latestRow);
        layout->addWidget(m_versions);

        QString body;
        // There are three cases: up to date; an update with an asset the dialog can install; and
        // an update without an asset, which can only lead to the download page.
        if (!update)
            body = l10n.local_version_check_up_to_date_body();
        else if (m_result.asset)
            body = l10n.local_version_check_update_available_body();
        else
            body = l10n.local_version_check_update_download_only_body();
        m_body = new QLabel(body, this);
        m_body->setObjectName(u"body"_s);
        m_body->setWordWrap(true);
        layout->addWidget(m_body);

        m_progressBar = new QProgressBar(this);
        m_progressBar->setObjectName(u"progress"_s);
        m_progressBar->setTextVisible(false);
        m_progressBar->setFixedHeight(6);
        // The progress bar and status stay hidden until the first progress record, since refresh
        // ties their visibility to m_latest.
        m_progressBar->hide();
        m_status = new QLabel(this);
        m_status->setObjectName(u"status"_s);
        m_status->setWordWrap(true);
        m_status->hide();
        layout->addWidget(m_progressBar);
        layout->addWidget(m_status);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        buttons->addStretch(1);
        if (update) {
            m_downloadPageButton = new QPushButton(l10n.local_update_available_download(), this);
            m_downloadPageButton->setObjectName(u"download-page"_s);
            connect(m_downloadPageButton, &QPushButton::clicked, this,
                    [this] { openDownloadPage(); });
            // Without an asset the main button reads as a download button, and startUpdateInstall
            // then opens the download page, just as the other button does.
            m_installButton =
                new QPushButton(m_result.asset ? l10n.local_update_install_button()
                                               : l10n.local_update_available_download(),
                                this);
            m_installButton->setObjectName(u"install"_s);
            m_installButton->setProperty("variant", u"filled"_s);
            m_installButton->setIconSize(QSize(18, 18));
            connect(m_installButton, &QPushButton::clicked, this, [this] { startUpdateInstall(); });
            buttons->addWidget(m_downloadPageButton);
            buttons->addWidget(m_installButton);
        } else {
            m_closeFilledButton = new QPushButton(l10n.platform_action_close(), this);
            m_closeFilledButton->setObjectName(u"close-button"_s);
            m_closeFilledButton->setProperty("variant", u"filled"_s);
            connect(m_closeFilledButton, &QPushButton::clicked, this, [this] { close(); });
            buttons->addWidget(m_closeFilledButton);
        }
        layout->addLayout(buttons);

        applyColors();
        refresh();
        // When the overlay finishes, however it was closed, a running attempt is cancelled. The
        // destructor does the same for a card destroyed without that signal.
        if (overlay)
            connect(overlay, &core::ModalOverlay::finished, this,
                    [this] { cancelRunningInstall(); });
    }

    ~VersionCheckResultCard() override { cancelRunningInstall(); }

    // Closing ends the dialog without a choice; a running attempt is cancelled.
    void close()
    {
        cancelRunningInstall();
        dismissOverlay();
    }

protected:
    void closeRequested() override { close(); }

private:
    // An attempt counts as running from its first record until a failed record. With no record, no
    // attempt was started.
    bool isInstallRunning() const { return m_latest && m_latest->state != AppUpdateState::failed; }

    // Decided by the attempt's outcome; the failed record's text is for the log.
    bool wasCancelled() const
    {
        const std::optional<core::OperationResult> result =
            m_session ? m_session->result() : std::nullopt;
        // Only an outcome reported as Cancelled counts; any other failure, or a missing result,
        // shows the failed text.
        return result && result->outcome == core::OperationOutcome::Cancelled;
    }

    void cancelRunningInstall()
    {
        // Only a running attempt is cancelled. The session is dropped in every case, and the
        // generation bump makes a listening coroutine stop at its next record instead of updating
        // the card.
        if (m_session && isInstallRunning())
            m_session->cancel();
        m_session.reset();
        ++m_generation; // the subscription ends
    }

    void startUpdateInstall()
    {
        // Without an asset, or while an attempt runs, the button falls back to the download page.
        if (!m_result.asset || isInstallRunning()) {
            openDownloadPage();
            return;
        }
        m_session = m_install(*m_result.asset, m_result.latestLabel);
        // A first downloading record is set locally, so the bar shows and the buttons turn
        // disabled before the installer sends anything.
        m_latest = AppUpdateProgress{AppUpdateState::downloading, 0, 0, std::nullopt};
        refresh();
        // listen takes the session by value, so it keeps its own copy after m_session is reset.
        // The generation number ties the copy to this attempt.
        core::detach(listen(*m_session, ++m_generation));
    }

    // Ends with the attempt's records; an attempt whose producer went away ends them too.
    QCoro::Task<> listen(AppUpdateSession session, quint64 generation)
    {
        QPointer<VersionCheckResultCard> self(this);
        for (;;) {
            std::optional<AppUpdateProgress> record = co_await session.next();
            // This is checked after every await. A destroyed card, or a changed generation after a
            // cancel or a new attempt, ends the loop without touching the card.
            if (!self || self->m_generation != generation)
                co_return;
            // An empty record means the attempt's stream has ended.
            if (!record)
                break;
            self->m_latest = std::move(record);
            self->refresh();
        }
        // The outcome is certain now, also when the last record came before it.
        self->refresh();
    }

    // Runs detached; the only visible trace of a failure is a snack bar.
    void openDownloadPage() { core::detach(openDownloadPageAsync()); }

    QCoro::Task<> openDownloadPageAsync()
    {
        QPointer<VersionCheckResultCard> self(this);
        bool opened = false;
        try {
            // The page address depends on the widget's locale.
            const QUrl page(core::platformSetupAppUrl(locale()));
            opened = co_await m_urlOpener.openUrl(page);
        } catch (...) {
            // An exception is logged and handled the same way as a page that did not open.
            core::KxLogger::dropped(QStringLiteral("[UpdateDialog] download page not opened"));
            opened = false;
        }
        // No message appears when the page opened, or when the card is gone or hidden.
        if (opened || !self || !self->isVisible())
            co_return;
        // The snack bar shows only when the root messenger key currently holds a host.
        if (core::SnackBarHost *host = core::rootScaffoldMessengerKey().current())
            host->showSnackBar(
                core::AppLocalizations::current().local_update_available_open_failed());
    }

    void refresh()
    {
        const core::AppLocalizations &l10n = core::AppLocalizations::current();
        const bool running = isInstallRunning();
        // These buttons exist only when an update is available, hence the null checks.
        if (m_installButton)
            m_installButton->setEnabled(!running);
        if (m_downloadPageButton)
            m_downloadPageButton->setEnabled(!running);
        m_progressBar->setVisible(m_latest.has_value());
        m_status->setVisible(m_latest.has_value());
        if (!m_latest)
            return;

        const std::optional<double> fraction = m_latest->progress();
        if (fraction) {
            m_progressBar->setRange(0, kProgressSteps);
            m_progressBar->setValue(qRound(*fraction * kProgressSteps));
        } else {
            // A 0 to 0 range turns the Qt progress bar into a busy indicator, used when the record
            // gives no fraction.
            m_progressBar->setRange(0, 0); // indeterminate
        }
        QString status;
        switch (m_latest->state) {
        case AppUpdateState::downloading:
            status = l10n.local_update_install_downloading();
            break;
        case AppUpdateState::verifying:
            status = l10n.local_update_install_verifying();
            break;
        case AppUpdateState::installing:
            status = l10n.local_update_install_starting();
            break;
        case AppUpdateState::failed:
            // The failed state covers both a cancelled attempt and a real failure; the outcome
            // tells them apart.
            status = wasCancelled() ? l10n.local_update_install_cancelled()
                                    : l10n.local_update_install_failed();
            break;
        }
        m_status->setText(status);
        // Set before applyColors, because applyContentColors reads this property to choose the
        // danger colour.
        m_status->setProperty("failed", m_latest->state == AppUpdateState::failed);
        applyColors();
    }

    void applyContentColors(const core::AppColorPalette &colors) override
    {
        m_body->setStyleSheet(u"color: %1;"_s.arg(colors.textSecondary.name()));
        m_versions->setStyleSheet(
            u"QFrame#versions { background-color: %1; border: 1px solid %2; border-radius: 12px; }"_s
                .arg(colors.surfaceMuted.name(), colors.border.name()));
        m_installedRow->applyColors(colors);
        m_latestRow->applyColors(colors);
        // The status text turns the danger colour only while the latest record is a failure.
        const bool failed = m_status->property("failed").toBool();
        m_status->setStyleSheet(
            u"color: %1;"_s.arg((failed ? colors.danger : colors.textSecondary).name()));
        m_progressBar->setStyleSheet(
            u"QProgressBar { background-color: %1; border: none; border-radius: 3px; }"
            " QProgressBar::chunk { background-color: %2; border-radius: 3px; }"_s.arg(
                colors.primarySoft.name(), colors.primary.name()));
        if (m_installButton) {
            // The icon matches the button's meaning: install when there is an asset, download
            // otherwise.
            m_installButton->setIcon(
                core::appIcon(m_result.asset ? core::AppIcon::install : core::AppIcon::download,
                              colors.onPrimary));
        }
    }

    AppVersionCheckResult m_result;
    AppUpdateInstaller m_install;
    core::UrlOpener &m_urlOpener;
    std::optional<AppUpdateSession> m_session;
    std::optional<AppUpdateProgress> m_latest;
    // Counts attempts and cancellations. A listening coroutine compares it with its own number to
    // learn whether it is still current.
    quint64 m_generation = 0;

    QFrame *m_versions = nullptr;
    VersionRow *m_installedRow = nullptr;
    VersionRow *m_latestRow = nullptr;
    QLabel *m_body = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_downloadPageButton = nullptr;
    QPushButton *m_installButton = nullptr;
    QPushButton *m_closeFilledButton = nullptr;
};

} // namespace

// Adapts the update service into an installer function. The service is captured by reference, so
// it must outlive the dialog.
QCoro::Task<> showVersionCheckResultDialog(QWidget *context, const AppVersionCheckResult &result,
                                           AppUpdateService &updates, core::UrlOpener &urlOpener)
{
    return showVersionCheckResultDialog(
        context, result,
        [&updates](const RemoteAppUpdateAsset &asset, const QString &latestLabel) {
            return updates.install(asset, latestLabel);
        },
        urlOpener);
}

QCoro::Task<> showVersionCheckResultDialog(QWidget *context, const AppVersionCheckResult &result,
                                           AppUpdateInstaller install, core::UrlOpener &urlOpener)
{
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(context, kMaximumWidth);
    auto *card = new VersionCheckResultCard(result, std::move(install), urlOpener, overlay);
    overlay->setContent(card);
    overlay->open();
    // Completes when the overlay closes. By then the finished connection has cancelled any attempt
    // still running.
    co_await core::ModalOverlay::closed(overlay);
}

} // namespace quorrel::account
