/*
 * Checks MemoryEnvironment, whose names ignore case unless it is built as case-sensitive, and
 * SystemEnvironment, which reads this process's own environment.
 */
#include "core/platform/environment.h"

#include <QTest>

using namespace quorrel::core;

class EnvironmentTest : public QObject
{
    Q_OBJECT
private slots:
    void windowsNamesIgnoreCase()
    {
        MemoryEnvironment env({{QStringLiteral("Path"), QStringLiteral("C:\\Windows")}});
        QCOMPARE(env.value(QStringLiteral("PATH")), QStringLiteral("C:\\Windows"));
        // Setting a name in another case replaces the existing entry instead of adding a second
        // one, so the size stays 1.
        env.set(QStringLiteral("PATH"), QStringLiteral("D:\\"));
        QCOMPARE(env.all().size(), 1);
        QCOMPARE(env.value(QStringLiteral("path")), QStringLiteral("D:\\"));
        env.unset(QStringLiteral("pAtH"));
        QVERIFY(!env.value(QStringLiteral("Path")).has_value());
    }

    void posixNamesKeepCase()
    {
        MemoryEnvironment env({{QStringLiteral("HOME"), QStringLiteral("/home/dev")}},
                              MemoryEnvironment::Names::CaseSensitive);
        QVERIFY(!env.value(QStringLiteral("home")).has_value());
        QCOMPARE(env.value(QStringLiteral("HOME")), QStringLiteral("/home/dev"));
    }

    void systemEnvironmentReadsThisProcess()
    {
        qputenv("QUORREL_TEST_VARIABLE", "value with spaces");
        SystemEnvironment env;
        QCOMPARE(env.value(QStringLiteral("QUORREL_TEST_VARIABLE")), QStringLiteral("value with spaces"));
        QVERIFY(env.all().contains(QStringLiteral("QUORREL_TEST_VARIABLE")));
        // After qunsetenv the value must be gone, so the same SystemEnvironment object has to read
        // the process again rather than keep a copy.
        qunsetenv("QUORREL_TEST_VARIABLE");
        QVERIFY(!env.value(QStringLiteral("QUORREL_TEST_VARIABLE")).has_value());
    }
};

QTEST_GUILESS_MAIN(EnvironmentTest)
#include "tst_environment.moc"
