/*
 * Runs a private dbus-daemon and tests PortalSystemBrightness against a fake desktop settings
 * portal served on that bus. initTestCase starts the daemon and reads its address. Each test then
 * opens separate connections for the portal and the app through connect, so the two act as
 * distinct peers. The tests cover the first asynchronous read, following SettingChanged, and
 * staying light when there is no portal or no bus; a final test checks that the fake brightness
 * only signals real changes. Every test is skipped when the daemon cannot start or prints no
 * address.
 */
#include "core/platform/portal_system_brightness.h"

#include "support/fake_system_brightness.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusVariant>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorrel;
using namespace quorrel::core;

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The settings interface of the desktop portal, as far as the colour scheme goes. Read answers
// the way the real portal does: the value wrapped in one more variant.
class FakeSettingsPortal final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0; // 0 no preference, 1 dark, 2 light
    // Counts Read calls, so tests can confirm the app reads once and then relies on the change
    // signal.
    int reads = 0;

    // Stores the value only for the appearance colour-scheme key but emits SettingChanged for any
    // group and key, so tests can send signals the app must ignore.
    void change(const QString &group, const QString &key, uint value)
    {
        if (group == kAppearance && key == kColorScheme)
            colorScheme = value;
        emit SettingChanged(group, key, QDBusVariant(QVariant::fromValue(value)));
    }

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        // For any other setting the error reply takes the place of the normal reply, so the empty
        // return value is not sent.
        if (group != kAppearance || key != kColorScheme) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme))));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace

class TestSystemBrightness final : public QObject
{
    Q_OBJECT

private:
    QProcess m_daemon;
    QString m_address;
    // Numbers connection names; connectToBus with a name already in use hands back the existing
    // connection, which would merge the two peers.
    int m_connections = 0;

    // A connection of its own to the private bus: the program and the portal are two peers.
    QDBusConnection connect(const QString &role)
    {
        // Successive calls give names such as portal1 and then app2.
        return QDBusConnection::connectToBus(m_address, role + QString::number(++m_connections));
    }

    // The portal on its own connection, serving the given scheme.
    std::unique_ptr<FakeSettingsPortal> startPortal(uint colorScheme, QDBusConnection &bus)
    {
        auto portal = std::make_unique<FakeSettingsPortal>();
        portal->colorScheme = colorScheme;
        // bus is an out parameter so the test can release the service name at its end; if
        // registration fails the result is nullptr, which the caller's QVERIFY rejects.
        bus = connect(QStringLiteral("portal"));
        if (!bus.registerObject(kPortalPath, portal.get(),
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAllSignals) ||
            !bus.registerService(kPortalService))
            return nullptr;
        return portal;
    }

private slots:
    void initTestCase()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"),
                               QStringLiteral("--nofork")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon cannot start here");
        // The address is the first line it prints.
        for (int attempt = 0; attempt < 50 && !m_daemon.canReadLine(); ++attempt)
            m_daemon.waitForReadyRead(100);
        // trimmed strips the trailing newline from the address.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            QSKIP("dbus-daemon printed no address");
    }

    void cleanupTestCase()
    {
        // Asks the daemon to stop, and kills it only if it is still running after five seconds.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    void initialRead_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        // Only scheme 1 means dark; both 0 and 2 count as light.
        QTest::newRow("no preference") << 0u << false;
        QTest::newRow("dark") << 1u << true;
        QTest::newRow("light") << 2u << false;
    }

    void initialRead()
    {
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        // An unnamed placeholder, replaced by the portal's own connection inside startPortal.
        QDBusConnection portalBus(QString{});
        auto portal = startPortal(scheme, portalBus);
        QVERIFY(portal);

        PortalSystemBrightness brightness(connect(QStringLiteral("app")));
        QSignalSpy changes(&brightness, &SystemBrightness::changed);
        // Nothing blocks: the answer comes on a later turn of the event loop.
        QVERIFY(!brightness.hasReadSetting());
        // Before any reply arrives, the object reports light by default.
        QVERIFY(!brightness.isDark());
        // Spins the event loop until the Read reply has been handled.
        QTRY_VERIFY(brightness.hasReadSetting());
        QCOMPARE(portal->reads, 1);
        QCOMPARE(brightness.isDark(), dark);
        // changed fires only when the result differs from the default light state, so only the
        // dark row expects one signal.
        QCOMPARE(changes.count(), dark ? 1 : 0);
        // Frees the service name so the next test's portal can claim it;
        // withoutAPortalItStaysLight also depends on no portal being registered.
        portalBus.unregisterService(kPortalService);
    }

    void followsTheChangeSignal()
    {
        QDBusConnection portalBus(QString{});
        auto portal = startPortal(0, portalBus);
        QVERIFY(portal);
        PortalSystemBrightness brightness(connect(QStringLiteral("app")));
        QSignalSpy changes(&brightness, &SystemBrightness::changed);
        QTRY_VERIFY(brightness.hasReadSetting());
        QVERIFY(!brightness.isDark());

        // Scheme 1 means dark, so exactly one changed signal follows.
        portal->change(kAppearance, kColorScheme, 1);
        QTRY_COMPARE(changes.count(), 1);
        QVERIFY(brightness.isDark());

        // Other settings and a repeated value change nothing; light again does.
        portal->change(kAppearance, QStringLiteral("accent-color"), 0);
        portal->change(QStringLiteral("org.gnome.desktop.interface"), kColorScheme, 0);
        portal->change(kAppearance, kColorScheme, 1);
        // Of the four changes, only this one flips the state, taking the count from 1 to 2.
        portal->change(kAppearance, kColorScheme, 2);
        QTRY_COMPARE(changes.count(), 2);
        QVERIFY(!brightness.isDark());
        // The last signal went after the ignored ones, so they have all arrived by now.
        QCOMPARE(changes.count(), 2);
        // Still one read: the app takes the new value from the signal instead of asking again.
        QCOMPARE(portal->reads, 1);
        portalBus.unregisterService(kPortalService);
    }

    void withoutAPortalItStaysLight()
    {
        // No portal owns the service name here, yet the failed read still counts as read,
        // settingRead fires once, and the state stays light.
        PortalSystemBrightness brightness(connect(QStringLiteral("app")));
        QSignalSpy changes(&brightness, &SystemBrightness::changed);
        QSignalSpy read(&brightness, &PortalSystemBrightness::settingRead);
        QTRY_VERIFY(brightness.hasReadSetting());
        QCOMPARE(read.count(), 1);
        QVERIFY(!brightness.isDark());
        QCOMPARE(changes.count(), 0);
    }

    void withoutABusItStaysLight()
    {
        PortalSystemBrightness brightness(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
        // With an unreachable address, hasReadSetting is already true right after construction,
        // without an event-loop turn.
        QVERIFY(brightness.hasReadSetting());
        QVERIFY(!brightness.isDark());
    }

    void theFakeReportsOnlyRealChanges()
    {
        test::FakeSystemBrightness fake;
        QSignalSpy changes(&fake, &SystemBrightness::changed);
        // Setting light while already light emits nothing; of the two true calls only the first
        // emits.
        fake.setDark(false);
        QCOMPARE(changes.count(), 0);
        fake.setDark(true);
        fake.setDark(true);
        QCOMPARE(changes.count(), 1);
        QVERIFY(fake.isDark());
    }
};

QTEST_GUILESS_MAIN(TestSystemBrightness)
#include "tst_system_brightness.moc"
