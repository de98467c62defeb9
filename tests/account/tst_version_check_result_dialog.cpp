/*
 * Tests the dialog that shows the result of a version check, covering three cases: up to date, an
 * update with an installer, and an update that only offers the download page.
 * showVersionCheckResultDialog puts a card over a test window and returns a task that ends when
 * the card closes. The test keeps that task in m_dialog and awaits it in expectClosed. Install
 * attempts go to ScriptedInstaller, which records each start and lets the test push progress
 * records and finish or drop the attempt, and page opens go to RecordingOpener. Two tests use a
 * real update service against a local HTTP fixture server instead. init builds the window with a
 * snack bar host and a homepage base URL, and cleanup closes any dialog still open with Escape
 * before the window goes.
 */
#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include "account/app_update_service.h"
#include "account/app_version_check.h"
#include "account/ui/version_check_result_dialog.h"

#include "core/build_settings.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/url_opener.h"
#include "core/platform_urls.h"
#include "core/ui/app_colors.h"
#include "core/ui/platform_theme.h"
#include "core/ui/root_keys.h"
#include "core/ui/snack_bar_host.h"

#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/fixture_http_server.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// An exe asset for Windows x64; the scripted tests only compare it, and the real-download test
// replaces its URL, hash, type and size.
RemoteAppUpdateAsset installer()
{
    RemoteAppUpdateAsset asset;
    asset.platform = u"windows"_s;
    asset.arch = u"x64"_s;
    asset.installerType = AppUpdateInstallerType::exe;
    asset.fileName = u"trelvix-quorrel-0.27.0-210.exe"_s;
    asset.url = u"https://downloads.example.test/setup.exe"_s;
    asset.sha256 = u"ab"_s;
    asset.sizeBytes = 100;
    return asset;
}

// kUpToDate has equal versions and no asset, kUpdate carries the installer, and kDownloadOnly
// reports an update without an asset, which the dialog offers as a download page only.
const AppVersionCheckResult kUpToDate{u"0.26.1-209"_s, u"0.26.1-209"_s, false, std::nullopt};
const AppVersionCheckResult kUpdate{u"0.26.1-209"_s, u"0.27.0-210"_s, true, installer()};
const AppVersionCheckResult kDownloadOnly{u"0.26.1-209"_s, u"0.27.0-210"_s, true, std::nullopt};

// Hands out sessions whose records the test pushes.
struct ScriptedInstaller
{
    // One entry per install start, with the asset and the latest-version label the dialog passed.
    struct Call
    {
        RemoteAppUpdateAsset asset;
        QString latestLabel;
    };
    QList<Call> calls;
    // Replaced on every start; resetting it drops the producer, which the dialog sees as the
    // attempt ending.
    std::optional<core::OperationReporter<AppUpdateProgress>> reporter;
    // Counts cancel requests reaching the current attempt.
    int cancels = 0;

    // The returned function captures this, so the ScriptedInstaller must outlive any dialog using
    // it; cleanup replaces it only after the dialog is gone.
    AppUpdateInstaller function()
    {
        return [this](const RemoteAppUpdateAsset &asset, const QString &label) {
            calls << Call{asset, label};
            reporter.emplace();
            reporter->acceptCancel([this] { ++cancels; });
            return reporter->session();
        };
    }
    // push and finish need a started attempt, since they go through the reporter made on the last
    // call.
    void push(AppUpdateProgress record) { reporter->report(std::move(record)); }
    void finish(core::OperationResult result) { reporter->finish(std::move(result)); }
};

// Records every URL it is asked to open and answers with the answer field, so a false answer makes
// opening the page fail.
class RecordingOpener final : public core::UrlOpener
{
public:
    bool answer = true;
    QList<QUrl> opened;
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened << url;
        co_return answer;
    }
};

} // namespace

// Lets OperationResult be a QTest data column.
Q_DECLARE_METATYPE(quorrel::core::OperationResult)

