/*
 * Tests the engine's C API against a fake application library whose entry writes what it received
 * into the shared `fakeAppState()`. A test describes a project with `ProjectForTest` and creates
 * an engine. It usually also creates a view controller, and that is the point where the
 * application's entry runs and `starts` goes up. `m_controller` keeps the controller for the
 * length of a test, and `cleanup()` releases it. Frame tests install a `FrameCounter` as the
 * engine's next-frame callback and pump events to see whether, and how often, a frame arrives.
 * Expected warnings are matched with `ignoreMessage`, and where none may appear `failOnWarning`
 * turns any warning into a failure.
 */
#include "engine_test_support.h"

#include "support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quorrel::test;

namespace {

// The controller argument is not used. The result is whatever root widget the fake application's
// most recent entry received, so it matches the controller only while that controller is the last
// one started.
QWidget *rootOf(QeViewController *)
{
    return fakeAppState()->root;
}

} // namespace

class EngineTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void create_data();
    void create();
    void relativePathsFollowTheExecutable();
    void engineUsesTheProcessApplication();
    void unreadableIcuDataIsReportedAndIgnored();
    void destroyingAnUnusedEngineNeverStartsTheApplication();

    void entryGetsArgumentsAndAssets_data();
    void entryGetsArgumentsAndAssets();
    void namedEntryRuns();
    void failingEntryGivesNoController_data();
    void failingEntryGivesNoController();
    void viewHasTheControllerSizeInLogicalPixels();
    void hostScaleAndViewScaleCancelOut();
    void childFillsTheView();

    void firstFrameWhileHidden_data();
    void firstFrameWhileHidden();
    void noFrameWithoutCause();
    void forceRedrawMakesTheNextFrame();
    void emptyViewRendersOnForceRedraw();
    void realPaintOfAVisibleWindowIsAFrame();

    void openAsWindow_data();
    void openAsWindow();
    void revealTellsWhetherTheWindowWasVisible();
    void eventLoopEndsWhenTheLastWindowCloses();

    void registrarPerName();
    void windowMessagesAreNotTaken();
    void monitorDpi();

private:
    // Holds the controller created by a test. Tests that give an engine to a controller never
    // destroy that engine themselves, while engines left without a controller are destroyed by
    // hand.
    ControllerPtr m_controller;
    // Scratch folder for the junk library and ICU files. `init()` fails each test early if it
    // could not be created.
    QTemporaryDir m_dir;
};

void EngineTest::init()
{
    QVERIFY(m_dir.isValid());
}

void EngineTest::cleanup()
{
    m_controller.reset();
}

void EngineTest::create_data()
{
    // `library` and `entry` are passed to the project as they are, where an empty `entry` keeps
    // the default name. An empty `warning` means creation must succeed, and otherwise `warning` is
    // the tail of the expected `qengine:` warning.
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("warning");

    QTest::newRow("good") << QByteArray(FAKE_APP_PATH) << QByteArray() << QString();
    QTest::newRow("missing") << QByteArray("/nonexistent/folder/app.so") << QByteArray()
                             << QStringLiteral("cannot load the application library .*app\\.so");
    QTest::newRow("not a library") << QByteArray("junk.so") << QByteArray()
                                   << QStringLiteral("cannot load the application library");
    QTest::newRow("no entry") << QByteArray(BROKEN_APP_PATH) << QByteArray()
                              << QStringLiteral("has no entry \"qe_app_main\"");
    QTest::newRow("unknown entry name") << QByteArray(FAKE_APP_PATH) << QByteArray("no_such_entry")
                                        << QStringLiteral("has no entry \"no_such_entry\"");
    QTest::newRow("no library named")
        << QByteArray() << QByteArray() << QStringLiteral("names no application library");
}

