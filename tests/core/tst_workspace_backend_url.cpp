#include "core/build_settings.h"
#include "core/workspace_backend_url.h"

#include <QTest>

using namespace quorrel::core;

namespace {

// Equals the configured current API host, so a fallback to the built-in address and a replaced
// former host give the same text.
const QString kBuiltIn = QStringLiteral("https://api.platform.test");

// The platform's former domain and hosts, as a build would configure them.
BuildSettings platformSettings()
{
    // The former web hosts are separated by semicolons, with stray spaces, a trailing semicolon
    // and one entry in capitals. Matching must therefore trim the entries, skip empty ones and
    // ignore case.
    return BuildSettings()
        .with(kBackendBaseUrlKey, kBuiltIn)
        .with(kFormerApiHostKey, u"api.legacy-platform.test"_qs)
        .with(kCurrentApiHostKey, u"api.platform.test"_qs)
        .with(kFormerWebHostsKey,
              u"old-platform.test; www.old-platform.test;app.old-platform.test;"
              u"API.old-platform.test"_qs);
}

} // namespace

class WorkspaceBackendUrlTest : public QObject
{
    Q_OBJECT

    std::optional<BuildSettingsOverride> m_settings;

private slots:
    // Each test function gets a fresh override in init, and cleanup drops it. Tests that need
    // other values create a further local override for their own scope.
    void init() { m_settings.emplace(platformSettings()); }
    void cleanup() { m_settings.reset(); }