class TestVersionCheckResultDialog : public QObject
{
    Q_OBJECT

private:
    // Saved in initTestCase and put back in cleanup, because the theme test changes the
    // application palette.
    QPalette m_defaultPalette;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through the parent pointer.
    core::SnackBarHost *m_snackBars = nullptr;
    std::unique_ptr<core::BuildSettingsOverride> m_settings;
    RecordingOpener m_opener;
    ScriptedInstaller m_installer;
    // Optional so the task can be moved into runTask and then cleared.
    std::optional<QCoro::Task<>> m_dialog;

    const core::AppLocalizations &l10n() { return core::AppLocalizations::current(); }

    // Found by object name below the window, so it is null once the dialog has removed its card.
    QWidget *card() const
    {
        return m_window->findChild<QWidget *>(u"version-check-result-dialog"_s);
    }
    // Gives nullptr when the card is gone.
    template <typename T> T *part(const QString &name) const
    {
        QWidget *dialog = card();
        return dialog ? dialog->findChild<T *>(name) : nullptr;
    }
    QString text(const QString &name) const
    {
        const auto *label = part<QLabel>(name);
        // A missing label yields "<missing name>", so a comparison fails with a readable value.
        return label ? label->text() : u"<missing %1>"_s.arg(name);
    }
    bool emphasized(const QString &row) const
    {
        QWidget *line = part<QWidget>(row);
        // Reads the "emphasized" property of the row's version-value label; a missing row counts
        // as not emphasized.
        return line &&
               line->findChild<QLabel *>(u"version-value"_s)->property("emphasized").toBool();
    }
    // Object names in findChildren order, which the ordered comparisons rely on; the close tool
    // button is not a QPushButton, so it is never listed.
    QStringList buttons() const
    {
        QStringList names;
        for (const QPushButton *button : card()->findChildren<QPushButton *>())
            names << button->objectName();
        return names;
    }