void EngineTest::create()
{
    QFETCH(QByteArray, library);
    QFETCH(QByteArray, entry);
    QFETCH(QString, warning);

    // `junk.so` is a marker, replaced by a real text file in the scratch folder so loading fails
    // on the file's contents rather than on its absence.
    if (library == "junk.so") {
        library = QFile::encodeName(m_dir.filePath(QStringLiteral("junk.so")));
        QFile junk(QString::fromUtf8(library));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a shared library\n");
    }
    ProjectForTest project(library);
    project.setEntryName(entry);
    // Read before creation so the later comparison shows that creating or failing never ran the
    // entry.
    const int startsBefore = fakeAppState()->starts;

    // Either no warning may appear at all, or exactly the row's warning must, after the `qengine:
    // ` prefix. For example, the "no entry" row expects `^qengine: .*has no entry "qe_app_main"`.
    if (warning.isEmpty())
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    else
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^qengine: .*") + warning));
    QeEngine *engine = qe_engine_create(project.get());

    // An engine exists exactly when no warning was expected.
    QCOMPARE(engine != nullptr, warning.isEmpty());
    // Creating the engine loads the application but does not start it.
    QCOMPARE(fakeAppState()->starts, startsBefore);
    // Also reached with the null engine of the failing rows.
    qe_engine_destroy(engine);
}

void EngineTest::relativePathsFollowTheExecutable()
{
    // The fake application lies in data/ beside the test program, as app.so does beside the
    // host; the working folder is elsewhere.
    const QString before = QDir::currentPath();
    // The working folder becomes the scratch folder, so `data/app.so` can only be found relative
    // to the executable.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const ProjectForTest project("data/app.so", {}, "data/app_assets");
    QeEngine *engine = qe_engine_create(project.get());
    // Restored before the first check, because a failing `QVERIFY` returns at once and would leave
    // the working folder changed for later tests.
    QDir::setCurrent(before);
    QVERIFY(engine);
    // The assets path is only seen by the entry, which runs when the controller is created.
    m_controller.reset(qe_view_controller_create(100, 100, engine));
    QVERIFY(m_controller);
    QCOMPARE(
        fakeAppState()->assetsPath,
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app_assets")));
}

void EngineTest::engineUsesTheProcessApplication()
{
    // `QTEST_MAIN` has already made the process application, and the engine must reuse it rather
    // than make another.
    QCoreApplication *before = QCoreApplication::instance();
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    QCOMPARE(QCoreApplication::instance(), before);
}

void EngineTest::unreadableIcuDataIsReportedAndIgnored()
{
    const QString icu = m_dir.filePath(QStringLiteral("icudtl.dat"));
    QFile file(icu);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 bytes of `x` give a file that exists but is not ICU data.
    file.write(QByteArray(4096, 'x'));
    file.close();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^qengine: ICU did not take the data "
                                                           "file \".*icudtl\\.dat\"")));
    const ProjectForTest project(FAKE_APP_PATH, {}, "data/app_assets", QFile::encodeName(icu));
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);
    qe_engine_destroy(engine);

    // A file that is not there is not worth a word.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const ProjectForTest withoutFile(FAKE_APP_PATH, {}, "data/app_assets",
                                     QFile::encodeName(m_dir.filePath(QStringLiteral("none.dat"))));
    engine = qe_engine_create(withoutFile.get());
    QVERIFY(engine);
    qe_engine_destroy(engine);
}

void EngineTest::destroyingAnUnusedEngineNeverStartsTheApplication()
{
    const int startsBefore = fakeAppState()->starts;
    const ProjectForTest project;
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);
    // Asking for a registrar must not start the application either.
    QVERIFY(qe_engine_get_plugin_registrar(engine, "some_plugin"));
    qe_engine_destroy(engine);
    QCOMPARE(fakeAppState()->starts, startsBefore);
}

void EngineTest::entryGetsArgumentsAndAssets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("workspace mode") << QStringList{QStringLiteral("--workspace-mode")};
    // Covers order, non-ASCII UTF-8 and an empty argument, all of which must reach the entry
    // unchanged.
    QTest::newRow("several, in order, with UTF-8 and an empty one") << QStringList{
        QStringLiteral("b"), QStringLiteral("Grüße, Łódź"), QString(), QStringLiteral("a")};
}

