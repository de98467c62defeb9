/*
 * Runs the whole application inside the test process on a temporary home and drives it the way a
 * user would, from the sign-in screen to the main window. The constructors clear what earlier
 * cases left in the home, point APPDATA at it in the in-memory environment, and collect unexpected
 * process calls in a list. restarted() tears one window down before building the next, and carries
 * the preferences and the collected calls across. Tool status caches are seeded in one of two
 * ways: keepToolCacheSavedAt() must run before start(), and keepToolCache() after it, once the
 * service is registered. The waiting helpers poll with the QTRY macros.
 */
#include "in_process_fixture.h"

#include "app/auth_screen.h"
#include "app/platform_app.h"

#include "core/json.h"
#include "core/service_registry.h"
#include "core/ui/clamped_text.h"
#include "workspace/developer_workspace_service.h"
#include "workspace/executable_resolver.h"
#include "workspace/tool_status_cache.h"

#include "support/coro_test.h"
#include "support/fake_system_brightness.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace quorrel::test {

// Removes only the listed folders and .gitconfig, so any other file in the home stays. It then
// recreates roaming/olmuth. It returns the same reference so that it can sit inside the member
// initialiser of the constructor.
const QTemporaryDir &InProcessWindow::emptied(const QTemporaryDir &home)
{
    for (const QString &folder :
         {u"roaming"_s, u"bin"_s, u".config"_s, u"Documents"_s, u"workspace"_s})
        QDir(home.filePath(folder)).removeRecursively();
    QFile::remove(home.filePath(u".gitconfig"_s));
    // A failed mkpath only logs a warning; construction goes on.
    if (!QDir().mkpath(home.filePath(u"roaming/olmuth"_s)))
        qWarning("The platform folder could not be made in %s", qPrintable(home.path()));
    return home;
}

InProcessWindow::InProcessWindow(const QTemporaryDir &home, QStringList realPrograms)
    : InProcessWindow(home, std::move(realPrograms), false)
{}

// keepHome decides whether emptied() runs. The public constructor passes false and restarted()
// passes true, so a restart sees the home as the last run left it.
InProcessWindow::InProcessWindow(const QTemporaryDir &home, QStringList realPrograms, bool keepHome)
    : m_app(keepHome ? home : emptied(home), std::move(realPrograms))
{
    // This sets the variable in the platform's in-memory environment, not in the process
    // environment.
    m_app.handles().environment->set(u"APPDATA"_s, home.filePath(u"roaming"_s));
    // The handler captures this. m_unexpectedCalls is declared before m_app, so it is built before
    // it and destroyed after it.
    m_app.handles().processes->setUnexpectedCallHandler(
        [this](const QString &message) { m_unexpectedCalls.append(message); });
}

std::unique_ptr<InProcessWindow> InProcessWindow::restarted(std::unique_ptr<InProcessWindow> last,
                                                            const QTemporaryDir &home,
                                                            QStringList realPrograms)
{
    // Both values must be read before last is reset, because the reset destroys the window they
    // belong to.
    const QByteArray preferences = last->handles().preferences->toJson();
    const QStringList unexpected = last->unexpectedCalls();
    // The last run ends before the next one starts: one registry and one set of build
    // settings at a time.
    last.reset();
    // This uses new rather than make_unique because the three-argument constructor is private.
    std::unique_ptr<InProcessWindow> next(new InProcessWindow(home, std::move(realPrograms), true));
    next->m_unexpectedCalls = unexpected;
    // Each top-level key is preset separately, with its value dumped back to raw JSON text, so
    // nested objects reach the new store unchanged.
    const core::Json values = core::parseJsonObject(preferences);
    for (const auto &[key, value] : values.items())
        next->handles().preferences->presetRawJson(QString::fromStdString(key),
                                                   core::dumpJson(value));
    return next;
}

app::PlatformApp *InProcessWindow::root()
{
    // This returns null until start() has built the PlatformApp under the view.
    return m_app.view().findChild<app::PlatformApp *>();
}

core::Navigator &InProcessWindow::navigator()
{
    // It dereferences root() without a check, so it may only be called after a successful start().
    return root()->navigator();
}