    // A failed QVERIFY here only returns from this helper, so the calling test carries on after
    // it.
    void open(const AppVersionCheckResult &result)
    {
        m_dialog.emplace(
            showVersionCheckResultDialog(m_window.get(), result, m_installer.function(), m_opener));
        QVERIFY(card());
        QVERIFY(card()->isVisible());
    }
    // The dialog's task has ended and the dialog is gone.
    void expectClosed()
    {
        QVERIFY(m_dialog);
        // Waits up to five seconds for the dialog's task, then polls with events until the card is
        // gone.
        QVERIFY(runTask(std::move(*m_dialog), 5s));
        m_dialog.reset();
        QTRY_VERIFY(!card());
    }
    void push(AppUpdateProgress record)
    {
        m_installer.push(std::move(record));
        // Gives the dialog time to handle the record before the next check.
        processEventsFor(10ms);
    }

private slots:
    void initTestCase()
    {
        m_defaultPalette = QApplication::palette();
        // German texts and locale make the expected strings match and put the "/de/" segment into
        // the download page URL.
        core::AppLocalizations::setCurrent(*core::AppLocalizations::forLanguage(u"de"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_snackBars = new core::SnackBarHost(m_window.get());
        // The dialog's snack bars are shown through this key, so tests read them from m_snackBars.
        core::rootScaffoldMessengerKey().attach(m_snackBars);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_settings =
            std::make_unique<core::BuildSettingsOverride>(core::BuildSettings::current().with(
                core::kHomepageBaseUrlKey, u"https://www.example.test"_s));
        m_opener.answer = true;
        m_opener.opened.clear();
        // A fresh installer resets calls, cancels and any reporter left over.
        m_installer = {};
    }

    void cleanup()
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(m_defaultPalette);
        // An open dialog is closed with Escape and its task awaited while the window still exists.
        if (m_dialog && card()) {
            QTest::keyClick(card(), Qt::Key_Escape);
            runTask(std::move(*m_dialog), 5s);
        }
        m_dialog.reset();
        m_window.reset();
        m_settings.reset();
        // An attempt left open ends as its producer goes, and with it the dialog's listener.
        m_installer = {};
        processEventsFor(10ms);
    }

    void upToDateShowsOnlyTheCloseButton()
    {
        open(kUpToDate);
        QCOMPARE(text(u"title"_s), l10n().local_version_check_up_to_date_title());
        QCOMPARE(text(u"body"_s), l10n().local_version_check_up_to_date_body());
        QCOMPARE(
            part<QWidget>(u"installed-version"_s)->findChild<QLabel *>(u"version-value"_s)->text(),
            u"0.26.1-209"_s);
        QVERIFY(emphasized(u"installed-version"_s));
        QVERIFY(!emphasized(u"latest-version"_s));
        QCOMPARE(buttons(), QStringList{u"close-button"_s});
        QCOMPARE(part<QPushButton>(u"close-button"_s)->text(), l10n().platform_action_close());
        QVERIFY(!part<QProgressBar>(u"progress"_s)->isVisible());
        // The card stays at most 480 pixels wide.
        QVERIFY(card()->width() <= 480);

        QTest::mouseClick(part<QPushButton>(u"close-button"_s), Qt::LeftButton);
        expectClosed();
    }

    void anUpdateWithAnInstallerOffersTheInstall()
    {
        open(kUpdate);
        QCOMPARE(text(u"title"_s), l10n().local_version_check_update_available_title());
        QCOMPARE(text(u"body"_s), l10n().local_version_check_update_available_body());
        QVERIFY(!emphasized(u"installed-version"_s));
        QVERIFY(emphasized(u"latest-version"_s));
        QCOMPARE(
            part<QWidget>(u"latest-version"_s)->findChild<QLabel *>(u"version-value"_s)->text(),
            u"0.27.0-210"_s);
        // The download page comes first and the install button second.
        QCOMPARE(buttons(), (QStringList{u"download-page"_s, u"install"_s}));
        QCOMPARE(part<QPushButton>(u"install"_s)->text(), l10n().local_update_install_button());
        QCOMPARE(part<QPushButton>(u"download-page"_s)->text(),
                 l10n().local_update_available_download());
        QVERIFY(!part<QPushButton>(u"install"_s)->icon().isNull());
        // The close control is a tool button whose tooltip carries the close text.
        QCOMPARE(part<QToolButton>(u"close"_s)->toolTip(), l10n().platform_action_close());
    }

    void showsTheProgressOfARunningInstall()
    {
        open(kUpdate);
        auto *install = part<QPushButton>(u"install"_s);
        auto *downloadPage = part<QPushButton>(u"download-page"_s);
        auto *bar = part<QProgressBar>(u"progress"_s);
        QTest::mouseClick(install, Qt::LeftButton);

        QCOMPARE(m_installer.calls.size(), 1);
        QCOMPARE(m_installer.calls.first().asset, installer());
        QCOMPARE(m_installer.calls.first().latestLabel, u"0.27.0-210"_s);
        QVERIFY(bar->isVisible());
        // The bar is indeterminate until a total is known.
        QCOMPARE(bar->maximum(), 0); // indeterminate until a total is known
        QCOMPARE(text(u"status"_s), l10n().local_update_install_downloading());
        QVERIFY(!install->isEnabled());
        QVERIFY(!downloadPage->isEnabled());

        // 25 of 100 bytes: the bar uses 1000 steps, so its value is 250 with a maximum of 1000;
        // verifying has no total, so the bar is indeterminate again.
        push({AppUpdateState::downloading, 25, 100, {}});
        QTRY_COMPARE(bar->value(), 250);
        QCOMPARE(bar->maximum(), 1000);
        push({AppUpdateState::verifying, 0, 0, {}});
        QTRY_COMPARE(text(u"status"_s), l10n().local_update_install_verifying());
        QCOMPARE(bar->maximum(), 0);
        push({AppUpdateState::installing, 0, 0, {}});
        QTRY_COMPARE(text(u"status"_s), l10n().local_update_install_starting());
        QVERIFY(!install->isEnabled());

        // Clicking again while it runs starts nothing.
        QTest::mouseClick(install, Qt::LeftButton);
        QCOMPARE(m_installer.calls.size(), 1);
        QCOMPARE(m_opener.opened.size(), 0);
    }

    // The status comes from the OperationResult alone, the failure message is never shown, and the
    // producer-gone row drops the reporter instead of finishing.
    void aFailedInstallShowsWhyAndAllowsAnotherStart_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<core::OperationResult>("result");
        QTest::addColumn<QString>("status");
        const auto de = core::AppLocalizations::forLanguage(u"de");
        QTest::newRow("cancelled") << u"cancelled"_s << core::OperationResult::cancelled()
                                   << de->local_update_install_cancelled();
        QTest::newRow("other failure")
            << u"Checksum mismatch: expected a, got b."_s
            << core::OperationResult::failed(u"Checksum mismatch: expected a, got b."_s)
            << de->local_update_install_failed();
        // The outcome decides, not the record's text.
        QTest::newRow("failure whose text reads cancelled")
            << u"cancelled"_s << core::OperationResult::failed(u"cancelled"_s)
            << de->local_update_install_failed();
        QTest::newRow("cancel with another text")
            << u"Update cancelled."_s << core::OperationResult::cancelled()
            << de->local_update_install_cancelled();
        QTest::newRow("producer gone")
            << core::producerGoneReason()
            << core::OperationResult::failed(core::producerGoneReason())
            << de->local_update_install_failed();
    }

