// Runs the real Linux host on a private X server and watches it from the outside, as a window
// manager would: the window appears with the application's title, is mapped, closes on the
// window system's request, and the process ends with 0. Without an application, no window. A
// start with a link while the program runs hands the link over and ends without a window.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

// An Xvfb of the test's own on a display nobody uses.
class PrivateXServer
{
public:
    // Terminates the server first and kills it only if it is still running after 5 s, then waits
    // again so no Xvfb outlives the test.
    ~PrivateXServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // False, with the reason, when no display could be started.
    bool start(QString *failure)
    {
        // Without the binary, start returns false and initTestCase skips the whole test instead of
        // failing it.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            *failure = QStringLiteral("Xvfb is not installed");
            return false;
        }
        // Up to 8 random displays: bounded(800) yields 0 to 799, so displays run from 200 to 999,
        // and any whose lock file or socket already exists is passed over.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int display = 200 + int(QRandomGenerator::global()->bounded(800));
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
                continue;
            if (tryDisplay(display))
                return true;
        }
        *failure = QStringLiteral("Xvfb did not start: %1")
                       .arg(QString::fromLocal8Bit(m_lastError).trimmed());
        return false;
    }

    QString display() const { return m_display; }

private:
    // Starts Xvfb on one display and waits up to 10 s for its socket and a working connection; an
    // early exit returns false with the server's output, a timeout kills it.
    bool tryDisplay(int display)
    {
        const QString name = QStringLiteral(":%1").arg(display);
        // Both streams merged, so readAll captures the whole complaint when Xvfb exits early.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("Xvfb"),
                        // -noreset: stays up between the runs instead of resetting after
                        // the last client left.
                        {name, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1920x1080x24")});
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10s);
        while (!deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning) {
                m_lastError = m_process.readAll();
                return false;
            }
            // The socket file can exist before the server accepts clients, so a real connection is
            // tried before the display counts as ready.
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) {
                int screen = 0;
                xcb_connection_t *probe = xcb_connect(name.toLatin1().constData(), &screen);
                const bool ok = xcb_connection_has_error(probe) == 0;
                // xcb_connect returns a connection object even on error, so it is released in both
                // cases.
                xcb_disconnect(probe);
                if (ok) {
                    m_display = name;
                    return true;
                }
            }
            // qWait keeps the event loop running between the 20 ms polls.
            QTest::qWait(20);
        }
        m_process.kill();
        m_process.waitForFinished(5000);
        m_lastError = "no display socket within 10 s";
        return false;
    }

    QProcess m_process;
    QString m_display;
    QByteArray m_lastError;
};

// What the test asks the X server.
class XClient
{
public:
    // On a failed connection the remaining fields keep their none values and isConnected reports
    // false; every test checks that before using the client.
    explicit XClient(const QString &display)
        : m_connection(xcb_connect(display.toLatin1().constData(), &m_screenNumber))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // Steps the roots iterator to the screen xcb_connect chose, for example zero steps for
        // screen 0.
        for (int i = 0; i < m_screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        // Atoms are interned once; a failed intern leaves XCB_ATOM_NONE.
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8String = atom("UTF8_STRING");
        m_wmProtocols = atom("WM_PROTOCOLS");
        m_wmDeleteWindow = atom("WM_DELETE_WINDOW");
    }
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isConnected() const { return xcb_connection_has_error(m_connection) == 0; }

    // From here on, every window mapped on the root is counted.
    void watchMaps()
    {
        // SubstructureNotify on the root delivers a MapNotify for each child window mapped, that
        // is for every top-level window.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        // The round trip makes sure the server applied the mask; events already queued are dropped
        // before the count resets, so only later maps count.
        roundTrip();
        drainEvents();
        m_maps = 0;
    }

    // Round trip first, so every MapNotify the server sent before this call has arrived and is
    // counted.
    int mapsSeen()
    {
        roundTrip();
        drainEvents();
        return m_maps;
    }

