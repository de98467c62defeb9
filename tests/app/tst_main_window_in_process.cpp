#include "in_process_fixture.h"

#include "app/auth_screen.h"
#include "app/platform_app.h"
#include "remote/workspace_agent_service.h"

#include "account/auth_session_service.h"
#include "account/developer_computer_service.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/dev_setup/dev_setup_view.h"
#include "main_window/main_scaffold.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_status_cache.h"

#include "main_window/dev_setup_statuses.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

const QString kCacheKey = QLatin1String(workspace::ToolStatusCache::preferenceKey);
const QStringList kSidebarButtons = {u"local-tab-projects"_s,  u"local-tab-remote-development"_s,
                                     u"local-tab-dev-setup"_s, u"local-tab-settings"_s,
                                     u"local-more-settings"_s, u"sidebar-search"_s};

} // namespace

// The main window inside the whole application in this process, as a user meets it after the
// sign-in screen: the real registry and services, files, clock and HTTP clients against the
// fixture backend, the fake browser, scripted child processes and the tool status cache in the
// preferences.
class TestMainWindowInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessWindow> m_app;

    app::PlatformApp *root() { return m_app->root(); }
    core::Navigator &navigator() { return m_app->navigator(); }
    main_window::MainScaffold *mainWindow() { return m_app->mainWindow(); }
    template <typename T = QWidget> T *part(const QString &name)
    {
        return m_app->part<T>(name, true);
    }

    static account::DeveloperComputerService &computers()
    {
        return core::ServiceRegistry::instance().get<account::DeveloperComputerService>();
    }

    QString shownTitle() { return m_app->shownTitle(); }

    // What a user sees of the shell once it stands: the section's title and every sidebar button.
    bool showsShell()
    {
        if (shownTitle().isEmpty())
            return false;
        for (const QString &name : kSidebarButtons) {
            auto *button = part<QAbstractButton>(name);
            if (!button || !button->isVisible())
                return false;
        }
        return true;
    }

    void startSignedOut() { m_app->startSignedOut(); }
    void signIn() { m_app->signIn(); }

    void keepToolCache()
    {
        m_app->keepGitCache();
        QVERIFY(m_app->handles().preferences->string(kCacheKey));
    }

    // A cache of four tools in four sections, one of them for mobile apps, as a run at that
    // time left it; before the start.
    void keepSetupToolCache(const QDateTime &savedAt)
    {
        using workspace::DeveloperToolCategory;
        m_app->keepToolCacheSavedAt(
            {
                dev_setup::tool("git", "Git", DeveloperToolCategory::system, true),
                dev_setup::tool("code", "VS Code", DeveloperToolCategory::ide, true),
                dev_setup::tool("claude", "Claude Code CLI", DeveloperToolCategory::aiTerminal,
                                false),
                dev_setup::tool("android-sdk", "Android SDK", DeveloperToolCategory::mobile, false),
            },
            savedAt);
    }

    // What the set-up view's header says of the last check; nothing while it says nothing.
    QString shownLastChecked()
    {
        auto *text =
            part<core::ClampedText>(QString::fromLatin1(main_window::dev_setup_ids::lastChecked));
        return text && text->isVisible() ? text->text() : QString();
    }

    // The time the cache in the preferences was saved at, as the next start reads it.
    QDateTime storedCacheTime()
    {
        const std::optional<QString> text = m_app->handles().preferences->string(kCacheKey);
        if (!text)
            return {};
        const core::Json cache = core::parseJsonObject(text->toUtf8());
        return QDateTime::fromString(core::optionalString(cache, "savedAt").value_or(QString()),
                                     Qt::ISODateWithMs);
    }

    // A widget of that name anywhere in the program's window, dialogs over it included.
    template <typename T = QWidget> T *inWindow(const QString &name)
    {
        return m_app->shown<T>(name);
    }

    // The set-up view's sections with at least one card shown.
    QStringList shownSetupSections()
    {
        auto *view =
            part<main_window::DevSetupView>(QString::fromLatin1(main_window::dev_setup_ids::view));
        QStringList names;
        if (!view || !view->isVisible())
            return names;
        for (main_window::ToolCategorySection *section : view->sections()) {
            if (!section->isVisible() || section->cards().isEmpty())
                continue;
            for (const QWidget *child : section->findChildren<QWidget *>()) {
                if (child->objectName().endsWith(u"-cards"_s))
                    names.append(child->objectName());
            }
        }
        return names;
    }

    void screenshotWindow(const QString &file, bool dark) { m_app->screenshot(file, dark); }

    // Git and bash as files on PATH; Git answers its version after a while, so the check is seen
    // running. Every other Git call succeeds quietly.
    void putGitOnPath() { putStubGitOnPath(m_app->app(), m_home.path()); }

    // The announcement's registration and first heartbeat are through once the presence
    // heartbeat runs; a test that ends earlier leaves a request in flight for the next one.
    void waitForAnnouncement()
    {
        QTRY_VERIFY_WITH_TIMEOUT(computers().isHeartbeatRunning(), kRouteTimeout);
    }

    void logOut()
    {
        main_window::MainScaffold *window = mainWindow();
        QVERIFY(window);
        QVERIFY(runTask(window->controller().logout()));
    }

    // The window's picture, and its parts drawn in the theme.
    void screenshot(const QString &file, bool dark)
    {
        m_app->screenshot(file, dark);
        auto *title = part<core::ClampedText>(u"shell-page-title"_s);
        QVERIFY(title);
        QCOMPARE(core::AppColors::brightnessOf(title),
                 dark ? core::Brightness::Dark : core::Brightness::Light);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init() { m_app = std::make_unique<InProcessWindow>(m_home); }

    void cleanup() { m_app.reset(); }

    void signingInReachesTheShell()
    {
        startSignedOut();
        keepToolCache();
        signIn();

        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), kRouteTimeout);
        QCOMPARE(shownTitle(), core::AppLocalizations::current().local_tab_projects());
        auto *projects = part<QAbstractButton>(u"local-tab-projects"_s);
        QVERIFY(projects->isCheckable() && projects->isChecked());

        // The first full snapshot went to the workspace agent, with the organisation's project.
        auto &agent = core::ServiceRegistry::instance().get<remote::WorkspaceAgentService>();
        QTRY_VERIFY_WITH_TIMEOUT(!agent.localProjects().isEmpty(), kRouteTimeout);
        QCOMPARE(agent.localProjects().size(), 1);
        QCOMPARE(agent.localProjects().first().id, u"org-1-p1"_s);
        // The sign-in was announced to the computer registration, which keeps its heartbeat.
        waitForAnnouncement();
        QCOMPARE(m_app->backend()
                     .server()
                     .requests("POST", u"/my/organizations/org-1/computers/register"_s)
                     .size(),
                 1);

        screenshot(u"main_window_in_process_shell_light.png"_s, false);
        screenshot(u"main_window_in_process_shell_dark.png"_s, true);
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void loggingOutOpensTheEndSessionPageAndShowsSignIn()
    {
        startSignedOut();
        keepToolCache();
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), kRouteTimeout);
        const QPointer<main_window::MainScaffold> window = mainWindow();
        waitForAnnouncement();
        const qsizetype opened = m_app->browser().openedUrls().size();

        logOut();

        const QList<QUrl> urls = m_app->browser().openedUrls();
        QCOMPARE(urls.size(), opened + 1);
        QCOMPARE(urls.last().path(), QLatin1String(FixturePlatformBackend::logoutPath));
        QTRY_COMPARE(navigator().currentRouteName(), u"/"_s);
        QVERIFY(qobject_cast<app::AuthScreen *>(navigator().currentRouteWidget()));
        QVERIFY(!core::ServiceRegistry::instance().get<account::AuthSessionService>().isSignedIn());
        // The main window goes once the sign-in screen has faded in.
        QTRY_VERIFY(window.isNull());
        QVERIFY(!computers().isHeartbeatRunning());
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void signingInAgainReopensTheLastSection()
    {
        startSignedOut();
        keepToolCache();
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), kRouteTimeout);
        waitForAnnouncement();
        auto *devSetup = part<QAbstractButton>(u"local-tab-dev-setup"_s);
        QTest::mouseClick(devSetup, Qt::LeftButton);
        const QString devSetupTitle = core::AppLocalizations::current().local_tab_dev_setup();
        QTRY_COMPARE(shownTitle(), devSetupTitle);

        logOut();
        QTRY_COMPARE(navigator().currentRouteName(), u"/"_s);
        signIn();

        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), kRouteTimeout);
        waitForAnnouncement();
        QCOMPARE(shownTitle(), devSetupTitle);
        QVERIFY(part<QAbstractButton>(u"local-tab-dev-setup"_s)->isChecked());
        QVERIFY(!part<QAbstractButton>(u"local-tab-projects"_s)->isChecked());
        QCOMPARE(m_app->backend().tokenExchanges().size(), 2);

        // Leaves the next window of this process where a first one starts.
        QTest::mouseClick(part<QAbstractButton>(u"local-tab-projects"_s), Qt::LeftButton);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_projects());
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void theSidebarOpensTheSetupViewWhichFiltersAndRechecks()
    {
        // One project needs a mobile app, the other only a web site.
        m_app->backend().setProjects(
            u"org-1"_s,
            R"([{"id":"org-1-web","name":"Web Shop","slug":"web-shop","accessLevel":"developer",)"
            R"("createdAt":"2026-01-02T03:04:05Z","repositories":[{"type":"web","name":"shop",)"
            R"("repositoryName":"shop","techStack":"react"}]},)"
            R"({"id":"org-1-app","name":"Field App","slug":"field-app","accessLevel":"developer",)"
            R"("createdAt":"2026-01-02T03:04:05Z","repositories":[{"type":"app","name":"mobile",)"
            R"("repositoryName":"mobile","techStack":"flutter"}]}])");
        putGitOnPath();
        // The last check is long past, so a new one shows another time.
        const QDateTime checkedBefore(QDate(2026, 1, 2), QTime(8, 15));
        keepSetupToolCache(checkedBefore);
        startSignedOut();
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), kRouteTimeout);
        waitForAnnouncement();

        QTest::mouseClick(part<QAbstractButton>(u"local-tab-dev-setup"_s), Qt::LeftButton);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_dev_setup());
        const QString mobile = u"local-dev-setup-category-mobile-cards"_s;
        QTRY_VERIFY_WITH_TIMEOUT(shownSetupSections().contains(mobile), kRouteTimeout);
        const QStringList allSections = shownSetupSections();
        QVERIFY(part(main_window::dev_setup_ids::toolCard(u"git"_s))->isVisible());
        auto *hint = part(QString::fromLatin1(main_window::dev_setup_ids::filterHint));
        QVERIFY(!hint || !hint->isVisible());

        // The filter dialog lists the fixture's projects; choosing the web project narrows.
        auto *filterButton =
            part<QAbstractButton>(QString::fromLatin1(main_window::dev_setup_ids::filterButton));
        QVERIFY(filterButton);
        QTest::mouseClick(filterButton, Qt::LeftButton);
        QTRY_VERIFY(inWindow(main_window::dev_setup_ids::filterChip(u"org-1-app"_s)));
        auto *chip =
            inWindow<QAbstractButton>(main_window::dev_setup_ids::filterChip(u"org-1-web"_s));
        QVERIFY(chip);
        QTRY_VERIFY(chip->isVisible());
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(mainWindow()->controller().devSetupProjectFilter(),
                     std::optional<QString>(u"org-1-web"_s));
        QTRY_VERIFY(part(QString::fromLatin1(main_window::dev_setup_ids::filterHint)) &&
                    part(QString::fromLatin1(main_window::dev_setup_ids::filterHint))->isVisible());
        QVERIFY(!shownSetupSections().contains(mobile));
        QVERIFY(shownSetupSections().size() < allSections.size());
        QTRY_VERIFY(
            part(QString::fromLatin1(main_window::dev_setup_ids::filterClear)) &&
            part(QString::fromLatin1(main_window::dev_setup_ids::filterClear))->isVisible());

        screenshotWindow(u"dev_setup_in_process_light.png"_s, false);
        screenshotWindow(u"dev_setup_in_process_dark.png"_s, true);
        screenshotWindow(u"dev_setup_in_process_light.png"_s, false);

        const core::AppLocalizations &texts = core::AppLocalizations::current();
        QCOMPARE(shownLastChecked(), texts.local_tool_check_last_checked(u"02.01.2026 08:15"_s));

        // Re-check runs the tool check in place of the shell, then the shell returns.
        auto *recheck =
            part<QAbstractButton>(QString::fromLatin1(main_window::dev_setup_ids::recheck));
        QVERIFY(recheck);
        QTRY_VERIFY(recheck->isEnabled());
        const QDateTime pressedAt = m_app->handles().clock->now().toLocalTime();
        QTest::mouseClick(recheck, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(part(u"workspace_tool_check"_s) &&
                                     part(u"workspace_tool_check"_s)->isVisible(),
                                 kRouteTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), 30000);
        QCOMPARE(shownTitle(), texts.local_tab_dev_setup());
        QTRY_VERIFY_WITH_TIMEOUT(!shownSetupSections().isEmpty(), kRouteTimeout);

        // The header tells the time of this check, as the cache keeps it for the next start.
        const QDateTime checked = storedCacheTime();
        QVERIFY2(checked >= pressedAt, qPrintable(checked.toString(Qt::ISODateWithMs)));
        const QString checkedText = checked.toString(u"dd.MM.yyyy HH:mm"_s);
        QTRY_COMPARE(shownLastChecked(), texts.local_tool_check_last_checked(checkedText));
        screenshotWindow(u"dev_setup_in_process_rechecked_light.png"_s, false);
        screenshotWindow(u"dev_setup_in_process_rechecked_dark.png"_s, true);
        screenshotWindow(u"dev_setup_in_process_rechecked_light.png"_s, false);

        // Leaves the next window of this process where a first one starts.
        QTest::mouseClick(part<QAbstractButton>(u"local-tab-projects"_s), Qt::LeftButton);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_projects());
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
    }

    void aFirstStartWithoutToolCacheChecksTheToolsThenShowsTheShell()
    {
        putGitOnPath();
        startSignedOut();
        QVERIFY(!m_app->handles().preferences->string(kCacheKey));
        signIn();

        // The tool check fills the window, without the shell around it.
        QTRY_VERIFY_WITH_TIMEOUT(part(u"workspace_tool_check"_s) &&
                                     part(u"workspace_tool_check"_s)->isVisible(),
                                 kRouteTimeout);
        QVERIFY(shownTitle().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), 30000);
        waitForAnnouncement();
        QVERIFY(!part(u"workspace_tool_check"_s) || !part(u"workspace_tool_check"_s)->isVisible());
        // The check kept the whole catalogue as the cache, Git as found.
        QVERIFY(m_app->handles().preferences->string(kCacheKey));
        bool askedGit = false;
        for (const FakeProcessRunner::Call &call : m_app->handles().processes->calls())
            askedGit = askedGit || call.command.arguments == QStringList{u"--version"_s};
        QVERIFY(askedGit);
        auto &agent = core::ServiceRegistry::instance().get<remote::WorkspaceAgentService>();
        QTRY_VERIFY_WITH_TIMEOUT(!agent.localProjects().isEmpty(), kRouteTimeout);
        QCOMPARE(m_app->unexpectedCalls(), QStringList());
        QStringList errors;
        for (const core::LogRecord &record : m_app->errors())
            errors.append(record.message + u": "_s + core::describeException(record.error).message);
        QCOMPARE(errors.join(u"\n"_s), QString());
    }
};

QTEST_MAIN(TestMainWindowInProcess)
#include "tst_main_window_in_process.moc"