    void aFailedInstallShowsWhyAndAllowsAnotherStart()
    {
        QFETCH(QString, message);
        QFETCH(core::OperationResult, result);
        QFETCH(QString, status);
        open(kUpdate);
        auto *install = part<QPushButton>(u"install"_s);
        QTest::mouseClick(install, Qt::LeftButton);
        push({AppUpdateState::downloading, 10, 100, {}});
        // Destroying the reporter ends the session without a finish record, and the dialog shows
        // that as a failure.
        if (message == core::producerGoneReason()) {
            m_installer.reporter.reset();
        } else {
            push({AppUpdateState::failed, 0, 0, message});
            m_installer.finish(result);
        }

        QTRY_COMPARE(text(u"status"_s), status);
        QVERIFY(!text(u"status"_s).contains(u"Checksum"_s));
        auto *statusLine = part<QLabel>(u"status"_s);
        // The status line uses the theme's danger color.
        QVERIFY(statusLine->styleSheet().contains(core::AppColors::of(card()).danger.name()));
        QVERIFY(install->isEnabled());
        QVERIFY(part<QPushButton>(u"download-page"_s)->isEnabled());

        // A new start makes a second call and does not cancel the failed attempt.
        QTest::mouseClick(install, Qt::LeftButton);
        QCOMPARE(m_installer.calls.size(), 2);
        QCOMPARE(text(u"status"_s), l10n().local_update_install_downloading());
        QCOMPARE(m_installer.cancels, 0);
    }

    // Without an asset the filled button reads as download and opens the same page as the other
    // button; no install starts, no progress shows and no snack bar appears.
    void withoutAnInstallerBothButtonsOpenTheDownloadPage()
    {
        open(kDownloadOnly);
        QCOMPARE(text(u"body"_s), l10n().local_version_check_update_download_only_body());
        auto *filled = part<QPushButton>(u"install"_s);
        QCOMPARE(filled->text(), l10n().local_update_available_download());
        QTest::mouseClick(filled, Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>(u"download-page"_s), Qt::LeftButton);
        QTRY_COMPARE(m_opener.opened.size(), 2);
        const QUrl page(core::platformSetupAppUrl(QLocale()));
        QCOMPARE(page, QUrl(u"https://www.example.test/de/downloads/"_s));
        QCOMPARE(m_opener.opened, (QList<QUrl>{page, page}));
        QVERIFY(m_installer.calls.isEmpty());
        QVERIFY(!part<QProgressBar>(u"progress"_s)->isVisible());
        QCOMPARE(m_snackBars->currentText(), QString());
    }