    // A top-level window with this title that is mapped and viewable.
    std::optional<xcb_window_t> findViewable(const QString &title)
    {
        // Searches only direct children of the root; the test starts no window manager, so
        // top-level windows are not reparented into frames.
        const auto tree = reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return std::nullopt;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            // A window with the title that is unmapped, or whose parent is unmapped, is not
            // viewable and is skipped.
            if (titleOf(children[i]) == title && isViewable(children[i]))
                return children[i];
        }
        return std::nullopt;
    }

    bool isViewable(xcb_window_t window)
    {
        const auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // A null reply, as for a window that is gone, counts as not viewable.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QRect geometry(xcb_window_t window)
    {
        const auto geometry = reply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        // A failed query gives an empty QRect, which never equals the expected geometry.
        if (!geometry)
            return QRect();
        return QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    }

    // What a window manager sends when the user closes the window.
    void requestClose(xcb_window_t window)
    {
        // Zero-initialised so unused data words are 0; type WM_PROTOCOLS, format 32 and
        // WM_DELETE_WINDOW in the first word make the ICCCM close request.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_wmProtocols;
        event.data.data32[0] = m_wmDeleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the event goes to the client that created the window, the host;
        // the flush is needed because nothing here waits for a reply.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    // xcb replies belong to the caller and are freed with free; wrapping them frees them on every
    // return path, and a null reply gives a null pointer.
    template <typename T> static std::unique_ptr<T, decltype(&std::free)> reply(T *value)
    {
        return std::unique_ptr<T, decltype(&std::free)>(value, &std::free);
    }

    xcb_atom_t atom(const char *name)
    {
        const auto answer = reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name),
            nullptr));
        return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QString titleOf(xcb_window_t window)
    {
        // Tries _NET_WM_NAME as UTF8_STRING first, then WM_NAME as STRING, decoding each by its
        // type; the length 1024 counts 32-bit units, so at most 4096 bytes are read.
        for (const auto &[property, type] :
             {std::pair{m_netWmName, m_utf8String},
              std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            const auto value = reply(xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1024),
                nullptr));
            if (value && xcb_get_property_value_length(value.get()) > 0) {
                const QByteArray bytes(
                    static_cast<const char *>(xcb_get_property_value(value.get())),
                    xcb_get_property_value_length(value.get()));
                return type == m_utf8String ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
            }
        }
        // No title gives an empty string, which never matches, since the window test requires a
        // non-empty expected title.
        return QString();
    }

    // GetInputFocus is a cheap request with a reply; waiting for it means the server has handled
    // every earlier request and sent the events they caused.
    void roundTrip()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent with SendEvent; masking it off counts those maps as
            // well.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                ++m_maps;
            std::free(event);
        }
    }

    // Declared before m_connection, so it is initialised when the constructor passes its address
    // to xcb_connect.
    int m_screenNumber = 0;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_wmProtocols = XCB_ATOM_NONE;
    xcb_atom_t m_wmDeleteWindow = XCB_ATOM_NONE;
    int m_maps = 0;
};

// Fake and Broken copy a library to data/app.so, Missing leaves none, Real runs the build's own
// folder.
enum class AppKind { Fake, Broken, Missing, Real };

// A missing file or key gives an empty string, which the window test rejects before starting the
// host.
QString germanWindowTitle()
{
    QFile file(QStringLiteral(GERMAN_TEXTS_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QLatin1String("local_app_window_title"))
        .toString();
}

} // namespace

// Needed so QTest can store AppKind in a data column.
Q_DECLARE_METATYPE(AppKind)

class HostTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowAppearsAndClosesWithZero_data();
    void windowAppearsAndClosesWithZero();
    void withoutAnApplicationNoWindowAndExitOne_data();
    void withoutAnApplicationNoWindowAndExitOne();
    void aLinkGoesToTheRunningProgram();

private:
    // The program folder to run: the build's own for the real application, otherwise a copy of
    // the host, the engine and the plug-in with the chosen library as data/app.so.
    QString programFolder(AppKind kind);
    QProcessEnvironment hostEnvironment(AppKind kind) const;
    static QString describe(QProcess &host);

    std::unique_ptr<PrivateXServer> m_server;
    QTemporaryDir m_scratch;
    // Raised by each programFolder call for every kind but Real; hostEnvironment names its home
    // after the current value.
    int m_folders = 0;
};

void HostTest::initTestCase()
{
    // One server for the whole run; a skip in initTestCase skips every test in the class.
    QVERIFY(m_scratch.isValid());
    m_server = std::make_unique<PrivateXServer>();
    QString failure;
    if (!m_server->start(&failure))
        QSKIP(qPrintable(failure));
}