void EngineTest::entryGetsArgumentsAndAssets()
{
    QFETCH(QStringList, arguments);
    const ProjectForTest project(FAKE_APP_PATH, arguments, "data/app_assets");
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);
    // Read after the engine exists, so the single increment checked below comes from creating the
    // controller.
    const int startsBefore = fakeAppState()->starts;
    m_controller.reset(qe_view_controller_create(320, 200, engine));
    QVERIFY(m_controller);

    const FakeAppState *app = fakeAppState();
    QCOMPARE(app->starts, startsBefore + 1);
    QCOMPARE(app->entryName, QStringLiteral("qe_app_main"));
    QCOMPARE(app->arguments, arguments);
    QVERIFY(QDir::isAbsolutePath(app->assetsPath));
    QCOMPARE(
        app->assetsPath,
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app_assets")));
    // The messenger and root are only set by the entry, so they show it ran fully.
    QVERIFY(app->messenger);
    QVERIFY(app->root);
    // The view handed to the application starts as a top-level widget with no parent.
    QCOMPARE(app->root->parentWidget(), nullptr);
}

void EngineTest::namedEntryRuns()
{
    ProjectForTest project;
    project.setEntryName(fakeAppSecondEntry);
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);
    m_controller.reset(qe_view_controller_create(320, 200, engine));
    QVERIFY(m_controller);
    QCOMPARE(fakeAppState()->entryName, QString::fromLatin1(fakeAppSecondEntry));
}

void EngineTest::failingEntryGivesNoController_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("warning");
    // `--fail` makes the fake entry return 3. `--throw` makes it throw with the message `fake`.
    QTest::newRow("non-zero") << QStringLiteral("--fail")
                              << QStringLiteral("^qengine: the application's entry failed \\(3\\)");
    QTest::newRow("throws") << QStringLiteral("--throw")
                            << QStringLiteral("^qengine: the application's entry threw: fake");
}