    // A real check for linux_x64 against a manifest listing a Windows exe and a Linux deb comes
    // back without an asset. The dialog then only opens the page: the server sees just the
    // manifest request, nothing lands in the temporary folder and no process runs.
    void aCheckOnLinuxOffersTheDownloadPageOnly()
    {
        FixtureHttpServer server;
        const auto windowsInstaller = core::Json{
            {"platform", "windows"},
            {"arch", "x64"},
            {"installer_type", "exe"},
            {"file_name", "trelvix-quorrel-0.27.0-210.exe"},
            {"url", server.url(u"/setup.exe"_s).toString().toStdString()},
            {"sha256", "ab"},
            {"size_bytes", 100}};
        core::Json linuxPackage = windowsInstaller;
        linuxPackage["platform"] = "linux";
        linuxPackage["installer_type"] = "deb";
        linuxPackage["file_name"] = "trelvix-quorrel-0.27.0-210.deb";
        linuxPackage["url"] = server.url(u"/setup.deb"_s).toString().toStdString();
        const core::Json manifest{{"version", "0.27.0"},
                                  {"build", 210},
                                  {"assets", core::Json::array({windowsInstaller, linuxPackage})}};
        server.route("GET", u"/local-client-version.json"_s)
            .reply(FixtureReply::json(core::dumpJson(manifest)));
        // The old override is dropped first, so BuildSettings::current() is read without it.
        m_settings.reset();
        m_settings =
            std::make_unique<core::BuildSettingsOverride>(core::BuildSettings::current().with(
                core::kHomepageBaseUrlKey, server.baseUrl().toString() + u"/"_s));

        core::NetworkHttpClient http;
        AppVersionCheckService check(http, u"linux_x64"_s);
        const std::optional<AppVersionCheckResult> result = runTask(check.checkForUpdate());
        QVERIFY(result);
        QVERIFY(!result->asset);

        QTemporaryDir temporary;
        core::LocalFileSystem files;
        FakeProcessRunner processes;
        core::MemoryEnvironment environment;
        core::FixedPlatformPaths paths;
        paths.temporary = temporary.path();
        ManualClock clock;
        // The exit callback fails the test if the update service ever calls it.
        AppUpdateService updates(http, files, processes, environment, paths, clock,
                                 [](int) { QFAIL("the program must not end"); });
        m_dialog.emplace(showVersionCheckResultDialog(m_window.get(), *result, updates, m_opener));
        QCOMPARE(text(u"body"_s), l10n().local_version_check_update_download_only_body());
        QCOMPARE(part<QPushButton>(u"install"_s)->text(), l10n().local_update_available_download());
        QTest::mouseClick(part<QPushButton>(u"install"_s), Qt::LeftButton);
        QTRY_COMPARE(m_opener.opened.size(), 1);
        QCOMPARE(m_opener.opened.first(), QUrl(core::platformSetupAppUrl(QLocale())));
        processEventsFor(50ms);
        QCOMPARE(server.requests().size(), 1); // the manifest; no installer
        QVERIFY(QDir(temporary.path()).isEmpty());
        QVERIFY(processes.calls().isEmpty());
    }

    void aPageThatCannotBeOpenedShowsASnackBar()
    {
        // A false answer from the opener shows the open-failed snack bar.
        m_opener.answer = false;
        open(kUpdate);
        QTest::mouseClick(part<QPushButton>(u"download-page"_s), Qt::LeftButton);
        QTRY_COMPARE(m_snackBars->currentText(), l10n().local_update_available_open_failed());
    }

    void anUnconfiguredPageShowsASnackBar()
    {
        // With "not-configured" as the base URL the dialog opens nothing and shows the same snack
        // bar; the local override ends with the test.
        m_settings.reset();
        const core::BuildSettingsOverride unset(
            core::BuildSettings::current().with(core::kHomepageBaseUrlKey, u"not-configured"_s));
        open(kUpdate);
        QTest::mouseClick(part<QPushButton>(u"download-page"_s), Qt::LeftButton);
        QTRY_COMPARE(m_snackBars->currentText(), l10n().local_update_available_open_failed());
        QVERIFY(m_opener.opened.isEmpty());
    }