QString HostTest::programFolder(AppKind kind)
{
    if (kind == AppKind::Real)
        return QStringLiteral(QUORREL_BIN_DIR);
    // Each call gets a new numbered folder, so runs never share files, even across rows.
    const QString folder = m_scratch.filePath(QStringLiteral("program-%1").arg(++m_folders));
    // data/app_assets is created for every kind, Missing included, so only the library differs
    // between kinds.
    if (!QDir().mkpath(folder + QStringLiteral("/data/app_assets")))
        return QString();
    const auto copy = [&](const char *from, const QString &to) {
        return QFile::copy(QString::fromUtf8(from), folder + QLatin1Char('/') + to);
    };
    // The host is copied under the fixed name the tests start; the engine and plug-ins keep their
    // own file names.
    if (!copy(HOST_PATH, QStringLiteral("trelvix_quorrel")) ||
        !copy(ENGINE_PATH, QFileInfo(QStringLiteral(ENGINE_PATH)).fileName()) ||
        !copy(URL_OPEN_PLUGIN_PATH, QFileInfo(QStringLiteral(URL_OPEN_PLUGIN_PATH)).fileName()) ||
        !copy(DEEP_LINK_PLUGIN_PATH, QFileInfo(QStringLiteral(DEEP_LINK_PLUGIN_PATH)).fileName()) ||
        !copy(TOAST_PLUGIN_PATH, QFileInfo(QStringLiteral(TOAST_PLUGIN_PATH)).fileName()))
        return QString();
    // Missing copies nothing more, so its folder has no data/app.so.
    if (kind == AppKind::Fake && !copy(FAKE_APP_PATH, QStringLiteral("data/app.so")))
        return QString();
    if (kind == AppKind::Broken && !copy(BROKEN_APP_PATH, QStringLiteral("data/app.so")))
        return QString();
    return folder;
}

QProcessEnvironment HostTest::hostEnvironment(AppKind kind) const
{
    // The program must touch nothing of the user: its own home, no session bus, our display.
    const QString home = m_scratch.filePath(QStringLiteral("home-%1").arg(m_folders));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(runtime);
    // Owner-only access, as the XDG base directory rules require of the runtime folder.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These would change the X authority, the display choice, scaling or language, and would break
    // the title and geometry checks.
    for (const char *name : {"XAUTHORITY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "LANGUAGE", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DISPLAY"), m_server->display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // A socket path that does not exist, so the host cannot reach any session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/no-such-bus").arg(runtime));
    if (kind == AppKind::Real) {
        // The real application speaks the user's language; German is the one checked.
        environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    }
    return environment;
}

QString HostTest::describe(QProcess &host)
{
    // Reads whatever output is left; with merged channels that is both streams.
    return QStringLiteral("exit status %1, code %2, output:\n%3")
        .arg(int(host.exitStatus()))
        .arg(host.exitCode())
        .arg(QString::fromLocal8Bit(host.readAll()));
}

void HostTest::windowAppearsAndClosesWithZero_data()
{
    QTest::addColumn<AppKind>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedTitle");

    QTest::newRow("fake application naming its window")
        << AppKind::Fake << QStringList{QStringLiteral("--title=Fake Quorrel Window")}
        << QStringLiteral("Fake Quorrel Window");
    // Without a title argument the window takes the host's own title.
    QTest::newRow("fake application with the host's title")
        << AppKind::Fake << QStringList() << QStringLiteral("Trelvix Quorrel");
    // Nobody to hand the link to: it becomes this program's start link.
    QTest::newRow("fake application started with a link")
        << AppKind::Fake << QStringList{QStringLiteral("trelvix://open-project?projectId=42")}
        << QStringLiteral("Trelvix Quorrel");
#ifdef REAL_APP_PATH
    QTest::newRow("real application") << AppKind::Real << QStringList() << germanWindowTitle();
#endif
}

void HostTest::windowAppearsAndClosesWithZero()
{
    QFETCH(AppKind, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedTitle);
    // An empty title would match an untitled window, so it is refused here.
    QVERIFY(!expectedTitle.isEmpty());
    const QString folder = programFolder(kind);
    QVERIFY(!folder.isEmpty());
    if (kind == AppKind::Real)
        QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/data/app.so")),
                 "the application library has not been built");

    XClient x(m_server->display());
    QVERIFY(x.isConnected());
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.setProcessEnvironment(hostEnvironment(kind));
    // Started in the scratch folder so relative paths the host writes stay inside it.
    host.setWorkingDirectory(m_scratch.path());
    host.start(folder + QStringLiteral("/trelvix_quorrel"), arguments);
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));

    std::optional<xcb_window_t> window;
    const QDeadlineTimer deadline(30s);
    // The loop also stops when the host exits, so a crash fails at once instead of after 30 s.
    while (!window && !deadline.hasExpired() && host.state() == QProcess::Running) {
        window = x.findViewable(expectedTitle);
        if (!window)
            QTest::qWait(50);
    }
    if (!window) {
        // Killed before failing so no host outlives the row and keeps the display busy.
        host.kill();
        host.waitForFinished(5000);
        QFAIL(qPrintable(
            QStringLiteral("no mapped window \"%1\"; %2").arg(expectedTitle, describe(host))));
    }
    // 1280 × 720 logical at (10, 10); the private server runs at 96 DPI.
    QCOMPARE(x.geometry(*window), QRect(10, 10, 1280, 720));

    // The close travels the same way a window manager's would; the host must then end within 20 s.
    x.requestClose(*window);
    if (!host.waitForFinished(20000)) {
        host.kill();
        host.waitForFinished(5000);
        QFAIL("the host did not end after its window was closed");
    }
    // A crash or a nonzero code fails with the host's output in the message.
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
             qPrintable(describe(host)));
}

