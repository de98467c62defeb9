#include "test_platform.h"

#include "app/auth_screen.h"
#include "app/platform_app.h"

#include "account/developer_computer_service.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/clamped_text.h"
#include "main_window/dev_setup/dev_setup_ids.h"
#include "main_window/main_scaffold.h"
#include "main_window/search/search_dialog.h"
#include "workspace/developer_workspace_service.h"

#include "main_window/dev_setup_statuses.h"
#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;

namespace {

constexpr int kRouteTimeout = 20000;

} // namespace

// Links handed over by the system, the install-tools report and the quick search, in the whole
// application in this process against the fixture backend.
class TestLinksInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessApplication> m_app;
    QStringList m_unexpectedCalls;

    app::PlatformApp *root() { return m_app->view().findChild<app::PlatformApp *>(); }
    core::Navigator &navigator() { return root()->navigator(); }
    main_window::MainScaffold *mainWindow()
    {
        return qobject_cast<main_window::MainScaffold *>(navigator().currentRouteWidget());
    }
    template <typename T = QWidget> T *part(const QString &name)
    {
        main_window::MainScaffold *window = mainWindow();
        if (!window)
            return nullptr;
        for (T *widget : window->findChildren<T *>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    // Dialogs lie over the program's whole window.
    template <typename T = QWidget> T *inView(const QString &name)
    {
        for (T *widget : m_app->view().findChildren<T *>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    QString shownTitle()
    {
        auto *title = part<core::ClampedText>(u"shell-page-title"_s);
        return title ? title->text() : QString();
    }

    // A tool status cache as an earlier start left it, so no tool check runs.
    void keepToolCache()
    {
        using workspace::DeveloperToolCategory;
        const QList<workspace::DeveloperToolStatus> tools = {
            dev_setup::tool("git", "Git", DeveloperToolCategory::system, true),
            dev_setup::tool("code", "VS Code", DeveloperToolCategory::ide, true),
        };
        auto &service =
            core::ServiceRegistry::instance().get<workspace::DeveloperWorkspaceService>();
        QVERIFY(runTask(service.persistToolStatuses(tools)));
    }

    void signInToTheShell()
    {
        QVERIFY(m_app->start());
        QVERIFY(root());
        QTRY_COMPARE_WITH_TIMEOUT(navigator().currentRouteName(), u"/"_s, kRouteTimeout);
        keepToolCache();
        auto *screen = qobject_cast<app::AuthScreen *>(navigator().currentRouteWidget());
        QVERIFY(screen);
        auto *button =
            screen->findChild<QPushButton *>(QLatin1String(app::AuthScreen::signInButtonId));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(navigator().currentRouteName(), u"/home"_s, kRouteTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!shownTitle().isEmpty(), kRouteTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow()->controller().holder().snapshot(), kRouteTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(core::ServiceRegistry::instance()
                                     .get<account::DeveloperComputerService>()
                                     .isHeartbeatRunning(),
                                 kRouteTimeout);
    }

    QByteArrayList setupReports(const QString &projectId)
    {
        QByteArrayList bodies;
        for (const RecordedRequest &request : m_app->backend().server().requests(
                 "POST", u"/my/projects/"_s + projectId + u"/setup-tools"_s))
            bodies.append(request.body);
        return bodies;
    }

    // Leaves the next window of this process where a first one starts.
    void backToProjects()
    {
        if (main_window::MainScaffold *window = mainWindow())
            window->controller().showSection(main_window::DesktopSection::projects);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init()
    {
        m_unexpectedCalls.clear();
        for (const QString &folder : {u"roaming"_s, u"bin"_s, u".config"_s, u"Documents"_s})
            QDir(m_home.filePath(folder)).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.filePath(u"roaming/olmuth"_s)));
        m_app = std::make_unique<InProcessApplication>(m_home);
        m_app->handles().environment->set(u"APPDATA"_s, m_home.filePath(u"roaming"_s));
        m_app->handles().processes->setUnexpectedCallHandler(
            [this](const QString &message) { m_unexpectedCalls.append(message); });
    }

    void cleanup()
    {
        backToProjects();
        m_app.reset();
    }

    void aHandedOverLinkRaisesTheWindowAndFiltersTheSetupView()
    {
        signInToTheShell();
        const int activations = m_app->handles().windowActivator->activations;
        m_app->handles().deepLinks->deliver(u"trelvix://open-project?projectId=org-1-p1"_s);
        QTRY_COMPARE(m_app->handles().windowActivator->activations, activations + 1);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_dev_setup());
        main_window::MainScaffoldController &controller = mainWindow()->controller();
        QCOMPARE(controller.devSetupProjectFilter(), std::optional<QString>(u"org-1-p1"_s));
        QTRY_VERIFY(part(QString::fromLatin1(main_window::dev_setup_ids::filterHint)));
        QTRY_VERIFY(
            !core::ServiceRegistry::instance().get<core::PlatformDeepLinkService>().pendingLink());
        QCOMPARE(m_unexpectedCalls, QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void anInstallToolsLinkReportsToThePlatform()
    {
        signInToTheShell();
        m_app->handles().deepLinks->deliver(u"olmuth:install-tools?projectId=org-1-p1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(setupReports(u"org-1-p1"_s).size() >= 2, kRouteTimeout);
        const QByteArrayList reports = setupReports(u"org-1-p1"_s);
        QVERIFY2(reports.last().contains(R"({"id":"git","name":"Git","status":"installed"})"),
                 reports.last().constData());
        QCOMPARE(reports.first(), reports.last());
        QCOMPARE(m_unexpectedCalls, QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }

    void ctrlKLeadsToAProject()
    {
        signInToTheShell();
        main_window::MainScaffoldController &controller = mainWindow()->controller();
        controller.showSection(main_window::DesktopSection::settings);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_settings());
        const qsizetype listed =
            m_app->backend().server().requests("GET", u"/my/organizations/org-1/projects"_s).size();

        QWidget *shell = part(u"main-shell"_s);
        QVERIFY(shell);
        // Shortcuts reach only the active window.
        m_app->view().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_app->view()));
        shell->setFocus();
        QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(inView(QString::fromLatin1(main_window::search_ids::dialog)));
        auto *row = inView<QAbstractButton>(main_window::search_ids::result(5));
        QVERIFY(row);
        QCOMPARE(row->text(), u"Project of org-1"_s);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(shownTitle(), core::AppLocalizations::current().local_tab_projects());
        QTRY_COMPARE(controller.expandedProjectsRevision() > 0, true);
        QCOMPARE(
            m_app->backend().server().requests("GET", u"/my/organizations/org-1/projects"_s).size(),
            listed + 1);
        QCOMPARE(m_unexpectedCalls, QStringList());
        QCOMPARE(m_app->errorMessages(), QStringList());
    }
};

QTEST_MAIN(TestLinksInProcess)
#include "tst_links_in_process.moc"