void EngineTest::failingEntryGivesNoController()
{
    QFETCH(QString, argument);
    QFETCH(QString, warning);
    const ProjectForTest project(FAKE_APP_PATH, {argument});
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    // A throwing entry also gives a second warning, reporting failure with code -1.
    if (argument == QLatin1String("--throw"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed \\(-1\\)")));
    // A failing entry yields a null controller, so the engine the test created is not destroyed by
    // the test.
    m_controller.reset(qe_view_controller_create(320, 200, engine));
    QVERIFY(!m_controller);
    // The view the entry got is gone with the engine.
    QVERIFY(!fakeAppState()->root);
}

void EngineTest::viewHasTheControllerSizeInLogicalPixels()
{
    m_controller = startFakeApp({}, 1280, 720);
    QVERIFY(m_controller);
    QWidget *root = rootOf(m_controller.get());
    const qreal ratio = root->devicePixelRatioF();
    // The controller size is in physical pixels. For example, 1280×720 at a ratio of 2 gives a
    // 640×360 view, and at ratio 1 it stays 1280×720.
    QCOMPARE(root->size(), QSize(qRound(1280 / ratio), qRound(720 / ratio)));
    // Creation does not show the view.
    QVERIFY(!root->isVisible());
}

void EngineTest::hostScaleAndViewScaleCancelOut()
{
    // What a host does: logical size times DPI / 96 gives the physical size it asks for.
    const double scale = qe_monitor_dpi(nullptr) / 96.0;
    m_controller = startFakeApp({}, int(1280 * scale), int(720 * scale));
    QVERIFY(m_controller);
    QCOMPARE(rootOf(m_controller.get())->size(), QSize(1280, 720));
}

void EngineTest::childFillsTheView()
{
    m_controller = startFakeApp({}, 500, 300);
    QVERIFY(m_controller);
    QWidget *root = rootOf(m_controller.get());
    QWidget *child = fakeAppState()->child;
    QVERIFY(child);
    // Retried because the child's geometry follows the root through later events, not at once.
    QTRY_COMPARE(child->geometry(), root->rect());
    // A hidden widget gets its resize when it is next drawn.
    root->resize(420, 260);
    qe_view_controller_force_redraw(m_controller.get());
    QTRY_COMPARE(child->geometry(), QRect(0, 0, 420, 260));
}

void EngineTest::firstFrameWhileHidden_data()
{
    QTest::addColumn<bool>("callbackBeforeView");
    QTest::newRow("callback set before the view exists") << true;
    QTest::newRow("callback set after the application started") << false;
}

void EngineTest::firstFrameWhileHidden()
{
    QFETCH(bool, callbackBeforeView);
    // Counts how often the next-frame callback runs.
    FrameCounter counter;
    const ProjectForTest project;
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);
    if (callbackBeforeView)
        qe_engine_set_next_frame_callback(engine, &FrameCounter::count, &counter);
    m_controller.reset(qe_view_controller_create(640, 480, engine));
    QVERIFY(m_controller);
    if (!callbackBeforeView)
        qe_engine_set_next_frame_callback(engine, &FrameCounter::count, &counter);
    // No frame is delivered from inside controller creation or callback installation, whichever
    // came last.
    QCOMPARE(counter.frames, 0);

    // The first frame arrives from the event loop, whichever order the callback and controller
    // were set in.
    QTRY_COMPARE(counter.frames, 1);
    // The frame drew the application's child, although nothing is on screen.
    QVERIFY(!rootOf(m_controller.get())->isVisible());
    QVERIFY(fakeAppState()->childPaints > 0);
    // The callback was forgotten after it ran.
    processEventsFor(std::chrono::milliseconds(50));
    qe_view_controller_force_redraw(m_controller.get());
    processEventsFor(std::chrono::milliseconds(50));
    QCOMPARE(counter.frames, 1);
}

void EngineTest::noFrameWithoutCause()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    // Lets any frame caused by startup happen before the callback is set, so only later frames
    // would count.
    processEventsFor(std::chrono::milliseconds(50));
    const int paints = fakeAppState()->childPaints;
    FrameCounter counter;
    qe_engine_set_next_frame_callback(qe_view_controller_get_engine(m_controller.get()),
                                      &FrameCounter::count, &counter);
    // Setting a callback alone neither paints nor produces a frame.
    processEventsFor(std::chrono::milliseconds(100));
    QCOMPARE(counter.frames, 0);
    QCOMPARE(fakeAppState()->childPaints, paints);
}

void EngineTest::forceRedrawMakesTheNextFrame()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    QeEngine *engine = qe_view_controller_get_engine(m_controller.get());
    FrameCounter first;
    qe_engine_set_next_frame_callback(engine, &FrameCounter::count, &first);
    // The first callback takes the frame that startup still owes.
    QTRY_COMPARE(first.frames, 1);

    FrameCounter second;
    qe_engine_set_next_frame_callback(engine, &FrameCounter::count, &second);
    const int paints = fakeAppState()->childPaints;
    qe_view_controller_force_redraw(m_controller.get());
    // Two redraws in a row still give one callback run, because the callback is dropped after its
    // first call.
    qe_view_controller_force_redraw(m_controller.get());
    // Never inside the call.
    QCOMPARE(second.frames, 0);
    QTRY_COMPARE(second.frames, 1);
    QVERIFY(fakeAppState()->childPaints > paints);
    processEventsFor(std::chrono::milliseconds(50));
    QCOMPARE(second.frames, 1);
    // Replacing the callback means the first counter is never called again.
    QCOMPARE(first.frames, 1);
}

void EngineTest::emptyViewRendersOnForceRedraw()
{
    // With `--no-child` the application puts nothing in its view.
    m_controller = startFakeApp({QStringLiteral("--no-child")});
    QVERIFY(m_controller);
    QVERIFY(!fakeAppState()->child);
    FrameCounter counter;
    qe_engine_set_next_frame_callback(qe_view_controller_get_engine(m_controller.get()),
                                      &FrameCounter::count, &counter);
    processEventsFor(std::chrono::milliseconds(50));
    // An empty view produces no frame on its own.
    QCOMPARE(counter.frames, 0);
    qe_view_controller_force_redraw(m_controller.get());
    // A forced redraw gives a frame even with nothing to paint.
    QTRY_COMPARE(counter.frames, 1);
}

