/*
 * Checks the settings inside the whole in-process application: the settings tab of the main
 * window, whose rows show values from the registry's services, and the stand-alone /settings
 * route, whose user menu logs out back to sign-in. Each case builds a fresh InProcessWindow over a
 * shared temporary home and signs in with the Git cache kept. cleanup fails the case if the window
 * recorded unexpected calls.
 */
#include "in_process_fixture.h"

#include "app/auth_screen.h"
#include "app/platform_app.h"

#include "account/auth_session_service.h"

#include "core/l10n/app_localizations.h"
#include "core/service_registry.h"
#include "core/ui/clamped_text.h"
#include "main_window/main_scaffold.h"
#include "main_window/settings/settings_content.h"
#include "main_window/settings/settings_ids.h"
#include "main_window/settings/settings_screen.h"
#include "remote/rdp_gateway_settings.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/tool_status_cache.h"

#include "support/coro_test.h"
#include "support/fixture_platform_backend.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::test;
namespace ids = quorrel::main_window::settings_ids;

// The settings inside the whole application in this process: the main window's settings section
// and the stand-alone route over the registry's services.
class TestSettingsInProcess final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<InProcessWindow> m_app;

    core::Navigator &navigator() { return m_app->navigator(); }
    template <typename T = QWidget> T *inWindow(const QString &name)
    {
        return m_app->shown<T>(name);
    }

    void signIn()
    {
        m_app->startSignedOut();
        // The cache is kept between the signed-out start and sign-in, so the flow after sign-in
        // reads it.
        m_app->keepGitCache();
        m_app->signIn();
    }

    // Reads the shown text of the row's value child; the row must exist and contain that child.
    static QString rowValue(QWidget *row)
    {
        return row->findChild<core::ClampedText *>(ids::rowValue)->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolateDesktopSession(m_home);
    }

    void init() { m_app = std::make_unique<InProcessWindow>(m_home); }

    void cleanup()
    {
        // Read before reset destroys the window. Comparing after reset tears the window down even
        // when QCOMPARE fails and returns.
        const QStringList unexpected = m_app->unexpectedCalls();
        m_app.reset();
        QCOMPARE(unexpected, QStringList());
    }

    void theSettingsSectionShowsTheProgramsSettings()
    {
        signIn();
        auto *tab = inWindow<QAbstractButton>(u"local-tab-settings"_s);
        // The assignment inside the condition leaves tab holding the button once it appears, since
        // the first lookup may return null.
        QTRY_VERIFY_WITH_TIMEOUT((tab = inWindow<QAbstractButton>(u"local-tab-settings"_s)),
                                 kRouteTimeout);
        tab->click();
        main_window::SettingsContent *content = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (content = inWindow<main_window::SettingsContent>(QString(ids::content))),
            kRouteTimeout);
        // Until loading ends, the rows may not yet hold the services' values.
        QTRY_VERIFY(!content->controller().loadingWorkspaceSettings());
        auto &service =
            core::ServiceRegistry::instance().get<workspace::DeveloperWorkspaceService>();
        QCOMPARE(rowValue(content->findChild<QWidget *>(ids::workspaceRootRow)),
                 service.workspaceRoot());
        auto &rdp = core::ServiceRegistry::instance().get<remote::RdpGatewaySettings>();
        QCOMPARE(content->findChild<QLineEdit *>(ids::rdpPort)->text(),
                 QString::number(rdp.port()));
        QVERIFY(content->findChild<QWidget *>(ids::organizationSection));

        // A port stored while another section is shown is what the next visit shows.
        inWindow<QAbstractButton>(u"local-tab-projects"_s)->click();
        // Waiting until the content is gone makes the next visit build new content instead of
        // reusing this one.
        QTRY_VERIFY(!inWindow<main_window::SettingsContent>(QString(ids::content)));
        // Any offset that differs from the current port works; the field can only show it if the
        // next visit reads the service again.
        const int stored = rdp.port() + 11;
        // The port is stored through the service directly, not through the settings page.
        QVERIFY(runTask(rdp.setPort(stored)));
        inWindow<QAbstractButton>(u"local-tab-settings"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            (content = inWindow<main_window::SettingsContent>(QString(ids::content))),
            kRouteTimeout);
        QTRY_VERIFY(!content->controller().loadingWorkspaceSettings());
        QCOMPARE(content->findChild<QLineEdit *>(ids::rdpPort)->text(), QString::number(stored));
    }

    void theSettingsRouteLogsOutToSignIn()
    {
        signIn();
        // Replacing the route shows the settings screen on its own, outside the main window.
        navigator().replaceRoute(u"/settings"_s);
        QTRY_VERIFY(qobject_cast<main_window::SettingsScreen *>(navigator().currentRouteWidget()));
        auto *screen =
            qobject_cast<main_window::SettingsScreen *>(navigator().currentRouteWidget());
        auto *menu = screen->findChild<QToolButton *>(ids::userMenu);
        QVERIFY(menu);
        // The logout action is triggered without opening the menu.
        menu->menu()->findChild<QAction *>(ids::logout)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(navigator().currentRouteName(), u"/"_s, kRouteTimeout);
        QTRY_VERIFY(qobject_cast<app::AuthScreen *>(navigator().currentRouteWidget()));
        // After logout the session holds no user.
        QVERIFY(!core::ServiceRegistry::instance().get<account::AuthSessionService>().user());
    }
};

QTEST_MAIN(TestSettingsInProcess)
#include "tst_settings_in_process.moc"