main_window::MainScaffold *InProcessWindow::mainWindow()
{
    app::PlatformApp *platformApp = root();
    if (!platformApp)
        return nullptr;
    // This is null when the current route widget is not a MainScaffold, for example while the
    // sign-in screen is still shown.
    return qobject_cast<main_window::MainScaffold *>(platformApp->navigator().currentRouteWidget());
}

QString InProcessWindow::shownTitle()
{
    // It returns an empty string both when there is no main window and when no title of that name
    // is visible.
    auto *title = part<core::ClampedText>(u"shell-page-title"_s);
    return title ? title->text() : QString();
}

void InProcessWindow::keepToolCache(const QList<workspace::DeveloperToolStatus> &tools)
{
    // get<>() needs the service to be registered, which happens during start().
    auto &service = core::ServiceRegistry::instance().get<workspace::DeveloperWorkspaceService>();
    // runTask drives the coroutine to completion. A failing QVERIFY returns from this helper only,
    // so the caller should check the test state afterwards.
    QVERIFY(runTask(service.persistToolStatuses(tools)));
}

void InProcessWindow::keepGitCache()
{
    workspace::DeveloperToolStatus git;
    git.name = u"Git"_s;
    git.executable = u"git"_s;
    git.installed = true;
    // This is the same label that the stub Git of putStubGitOnPath prints for --version.
    git.versionLabel = u"git version 2.47.1"_s;
    keepToolCache({git});
}

void InProcessWindow::keepToolCacheSavedAt(const QList<workspace::DeveloperToolStatus> &tools,
                                           const QDateTime &savedAt)
{
    // The service must not be registered yet, that is, start() has not run. The cache is written
    // directly over the preferences store, with a manual clock fixed at savedAt, so the entry
    // carries that time.
    QVERIFY(
        !core::ServiceRegistry::instance().isRegistered<workspace::DeveloperWorkspaceService>());
    ManualClock then(savedAt);
    workspace::ToolStatusCache cache(*m_app.handles().preferences, then,
                                     workspace::hostExecutableSearchRules());
    QVERIFY(runTask(cache.persistToolStatuses(tools)));
}

void InProcessWindow::startSignedOut()
{
    QVERIFY(m_app.start());
    QVERIFY(root());
    QTRY_COMPARE_WITH_TIMEOUT(navigator().currentRouteName(), u"/"_s, kRouteTimeout);
}

void InProcessWindow::signIn()
{
    auto *screen = qobject_cast<app::AuthScreen *>(navigator().currentRouteWidget());
    QVERIFY(screen);
    auto *button = screen->findChild<QPushButton *>(QLatin1String(app::AuthScreen::signInButtonId));
    QVERIFY(button);
    // The check waits until the button is visible and enabled, because a click on a hidden or
    // disabled button has no effect.
    QTRY_VERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // The route reaches /home only after the fake browser has completed the fixture backend's
    // sign-in flow.
    QTRY_COMPARE_WITH_TIMEOUT(navigator().currentRouteName(), u"/home"_s, kRouteTimeout);
    QVERIFY(mainWindow());
}

void InProcessWindow::screenshot(const QString &file, bool dark, int settleMs)
{
    FakeSystemBrightness *brightness = m_app.handles().systemBrightness;
    QVERIFY(brightness);
    brightness->setDark(dark);
    // The check waits until the application has picked up the fake system brightness before it
    // checks the theme transition.
    QTRY_COMPARE(root()->brightness(), dark ? core::Brightness::Dark : core::Brightness::Light);
    QTRY_VERIFY(!root()->isThemeTransitionRunning());
    // The sign-in screen fades out over the window; the picture shows the window alone.
    QTRY_VERIFY(!root()->navigator().isTransitionRunning());
    // A settleMs of zero or less skips the extra wait.
    if (settleMs > 0)
        QTest::qWait(settleMs);
    const QImage image = m_app.view().grab().toImage();
    // A relative file name resolves against the current working directory.
    const QString path = QDir::current().absoluteFilePath(file);
    QVERIFY(image.save(path));
    // Reading the file back checks that the saved image can be loaded and has the grabbed size.
    QCOMPARE(QImage(path).size(), image.size());
}

workspace::DeveloperToolStatus installedTool(const QString &executable, const QString &name)
{
    workspace::DeveloperToolStatus tool;
    tool.executable = executable;
    tool.name = name;
    tool.installed = true;
    tool.versionLabel = QStringLiteral("1.0.0");
    return tool;
}

} // namespace quorrel::test