void EngineTest::realPaintOfAVisibleWindowIsAFrame()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    QeView *view = qe_view_controller_get_view(m_controller.get());
    QVERIFY(qe_view_open_as_window(view, "Frames", 10, 10));
    qe_view_reveal(view);
    QWidget *root = rootOf(m_controller.get());
    // Waits until the window is really on screen, so the paint below is a real one.
    QVERIFY(QTest::qWaitForWindowExposed(root));
    // Lets the paints from showing the window pass before the callback is installed.
    processEventsFor(std::chrono::milliseconds(50));

    FrameCounter counter;
    qe_engine_set_next_frame_callback(qe_view_controller_get_engine(m_controller.get()),
                                      &FrameCounter::count, &counter);
    processEventsFor(std::chrono::milliseconds(50));
    QCOMPARE(counter.frames, 0);
    // The application repaints on its own; no redraw is forced.
    fakeAppState()->child->update();
    QTRY_COMPARE(counter.frames, 1);

    FrameCounter forced;
    qe_engine_set_next_frame_callback(qe_view_controller_get_engine(m_controller.get()),
                                      &FrameCounter::count, &forced);
    qe_view_controller_force_redraw(m_controller.get());
    QTRY_COMPARE(forced.frames, 1);
    processEventsFor(std::chrono::milliseconds(50));
    // The forced frame went only to the callback installed after it, never back to the first.
    QCOMPARE(counter.frames, 1);
    QCOMPARE(forced.frames, 1);
}

void EngineTest::openAsWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedTitle");
    // Without `--title` the window takes the title the host passes to `qe_view_open_as_window`.
    // With it, the application's own title is kept.
    QTest::newRow("host's title") << QStringList() << QStringLiteral("Trelvix Quorrel");
    QTest::newRow("the application named its window")
        << QStringList{QStringLiteral("--title=Plattform-App")} << QStringLiteral("Plattform-App");
}

void EngineTest::openAsWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedTitle);
    m_controller = startFakeApp(arguments, 800, 600);
    QVERIFY(m_controller);
    QeView *view = qe_view_controller_get_view(m_controller.get());
    QWidget *root = rootOf(m_controller.get());
    const QSize size = root->size();

    // Opening makes the root its own window at the given position. It keeps the controller-derived
    // size and stays hidden until it is revealed.
    QVERIFY(qe_view_open_as_window(view, "Trelvix Quorrel", 10, 20));
    QVERIFY(root->isWindow());
    QVERIFY(!root->isVisible());
    QCOMPARE(root->windowTitle(), expectedTitle);
    QCOMPARE(root->pos(), QPoint(10, 20));
    QCOMPARE(root->size(), size);
    QVERIFY(qe_view_get_native_window(view) != 0);
    // The native handle is the root's `winId()`, and it is non-zero once the window is open.
    QCOMPARE(qe_view_get_native_window(view), uintptr_t(root->winId()));
    QVERIFY(!root->isVisible());
}

void EngineTest::revealTellsWhetherTheWindowWasVisible()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    QeView *view = qe_view_controller_get_view(m_controller.get());
    QVERIFY(qe_view_open_as_window(view, "Reveal", 10, 10));
    // The first reveal returns false, since the window was hidden, and shows it. The second
    // returns true.
    QCOMPARE(qe_view_reveal(view), false);
    QVERIFY(rootOf(m_controller.get())->isVisible());
    QCOMPARE(qe_view_reveal(view), true);
    // A null view gives false.
    QVERIFY(!qe_view_reveal(nullptr));
}

