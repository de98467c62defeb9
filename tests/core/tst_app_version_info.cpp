/*
 * Tests AppVersionInfo, which parses a "version+build" product-version record into a version, a
 * build number and a display label held in static state. init() and cleanup() both reset that
 * state, so each test starts uninitialised. The record splits at the first '+' with no trimming;
 * an empty version half becomes "0.0.0", an empty or blank build half becomes "0", and the label
 * appends "-build" unless the build is "0".
 */
#include "core/app_version_info.h"
#include "core/build_settings_values.h"

#include <QTest>

using namespace quorrel::core;

class AppVersionInfoTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { AppVersionInfo::resetForTesting(); }
    void cleanup() { AppVersionInfo::resetForTesting(); }

    void defaultsBeforeReading()
    {
        // Before any read, the getters return fixed defaults instead of failing.
        QVERIFY(!AppVersionInfo::isInitialized());
        QCOMPARE(AppVersionInfo::version(), QStringLiteral("0.0.0"));
        QCOMPARE(AppVersionInfo::buildNumber(), QStringLiteral("0"));
        QCOMPARE(AppVersionInfo::versionLabel(), QStringLiteral("0.0.0"));
    }

    void productVersionRecord_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("buildNumber");
        QTest::addColumn<QString>("label");
        QTest::newRow("version and build") << "0.26.0+208" << "0.26.0" << "208" << "0.26.0-208";
        QTest::newRow("no build half") << "0.26.0" << "0.26.0" << "0" << "0.26.0";
        QTest::newRow("empty version half") << "+5" << "0.0.0" << "5" << "0.0.0-5";
        QTest::newRow("blank build half, version kept untrimmed")
            << " 1.0 +  " << " 1.0 " << "0" << " 1.0 ";
        QTest::newRow("build 0 has no suffix") << "2.1.0+0" << "2.1.0" << "0" << "2.1.0";
        QTest::newRow("build kept untrimmed") << "1.0+ 7 " << "1.0" << " 7 " << "1.0- 7 ";
        QTest::newRow("split at the first plus") << "1.0+2+3" << "1.0" << "2+3" << "1.0-2+3";
        QTest::newRow("empty record") << "" << "0.0.0" << "0" << "0.0.0";
    }
    void productVersionRecord()
    {
        QFETCH(QString, record);
        QFETCH(QString, version);
        QFETCH(QString, buildNumber);
        QFETCH(QString, label);
        AppVersionInfo::initializeFrom(record);
        QVERIFY(AppVersionInfo::isInitialized());
        QCOMPARE(AppVersionInfo::version(), version);
        QCOMPARE(AppVersionInfo::buildNumber(), buildNumber);
        QCOMPARE(AppVersionInfo::versionLabel(), label);
    }

    void initializeReadsTheCompiledRecordOnce()
    {
        // Parses the compiled record directly to learn what initialize() should yield, then resets
        // so initialize() starts from the uninitialised state.
        AppVersionInfo::initializeFrom(QStringLiteral(QUORREL_PRODUCT_VERSION));
        const QString expectedLabel = AppVersionInfo::versionLabel();
        AppVersionInfo::resetForTesting();

        AppVersionInfo::initialize();
        QVERIFY(AppVersionInfo::isInitialized());
        QCOMPARE(AppVersionInfo::versionLabel(), expectedLabel);

        // Once initialised, initialize() does not read the compiled record again, so the label set
        // by initializeFrom() stays.
        AppVersionInfo::initializeFrom(QStringLiteral("9.9.9+1"));
        AppVersionInfo::initialize();
        QCOMPARE(AppVersionInfo::versionLabel(), QStringLiteral("9.9.9-1"));
    }
};

QTEST_GUILESS_MAIN(AppVersionInfoTest)
#include "tst_app_version_info.moc"