    void normalisation_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        // The port, path and query survive, and only the host text changes.
        QTest::newRow("localhost keeps scheme, port and path")
            << "http://localhost:8080/api/v1?x=1" << "http://127.0.0.1:8080/api/v1?x=1";
        QTest::newRow("localhost over https") << "https://localhost/" << "https://127.0.0.1/";
        QTest::newRow("localhost in capitals, trimmed")
            << "  HTTP://LocalHost:3000  " << "http://127.0.0.1:3000";
        QTest::newRow("former API host replaced")
            << "https://api.legacy-platform.test:8443/v2/" << "https://api.platform.test:8443/v2/";
        QTest::newRow("former API host in capitals")
            << "https://API.Legacy-Platform.test" << "https://api.platform.test";
        QTest::newRow("other host used as written")
            << " https://Backend.Example.test/api/ " << "https://Backend.Example.test/api/";
        // Guards against a prefix match, because only the exact host localhost is mapped.
        QTest::newRow("host name that only starts like localhost")
            << "http://localhost.example.test" << "http://localhost.example.test";
        // Without a scheme QUrl reads localhost as the scheme, so there is no host to map and the
        // text comes back unchanged.
        QTest::newRow("no scheme") << "localhost:8080" << "localhost:8080";
        QTest::newRow("no host") << "file:///srv/backend" << "file:///srv/backend";
        // An unparsable address is not rejected; it only loses its surrounding whitespace.
        QTest::newRow("unparsable, trimmed") << " http://[::1 " << "http://[::1";
        QTest::newRow("plain words") << "  not a url  " << "not a url";
        QTest::newRow("empty") << "" << "";
    }
    void normalisation()
    {
        QFETCH(QString, address);
        // The context argument is deliberately different, so a result taken from it would fail the
        // comparison.
        QFETCH(QString, expected);
        // Outside workspace mode the given built-in address comes back normalised.
        QCOMPARE(WorkspaceBackendUrl::resolve(address, u"https://ignored.test"_qs, false),
                 expected);
    }

    void builtInAddress_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as configured")
            << " https://api.platform.test/ " << "https://api.platform.test/";
        QTest::newRow("former API host replaced")
            << "https://api.legacy-platform.test" << "https://api.platform.test";
        QTest::newRow("local backend") << "http://localhost:4000" << "http://127.0.0.1:4000";
        // A configured value of not-configured, even padded with spaces, means there is no
        // built-in address, and the result is an empty string.
        QTest::newRow("not configured") << " not-configured " << "";
    }
    void builtInAddress()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        // Replaces only the built-in address, so the former and current hosts stay as in
        // platformSettings.
        const BuildSettingsOverride settings(
            platformSettings().with(kBackendBaseUrlKey, configured));
        QCOMPARE(WorkspaceBackendUrl::normalizeBackendBaseUrl(), expected);
    }

    void noReplacementWithoutTheCurrentHost()
    {
        // With no usable current host, the former API host has nothing to be replaced with and
        // passes through unchanged.
        const BuildSettingsOverride settings(
            platformSettings().with(kCurrentApiHostKey, u"not-configured"_qs));
        QCOMPARE(WorkspaceBackendUrl::resolve(u"https://api.legacy-platform.test/v1"_qs, {}, false),
                 u"https://api.legacy-platform.test/v1"_qs);
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<QVariant>("context"); // null for none
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QString>("expected");
        // An invalid QVariant marks rows without a context address. resolve then receives
        // std::nullopt, which is a different input from the empty text tested two rows below.
        const QVariant none;
        QTest::newRow("local mode ignores the context")
            << kBuiltIn << QVariant(u"https://ws.example.test"_qs) << false << kBuiltIn;
        QTest::newRow("local mode normalises the built-in address")
            << "http://localhost:9000/" << none << false << "http://127.0.0.1:9000/";
        QTest::newRow("no context address") << kBuiltIn << none << true << kBuiltIn;
        QTest::newRow("empty context address") << kBuiltIn << QVariant(u""_qs) << true << kBuiltIn;
        QTest::newRow("blank context address")
            << kBuiltIn << QVariant(u" \t"_qs) << true << kBuiltIn;
        // The fallback is normalised too, so a built-in address on the former API host comes back
        // as kBuiltIn.
        QTest::newRow("fallback normalises the built-in address")
            << "https://api.legacy-platform.test" << none << true << kBuiltIn;
        QTest::newRow("context on localhost")
            << kBuiltIn << QVariant(u"http://localhost:8080/api"_qs) << true
            << "http://127.0.0.1:8080/api";
        // Addresses on any listed former web host count as no context address and fall back to the
        // built-in one, whatever their path or port.
        QTest::newRow("former web domain itself")
            << kBuiltIn << QVariant(u"https://old-platform.test/api"_qs) << true << kBuiltIn;
        QTest::newRow("former web site")
            << kBuiltIn << QVariant(u"https://www.old-platform.test"_qs) << true << kBuiltIn;
        QTest::newRow("former web app")
            << kBuiltIn << QVariant(u" https://APP.old-platform.test/ "_qs) << true << kBuiltIn;
        QTest::newRow("former web API host")
            << kBuiltIn << QVariant(u"https://api.old-platform.test:443/v1"_qs) << true
            << kBuiltIn;
        // Only the hosts listed in the settings are treated as former web hosts; other hosts under
        // the same domain are used as written.
        QTest::newRow("host under the former domain not in the list")
            << kBuiltIn << QVariant(u"https://dev.old-platform.test"_qs) << true
            << "https://dev.old-platform.test";
        // In the context, the former API host is replaced just as it is in the built-in address.
        QTest::newRow("former API host in the context")
            << kBuiltIn << QVariant(u"https://api.legacy-platform.test/v1"_qs) << true
            << "https://api.platform.test/v1";
        QTest::newRow("other host used, trimmed")
            << kBuiltIn << QVariant(u"  https://backend.customer.test/api/  "_qs) << true
            << "https://backend.customer.test/api/";
        QTest::newRow("unparsable context returned trimmed")
            << kBuiltIn << QVariant(u" http://[::1 "_qs) << true << "http://[::1";
    }
    void resolve()
    {
        QFETCH(QString, builtIn);
        QFETCH(QVariant, context);
        QFETCH(bool, workspace);
        QFETCH(QString, expected);
        // Turns the table's null QVariant into std::nullopt, so absence and empty text reach
        // resolve as different inputs.
        const std::optional<QString> contextUrl =
            context.isNull() ? std::nullopt : std::optional<QString>(context.toString());
        QCOMPARE(WorkspaceBackendUrl::resolve(builtIn, contextUrl, workspace), expected);
    }
};

QTEST_GUILESS_MAIN(WorkspaceBackendUrlTest)
#include "tst_workspace_backend_url.moc"