    // Each of the three ways to close must cancel the running attempt exactly once.
    void closingDuringADownloadCancelsIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << u"button"_s;
        QTest::newRow("Escape") << u"escape"_s;
        QTest::newRow("click outside") << u"outside"_s;
    }

    void closingDuringADownloadCancelsIt()
    {
        QFETCH(QString, how);
        open(kUpdate);
        QTest::mouseClick(part<QPushButton>(u"install"_s), Qt::LeftButton);
        push({AppUpdateState::downloading, 10, 100, {}});
        QCOMPARE(m_installer.cancels, 0);
        if (how == u"button"_s) {
            QTest::mouseClick(part<QToolButton>(u"close"_s), Qt::LeftButton);
        } else if (how == u"escape"_s) {
            QTest::keyClick(card(), Qt::Key_Escape);
        } else {
            QWidget *overlay = m_window->findChild<QWidget *>(u"modal-overlay"_s);
            // A click at (5, 5) on the overlay, which lies outside the card.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(m_installer.cancels, 1);
        expectClosed();
        // Late records reach nobody.
        m_installer.push({AppUpdateState::failed, 0, 0, u"cancelled"_s});
        m_installer.finish(core::OperationResult::cancelled());
        processEventsFor(20ms);
    }

    void aClickInsideTheCardKeepsItOpen()
    {
        open(kUpToDate);
        QTest::mouseClick(part<QLabel>(u"body"_s), Qt::LeftButton);
        processEventsFor(20ms);
        QVERIFY(card());
        QVERIFY(card()->isVisible());
    }

    // A real service downloads 2048 bytes in 512-byte pieces, 5 ms apart, with matching size and
    // hash; the test checks that the dialog shows the failure, makes one request and allows
    // another start.
    void runsARealAttemptToItsFailure()
    {
        FixtureHttpServer server;
        const QByteArray body(2048, 'q');
        server.route("GET", u"/setup.deb"_s).reply(FixtureReply::bytes(body).inPieces(512, 5ms));
        QTemporaryDir temporary;
        core::NetworkHttpClient http;
        core::LocalFileSystem files;
        FakeProcessRunner processes;
        core::MemoryEnvironment environment;
        core::FixedPlatformPaths paths;
        paths.temporary = temporary.path();
        ManualClock clock;
        AppUpdateService updates(http, files, processes, environment, paths, clock,
                                 [](int) { QFAIL("the program must not end"); });
        AppVersionCheckResult result = kUpdate;
        result.asset->installerType = AppUpdateInstallerType::deb;
        result.asset->url = server.url(u"/setup.deb"_s).toString();
        result.asset->sizeBytes = body.size();
        result.asset->sha256 =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());

        m_dialog.emplace(showVersionCheckResultDialog(m_window.get(), result, updates, m_opener));
        QTest::mouseClick(part<QPushButton>(u"install"_s), Qt::LeftButton);
        QTRY_COMPARE(text(u"status"_s), l10n().local_update_install_failed());
        QVERIFY(part<QPushButton>(u"install"_s)->isEnabled());
        QCOMPARE(server.requests().size(), 1);
        QTest::mouseClick(part<QToolButton>(u"close"_s), Qt::LeftButton);
        expectClosed();
    }

    void followsTheThemeAndWritesPicturesForAPersonToLookAt()
    {
        open(kUpdate);
        QTest::mouseClick(part<QPushButton>(u"install"_s), Qt::LeftButton);
        push({AppUpdateState::downloading, 40, 100, {}});
        // For light and dark, the app palette and style sheet are set; the title must use that
        // theme's primary text color, and a screenshot is saved to the working folder.
        for (const auto brightness : {core::Brightness::Light, core::Brightness::Dark}) {
            const core::PlatformTheme theme = core::platformTheme(brightness);
            // As the root view does it.
            QApplication::setPalette(theme.palette);
            qApp->setStyleSheet(theme.styleSheet);
            processEventsFor(30ms);
            const QString expected = theme.colors->textPrimary.name();
            QVERIFY2(part<QLabel>(u"title"_s)->styleSheet().contains(expected),
                     qPrintable(part<QLabel>(u"title"_s)->styleSheet()));
            const bool dark = brightness == core::Brightness::Dark;
            QVERIFY(m_window->grab().save(dark ? u"version_check_result_dialog_dark.png"_s
                                               : u"version_check_result_dialog_light.png"_s));
        }
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestVersionCheckResultDialog)
#include "tst_version_check_result_dialog.moc"
