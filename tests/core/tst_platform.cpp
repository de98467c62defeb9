/*
 * Checks SystemPlatformPaths and SystemPlatformInfo against the environment of a Linux host, and
 * that a ChangeNotifier's changed signal reaches its listeners. Counter is a minimal
 * ChangeNotifier that emits once per increment.
 */
#include "core/change_notifier.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::core;

namespace {
class Counter final : public ChangeNotifier
{
public:
    void increment()
    {
        ++value;
        notifyChanged();
    }
    int value = 0;
};
} // namespace

class PlatformTest : public QObject
{
    Q_OBJECT
private slots:
    void roamingFolderIsTheXdgConfigFolder()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        SystemPlatformPaths paths;
        // Compared as canonical paths because the temporary directory path may pass through a
        // symbolic link.
        QCOMPARE(QDir(paths.roamingAppDataFolder()).canonicalPath(), QDir(config.path()).canonicalPath());
        qunsetenv("XDG_CONFIG_HOME");
        // The same object now falls back to home plus "/.config", so the folder is read from the
        // environment on each call.
        QCOMPARE(paths.roamingAppDataFolder(), QDir::homePath() + QStringLiteral("/.config"));
    }

    void otherFolders()
    {
        SystemPlatformPaths paths;
        QCOMPARE(paths.homeFolder(), QDir::homePath());
        QCOMPARE(paths.temporaryFolder(), QDir::tempPath());
        QCOMPARE(paths.executableSuffix(), QString());
    }

    void platformInfoDescribesThisComputer()
    {
        SystemPlatformInfo info;
        QCOMPARE(info.osKey(), QStringLiteral("linux"));
        QVERIFY(!info.architecture().isEmpty());
        QVERIFY(!info.hostName().isEmpty());
        qputenv("USER", "alice");
        // USERNAME is unset so the expected name can only come from USER.
        qunsetenv("USERNAME");
        QCOMPARE(info.userName(), QStringLiteral("alice"));
    }

    void changeNotifierTellsItsListeners()
    {
        Counter counter;
        QSignalSpy spy(&counter, &ChangeNotifier::changed);
        counter.increment();
        counter.increment();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(counter.value, 2);
    }

    void listenerConnectionEndsWithTheListener()
    {
        Counter counter;
        int calls = 0;
        {
            QObject listener;
            // The connection is bound to listener, so destroying it at the end of the block
            // disconnects, and the second increment is not counted.
            connect(&counter, &ChangeNotifier::changed, &listener, [&] { ++calls; });
            counter.increment();
        }
        counter.increment();
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