void HostTest::withoutAnApplicationNoWindowAndExitOne_data()
{
    QTest::addColumn<AppKind>("kind");
    QTest::addColumn<QString>("engineMessage");
    // The expected texts are substrings of standard error, so each row needs only the engine's
    // part of the message.
    QTest::newRow("no data/app.so")
        << AppKind::Missing << QStringLiteral("qengine: cannot load the application library");
    QTest::newRow("data/app.so without an entry")
        << AppKind::Broken << QStringLiteral("has no entry \"qe_app_main\"");
}

void HostTest::withoutAnApplicationNoWindowAndExitOne()
{
    QFETCH(AppKind, kind);
    QFETCH(QString, engineMessage);
    const QString folder = programFolder(kind);
    QVERIFY(!folder.isEmpty());
    XClient x(m_server->display());
    QVERIFY(x.isConnected());
    // Watching starts before the host starts, so even a briefly mapped window is counted.
    x.watchMaps();

    QProcess host;
    // Channels stay separate here so standard error can be searched on its own.
    host.setProcessEnvironment(hostEnvironment(kind));
    host.setWorkingDirectory(m_scratch.path());
    host.start(folder + QStringLiteral("/trelvix_quorrel"), {});
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
    if (!host.waitForFinished(20000)) {
        host.kill();
        host.waitForFinished(5000);
        QFAIL("the host kept running without an application");
    }
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    // Exit code 1 with a normal exit: the host reported the failure instead of crashing.
    QCOMPARE(host.exitCode(), 1);
    QVERIFY2(errors.contains(QLatin1String("Failed to create view controller.")),
             qPrintable(errors));
    QVERIFY2(errors.contains(engineMessage), qPrintable(errors));
    QCOMPARE(x.mapsSeen(), 0);
}

void HostTest::aLinkGoesToTheRunningProgram()
{
    const QString folder = programFolder(AppKind::Fake);
    QVERIFY(!folder.isEmpty());
    // Both starts are of the same user: the same runtime folder.
    const QProcessEnvironment environment = hostEnvironment(AppKind::Fake);
    const QString title = QStringLiteral("Running Quorrel");
    XClient x(m_server->display());
    QVERIFY(x.isConnected());

    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(m_scratch.path());
    first.start(folder + QStringLiteral("/trelvix_quorrel"), {QStringLiteral("--title=") + title});
    QVERIFY2(first.waitForStarted(10000), qPrintable(first.errorString()));
    std::optional<xcb_window_t> window;
    const QDeadlineTimer deadline(30s);
    while (!window && !deadline.hasExpired() && first.state() == QProcess::Running) {
        window = x.findViewable(title);
        if (!window)
            QTest::qWait(50);
    }
    if (!window) {
        first.kill();
        first.waitForFinished(5000);
        QFAIL(qPrintable(
            QStringLiteral("the first program showed no window; %1").arg(describe(first))));
    }

    // Counting starts after the first window is found, so only maps caused by the second start
    // count.
    x.watchMaps();
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(m_scratch.path());
    second.start(folder + QStringLiteral("/trelvix_quorrel"),
                 {QStringLiteral("--title=Second Quorrel"),
                  QStringLiteral("olmuth://install-tools?projectId=7")});
    QVERIFY2(second.waitForStarted(10000), qPrintable(second.errorString()));
    // A hanging second start is killed and its output captured before the first program is closed,
    // so a failure still reports it.
    const bool secondEnded = second.waitForFinished(20000);
    if (!secondEnded)
        second.kill();
    second.waitForFinished(5000);
    const QString secondRun = describe(second);

    // The first program goes on as before.
    const bool firstRunning = first.state() == QProcess::Running;
    x.requestClose(*window);
    if (!first.waitForFinished(20000)) {
        first.kill();
        first.waitForFinished(5000);
    }
    // The checks come after the first program was closed, so a failed check never leaves it
    // running.
    QVERIFY2(secondEnded, "the second start did not end after handing its link over");
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             qPrintable(secondRun));
    // The second start mapped no window of its own.
    QCOMPARE(x.mapsSeen(), 0);
    QVERIFY(firstRunning);
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
             qPrintable(describe(first)));
}

QTEST_GUILESS_MAIN(HostTest)
#include "tst_host.moc"