void EngineTest::eventLoopEndsWhenTheLastWindowCloses()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    QeView *view = qe_view_controller_get_view(m_controller.get());
    QVERIFY(qe_view_open_as_window(view, "Loop", 10, 10));
    qe_view_reveal(view);
    QPointer<QWidget> root = rootOf(m_controller.get());
    // The close is queued, so it runs only once the event loop below is running. `root` as context
    // drops the call if the widget is already gone.
    QTimer::singleShot(0, root, [root] { root->close(); });
    // Ends the loop with another code should the window not close.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(std::chrono::seconds(20));
    // The loop returns 0 when the last window closes.
    QCOMPARE(qe_run_event_loop(), 0);
    // Closing hides the root but does not delete it.
    QVERIFY(root && !root->isVisible());
}

void EngineTest::registrarPerName()
{
    const ProjectForTest project;
    QeEngine *engine = qe_engine_create(project.get());
    QVERIFY(engine);
    // One registrar per name. Asking for the same name again returns the same pointer, and a null
    // name returns null.
    QePluginRegistrar *url = qe_engine_get_plugin_registrar(engine, "url_open_plugin");
    QePluginRegistrar *toast = qe_engine_get_plugin_registrar(engine, "toast_plugin");
    QVERIFY(url && toast);
    QVERIFY(url != toast);
    QCOMPARE(qe_engine_get_plugin_registrar(engine, "url_open_plugin"), url);
    QCOMPARE(qe_engine_get_plugin_registrar(engine, nullptr), nullptr);
    // No view before the controller makes one.
    QCOMPARE(qe_plugin_registrar_get_view(url), nullptr);

    m_controller.reset(qe_view_controller_create(320, 200, engine));
    QVERIFY(m_controller);
    // Creating the controller keeps the existing registrars rather than replacing them.
    QCOMPARE(qe_engine_get_plugin_registrar(engine, "url_open_plugin"), url);
    QeView *view = qe_view_controller_get_view(m_controller.get());
    // Every registrar sees the controller's view once it exists.
    QCOMPARE(qe_plugin_registrar_get_view(url), view);
    QCOMPARE(qe_plugin_registrar_get_view(toast), view);
    // All plug-ins talk on the plug-in side, which is not the application's side.
    QeMessenger *pluginSide = qe_plugin_registrar_get_messenger(url);
    QVERIFY(pluginSide);
    QCOMPARE(qe_plugin_registrar_get_messenger(toast), pluginSide);
    QVERIFY(pluginSide != fakeAppState()->messenger);
    QCOMPARE(qe_view_controller_get_engine(m_controller.get()), engine);

    // Another engine has registrars of its own.
    const ProjectForTest other;
    QeEngine *second = qe_engine_create(other.get());
    QVERIFY(second);
    QVERIFY(qe_engine_get_plugin_registrar(second, "url_open_plugin") != url);
    // The second engine has no controller, so it is destroyed here.
    qe_engine_destroy(second);
}

void EngineTest::windowMessagesAreNotTaken()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    // The 42 checks that an unhandled message leaves `result` untouched.
    intptr_t result = 42;
    // A message with a null window handle is reported as not handled.
    QVERIFY(!qe_view_controller_handle_top_level_window_message(m_controller.get(), nullptr, 0x001D,
                                                                0, 0, &result));
    QCOMPARE(result, intptr_t(42));
}

void EngineTest::monitorDpi()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const unsigned dpi = qe_monitor_dpi(nullptr);
    // The DPI is logical dots per inch times the pixel ratio. For example, 96 × 1 gives 96, and 96
    // × 2 would give 192.
    QCOMPARE(dpi, unsigned(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio())));
    // Passing the primary screen explicitly gives the same value as passing null.
    QCOMPARE(qe_monitor_dpi(screen), dpi);
    // The offscreen screen of these tests is a plain 96 DPI screen.
    QCOMPARE(dpi, 96u);
    int notAScreen = 0;
    // A pointer that is not a screen still yields 96.
    QCOMPARE(qe_monitor_dpi(&notAScreen), 96u);
}

// Creates the process `QApplication` and runs each private slot, calling `init()` before and
// `cleanup()` after every test.
QTEST_MAIN(EngineTest)
#include "tst_engine.moc"
