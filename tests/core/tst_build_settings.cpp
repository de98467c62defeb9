/*
 * Checks how build settings are read. requireEnvString, requireEnvUrl, requireEnvInt and
 * optionalEnvString trim the raw value and treat a missing key, empty or blank text, and the exact
 * word not-configured as absent: the require functions throw StateError with a fixed message, and
 * the optional one returns no value. Each test installs a BuildSettingsOverride for its scope. The
 * nesting test shows that overrides stack and restore the earlier settings when destroyed, and the
 * last test ties compiled() to the build's preprocessor definitions.
 */
#include "core/build_settings.h"
#include "core/build_settings_values.h"
#include "core/errors.h"

#include <QTest>

using namespace quorrel::core;

namespace {

const QString kKey = QStringLiteral("HOMEPAGE_BASE_URL");

// A null QVariant leaves the key out of the settings altogether.
BuildSettings settingsWith(const QString &key, const QVariant &value)
{
    if (value.isNull())
        return BuildSettings();
    // Any non-null value, even an empty one, is stored as a string. The "empty" and "unknown key"
    // rows therefore reach the reader by different paths but expect the same message.
    return BuildSettings().with(key, value.toString());
}

const QString kNotConfiguredMessage =
    QStringLiteral("Required env HOMEPAGE_BASE_URL is not configured.");

} // namespace

class BuildSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void requireEnvString_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected"); // the value read, or the error's message
        QTest::newRow("unknown key") << QVariant() << kNotConfiguredMessage;
        QTest::newRow("empty") << QVariant(u""_qs) << kNotConfiguredMessage;
        QTest::newRow("blanks") << QVariant(u" \t "_qs) << kNotConfiguredMessage;
        // The sentinel counts as absent only when it is the whole value after trimming; the row
        // below keeps a longer value that merely starts with it.
        QTest::newRow("sentinel") << QVariant(u"not-configured"_qs) << kNotConfiguredMessage;
        QTest::newRow("sentinel with blanks")
            << QVariant(u"  not-configured \t"_qs) << kNotConfiguredMessage;
        QTest::newRow("value trimmed") << QVariant(u" https://www.platform.test "_qs)
                                       << QStringLiteral("https://www.platform.test");
        QTest::newRow("sentinel inside a value is a value")
            << QVariant(u"not-configured-really"_qs) << QStringLiteral("not-configured-really");
    }
    void requireEnvString()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        const BuildSettingsOverride settings(settingsWith(kKey, value));
        // One expected column serves both outcomes. A returned value is compared with it, or else
        // the StateError's message is; a row expecting a message that gets a value fails the first
        // comparison.
        try {
            QCOMPARE(quorrel::core::requireEnvString(kKey), expected);
        } catch (const StateError &error) {
            QCOMPARE(error.message(), expected);
        }
    }

    void requireEnvUrl_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no slash") << "https://www.platform.test" << "https://www.platform.test";
        QTest::newRow("trailing slash removed once")
            << "https://www.platform.test/" << "https://www.platform.test";
        // Only one trailing slash is removed, so "//" ends as "/".
        QTest::newRow("two slashes keep one")
            << "https://www.platform.test//" << "https://www.platform.test/";
        // Trimming comes first, so the trailing blank and newline do not hide the slash that is
        // then dropped.
        QTest::newRow("trimmed before the slash")
            << " https://www.platform.test/base/ \n" << "https://www.platform.test/base";
        QTest::newRow("sentinel") << " not-configured " << kNotConfiguredMessage;
    }
    void requireEnvUrl()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const BuildSettingsOverride settings(BuildSettings().with(kKey, value));
        try {
            QCOMPARE(quorrel::core::requireEnvUrl(kKey), expected);
        } catch (const StateError &error) {
            QCOMPARE(error.message(), expected);
        }
    }

    void requireEnvInt_data()
    {
        const QString notInteger = QStringLiteral(
            "Required env REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT must be an integer.");
        const QString missing = QStringLiteral(
            "Required env REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT is not configured.");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected"); // an int, or the error's message
        QTest::newRow("shipped port") << QVariant(u"3005"_qs) << QVariant(3005);
        QTest::newRow("blanks around") << QVariant(u" 4711 "_qs) << QVariant(4711);
        QTest::newRow("letters") << QVariant(u"30a5"_qs) << QVariant(notInteger);
        QTest::newRow("fraction") << QVariant(u"3005.5"_qs) << QVariant(notInteger);
        // Only plain decimal digits are accepted; a hexadecimal spelling is refused like letters
        // or a fraction.
        QTest::newRow("hexadecimal") << QVariant(u"0xBBD"_qs) << QVariant(notInteger);
        // Empty and sentinel values give the "not configured" message, not the integer one:
        // absence is decided before any parsing.
        QTest::newRow("empty") << QVariant(u""_qs) << QVariant(missing);
        QTest::newRow("sentinel") << QVariant(u"not-configured"_qs) << QVariant(missing);
        QTest::newRow("unknown key") << QVariant() << QVariant(missing);
    }
    void requireEnvInt()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        const BuildSettingsOverride settings(
            settingsWith(kRemoteDevelopmentGatewayLocalPortKey, value));
        try {
            // Takes no key: the override above sets kRemoteDevelopmentGatewayLocalPortKey, the key
            // named in the messages.
            const int port = quorrel::core::requireEnvInt();
            // Wrapped in a QVariant so the int can be compared with a column that holds either an
            // int or a message.
            QCOMPARE(QVariant(port), expected);
        } catch (const StateError &error) {
            QCOMPARE(QVariant(error.message()), expected);
        }
    }

    void optionalEnvString_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected"); // null for none
        QTest::newRow("unknown key") << QVariant() << QVariant();
        QTest::newRow("empty") << QVariant(u""_qs) << QVariant();
        QTest::newRow("sentinel with blanks") << QVariant(u" not-configured "_qs) << QVariant();
        QTest::newRow("address trimmed") << QVariant(u" https://dl.platform.test/x.vsix "_qs)
                                         << QVariant(u"https://dl.platform.test/x.vsix"_qs);
    }
    void optionalEnvString()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        const BuildSettingsOverride settings(settingsWith(kOlmuthVscodeVsixUrlKey, value));
        const std::optional<QString> read = quorrel::core::optionalEnvString();
        // A null expected value means no result; otherwise the result must be the trimmed address.
        QCOMPARE(read.has_value(), !expected.isNull());
        if (read)
            QCOMPARE(*read, expected.toString());
    }

    void overridesNestAndRestore()
    {
        // Captured before any override, to prove that the nested overrides leave the current
        // settings as they were.
        const QString compiled = BuildSettings::current().raw(kKey);
        {
            const BuildSettingsOverride outer(BuildSettings().with(kKey, u"https://outer.test"_qs));
            {
                const BuildSettingsOverride inner(
                    BuildSettings().with(kKey, u"https://inner.test"_qs));
                // The innermost override wins while it lives; once it is destroyed, the outer one
                // is visible again.
                QCOMPARE(quorrel::core::requireEnvUrl(kKey), u"https://inner.test"_qs);
            }
            QCOMPARE(quorrel::core::requireEnvUrl(kKey), u"https://outer.test"_qs);
        }
        QCOMPARE(BuildSettings::current().raw(kKey), compiled);
    }

    void compiledSettingsComeFromTheBuild()
    {
        // compiled() reads the values fixed by the QUORREL_ build definitions, and a key it does
        // not know gives a null QString.
        const BuildSettings compiled = BuildSettings::compiled();
        QCOMPARE(compiled.raw(kRemoteDevelopmentGatewayLocalPortKey),
                 QStringLiteral(QUORREL_REMOTE_DEVELOPMENT_GATEWAY_LOCAL_PORT));
        QCOMPARE(compiled.raw(kBackendBaseUrlKey), QStringLiteral(QUORREL_BACKEND_BASE_URL));
        QCOMPARE(compiled.raw(kFormerWebHostsKey), QStringLiteral(QUORREL_FORMER_WEB_HOSTS));
        QCOMPARE(compiled.raw(QStringLiteral("NO_SUCH_SETTING")), QString());
        // With no override in place, current() gives the compiled value.
        QCOMPARE(BuildSettings::current().raw(kAppUserModelIdKey),
                 QStringLiteral(QUORREL_APP_USER_MODEL_ID));
    }
};

QTEST_GUILESS_MAIN(BuildSettingsTest)
#include "tst_build_settings.moc"
