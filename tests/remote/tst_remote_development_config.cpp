#include "remote/remote_development_config.h"

#include "core/build_settings.h"
#include "core/errors.h"
#include "core/platform/platform_info.h"

#include "support/coro_test.h"
#include "support/memory_preferences_store.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::remote;
using namespace quorrel::test;

using Access = RemoteDevelopmentNetworkAccess;
using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(Access)
Q_DECLARE_METATYPE(OptionalText)

namespace {

const QString kNoValue = u"<none>"_s;

// "<none>" in a table stands for an absent value.
OptionalText optionalFrom(const QString &text)
{
    return text == kNoValue ? std::nullopt : OptionalText(text);
}

} // namespace

class TestRemoteDevelopmentConfig : public QObject
{
    Q_OBJECT

    MemoryPreferencesStore m_preferences;
    core::FixedPlatformInfo m_platform;
    std::unique_ptr<core::BuildSettingsOverride> m_settings;

    // A service over the current store, initialised.
    std::unique_ptr<RemoteDevelopmentConfigService> initialized(int servicePort = 9400)
    {
        auto config = std::make_unique<RemoteDevelopmentConfigService>(
            m_preferences, m_platform, Access::cloud, servicePort);
        runTask(config->initialize());
        return config;
    }

    void presetSettings(Access access, const QString &hostname, const QString &overview)
    {
        m_preferences.presetString(QString(kNetworkAccessKey), networkAccessName(access));
        if (const OptionalText value = optionalFrom(hostname))
            m_preferences.presetString(QString(kPublicHostnameKey), *value);
        if (const OptionalText value = optionalFrom(overview))
            m_preferences.presetString(QString(kOverviewUrlKey), *value);
    }

private slots:
    void init()
    {
        m_preferences = MemoryPreferencesStore();
        m_platform.host = u"DEV-PC"_s;
        m_settings = std::make_unique<core::BuildSettingsOverride>(core::BuildSettings::current().with(
            core::kRemoteDevelopmentGatewayLocalPortKey, u"3005"_s));
    }

    void cleanup() { m_settings.reset(); }

    void storedModeIsMatchedExactly_data()
    {
        QTest::addColumn<QByteArray>("storedJson");
        QTest::addColumn<Access>("expected");
        QTest::newRow("absent") << QByteArray() << Access::cloud;
        QTest::newRow("localhost") << QByteArray("\"localhost\"") << Access::localhost;
        QTest::newRow("allInterfaces") << QByteArray("\"allInterfaces\"") << Access::allInterfaces;
        QTest::newRow("cloud") << QByteArray("\"cloud\"") << Access::cloud;
        QTest::newRow("Cloud") << QByteArray("\"Cloud\"") << Access::cloud;
        QTest::newRow("LOCALHOST") << QByteArray("\"LOCALHOST\"") << Access::cloud;
        QTest::newRow("allinterfaces") << QByteArray("\"allinterfaces\"") << Access::cloud;
        QTest::newRow("padded") << QByteArray("\" localhost\"") << Access::cloud;
        QTest::newRow("a number") << QByteArray("1") << Access::cloud;
    }

    void storedModeIsMatchedExactly()
    {
        QFETCH(QByteArray, storedJson);
        QFETCH(Access, expected);
        if (!storedJson.isEmpty())
            m_preferences.presetRawJson(QString(kNetworkAccessKey), storedJson);
        // Starts away from cloud, so a mode left unread would show.
        RemoteDevelopmentConfigService config(m_preferences, m_platform, Access::allInterfaces);
        QSignalSpy changes(&config, &RemoteDevelopmentConfigService::changed);

        QVERIFY(runTask(config.initialize()));

        QCOMPARE(config.networkAccess(), expected);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(m_preferences.writeCount(), 0);
    }

    void hostAndOverviewAreTakenAsStored()
    {
        m_preferences.presetString(QString(kPublicHostnameKey), u" pc.example.net "_s);
        m_preferences.presetRawJson(QString(kOverviewUrlKey), "42");
        const auto config = initialized();
        QCOMPARE(config->cloudPublicHostname(), OptionalText(u" pc.example.net "_s));
        // A value of another type reads as absent.
        QCOMPARE(config->cloudOverviewUrl(), std::nullopt);
        QCOMPARE(config->clientHost(), u"pc.example.net"_s);
    }

    void addressesPerMode_data()
    {
        QTest::addColumn<Access>("access");
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("overview");
        QTest::addColumn<QString>("bindAddress");
        QTest::addColumn<QString>("clientHost");
        QTest::addColumn<QString>("overviewUrl");
        const QString overview = u" https://o.example/start?c=7 "_s;
        QTest::newRow("localhost ignores the cloud values")
            << Access::localhost << u"pc.example.net"_s << overview << u"127.0.0.1"_s
            << u"127.0.0.1"_s << u"http://127.0.0.1:9400/"_s;
        QTest::newRow("all interfaces: the computer's name")
            << Access::allInterfaces << u"pc.example.net"_s << overview << u"0.0.0.0"_s
            << u"DEV-PC"_s << u"http://DEV-PC:9400/"_s;
        QTest::newRow("cloud with an overview address")
            << Access::cloud << u" pc.example.net "_s << overview << u"127.0.0.1"_s
            << u"pc.example.net"_s << u"https://o.example/start?c=7"_s;
        QTest::newRow("cloud with a host name only")
            << Access::cloud << u" pc.example.net "_s << kNoValue << u"127.0.0.1"_s
            << u"pc.example.net"_s << u"https://pc.example.net/"_s;
        QTest::newRow("cloud with blanks") << Access::cloud << u"   "_s << u"  "_s << u"127.0.0.1"_s
                                           << u"127.0.0.1"_s << u"http://127.0.0.1:9400/"_s;
    }

    void addressesPerMode()
    {
        QFETCH(Access, access);
        QFETCH(QString, hostname);
        QFETCH(QString, overview);
        presetSettings(access, hostname, overview);
        const auto config = initialized();
        QTEST(config->bindAddress(), "bindAddress");
        QTEST(config->clientHost(), "clientHost");
        QTEST(config->overviewUrl(), "overviewUrl");
    }

    void cloudWithNothingIsTheLoopbackForm()
    {
        const auto config = initialized();
        QCOMPARE(config->networkAccess(), Access::cloud);
        QCOMPARE(config->overviewUrl(), u"http://127.0.0.1:9400/"_s);
        QCOMPARE(config->serverDomainLabel(), u"http://127.0.0.1:9400"_s);
        QCOMPARE(config->codeServerUrl(8123, u"app"_s), u"http://127.0.0.1:9400/project/app/"_s);

        // The service port is the constructor's.
        const auto other = initialized(9411);
        QCOMPARE(other->overviewUrl(), u"http://127.0.0.1:9411/"_s);
        QCOMPARE(other->serverDomainLabel(), u"http://127.0.0.1:9411"_s);
    }

    void gatewayHostsGetTheGatewayPort_data()
    {
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the current host") << u"workspaces.local.trelvix.com"_s
                                          << u"https://workspaces.local.trelvix.com:3005/"_s;
        QTest::newRow("subdomain with trailing dot")
            << u"pc-7.workspaces.local.trelvix.com."_s
            << u"https://pc-7.workspaces.local.trelvix.com.:3005/"_s;
        QTest::newRow("the former host in capitals") << u"PC.Workspaces.Local.Trelvix.IO"_s
                                                     << u"https://PC.Workspaces.Local.Trelvix.IO:3005/"_s;
        QTest::newRow("two trailing dots")
            << u"pc.workspaces.local.trelvix.com.."_s << u"https://pc.workspaces.local.trelvix.com../"_s;
        QTest::newRow("suffix without a dot") << u"myworkspaces.local.trelvix.com"_s
                                              << u"https://myworkspaces.local.trelvix.com/"_s;
        QTest::newRow("gateway name as a prefix")
            << u"workspaces.local.trelvix.com.attacker.example"_s
            << u"https://workspaces.local.trelvix.com.attacker.example/"_s;
        QTest::newRow("another host") << u"pc.example.net"_s << u"https://pc.example.net/"_s;
    }

    void gatewayHostsGetTheGatewayPort()
    {
        QFETCH(QString, hostname);
        presetSettings(Access::cloud, hostname, kNoValue);
        const auto config = initialized();
        QTEST(config->overviewUrl(), "expected");
    }

    void gatewayPortComesFromTheBuildSetting()
    {
        const core::BuildSettingsOverride other(core::BuildSettings::current().with(
            core::kRemoteDevelopmentGatewayLocalPortKey, u" 3443 "_s));
        presetSettings(Access::cloud, u"pc.workspaces.local.trelvix.io"_s, kNoValue);
        const auto config = initialized();
        QCOMPARE(config->overviewUrl(), u"https://pc.workspaces.local.trelvix.io:3443/"_s);
        QCOMPARE(config->serverDomainLabel(), u"https://pc.workspaces.local.trelvix.io:3443"_s);
    }

    void badGatewaySettingFailsOnlyForGatewayHosts_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("not an integer") << u"30o5"_s;
        QTest::newRow("not configured") << u"not-configured"_s;
        QTest::newRow("empty") << QString();
    }

    void badGatewaySettingFailsOnlyForGatewayHosts()
    {
        QFETCH(QString, setting);
        const core::BuildSettingsOverride bad(core::BuildSettings::current().with(
            core::kRemoteDevelopmentGatewayLocalPortKey, setting));

        presetSettings(Access::cloud, u"pc.workspaces.local.trelvix.com"_s, kNoValue);
        const auto gateway = initialized();
        QVERIFY_THROWS_EXCEPTION(core::StateError, gateway->overviewUrl());
        QVERIFY_THROWS_EXCEPTION(core::StateError, gateway->serverDomainLabel());
        QVERIFY_THROWS_EXCEPTION(core::StateError, gateway->codeServerUrl(8123, u"app"_s));
        // Nothing else about the service needs the setting.
        QCOMPARE(gateway->clientHost(), u"pc.workspaces.local.trelvix.com"_s);
        QCOMPARE(gateway->bindAddress(), u"127.0.0.1"_s);

        // A stored overview address takes the gateway host out of the way.
        runTask(gateway->setCloudOverviewUrl(u"https://o.example/"_s));
        QCOMPARE(gateway->overviewUrl(), u"https://o.example/"_s);

        m_preferences = MemoryPreferencesStore();
        presetSettings(Access::cloud, u"pc.example.net"_s, kNoValue);
        const auto plain = initialized();
        QCOMPARE(plain->overviewUrl(), u"https://pc.example.net/"_s);
        QCOMPARE(plain->serverDomainLabel(), u"https://pc.example.net"_s);
    }

    void overviewLanguage_data()
    {
        QTest::addColumn<QString>("overview");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de-AT after a query") << u"https://o.example/start?c=7"_s << u"de-AT"_s
                                             << u"https://o.example/start?c=7&lang=de"_s;
        QTest::newRow("pt is not supported")
            << u"https://o.example/start?c=7"_s << u"pt"_s << u"https://o.example/start?c=7"_s;
        QTest::newRow("no language") << u"https://o.example/start"_s << QString()
                                     << u"https://o.example/start"_s;
        QTest::newRow("trailing ?") << u"https://o.example/start?"_s << u"fr"_s
                                    << u"https://o.example/start?lang=fr"_s;
        QTest::newRow("trailing &") << u"https://o.example/start?c=7&"_s << u"EN_us"_s
                                    << u"https://o.example/start?c=7&lang=en"_s;
        QTest::newRow("no query yet")
            << u"https://o.example/start/"_s << u" NL "_s << u"https://o.example/start/?lang=nl"_s;
    }

    void overviewLanguage()
    {
        QFETCH(QString, overview);
        QFETCH(QString, language);
        presetSettings(Access::cloud, kNoValue, overview);
        const auto config = initialized();
        QTEST(config->overviewUrl(language), "expected");
        // The code-server and the label never carry the language.
        QVERIFY(!config->codeServerUrl(1, u"p"_s).contains(u"lang="_s));
    }

    void loopbackOverviewWithLanguage()
    {
        const auto config = initialized();
        QCOMPARE(config->overviewUrl(u"de-AT"_s), u"http://127.0.0.1:9400/?lang=de"_s);
    }

    void codeServerUrl_data()
    {
        QTest::addColumn<Access>("access");
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("overview");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("expected");
        QTest::newRow("localhost through the overview")
            << Access::localhost << kNoValue << kNoValue << u"my-app"_s
            << u"http://127.0.0.1:9400/project/my-app/"_s;
        QTest::newRow("overview without closing slash")
            << Access::cloud << kNoValue << u"https://o.example/c/42"_s << u" team/app x "_s
            << u"https://o.example/c/42/project/team%2Fapp%20x/"_s;
        QTest::newRow("reserved and non-ASCII letters")
            << Access::cloud << kNoValue << u"https://o.example/"_s << u"ä&b?c#d"_s
            << u"https://o.example/project/%C3%A4%26b%3Fc%23d/"_s;
        QTest::newRow("marks a URI component keeps")
            << Access::cloud << kNoValue << u"https://o.example/"_s << u"a(b)!*'~._-"_s
            << u"https://o.example/project/a(b)!*'~._-/"_s;
        QTest::newRow("cloud host fallback") << Access::cloud << u"pc.example.net"_s << kNoValue
                                             << u"app"_s << u"https://pc.example.net/project/app/"_s;
        QTest::newRow("no slug, localhost")
            << Access::localhost << kNoValue << kNoValue << QString() << u"http://127.0.0.1:8123/"_s;
        QTest::newRow("blank slug, all interfaces")
            << Access::allInterfaces << kNoValue << kNoValue << u"   "_s << u"http://DEV-PC:8123/"_s;
        QTest::newRow("no slug, cloud host") << Access::cloud << u" pc.example.net "_s
                                             << u"https://o.example/"_s << QString()
                                             << u"http://pc.example.net:8123/"_s;
    }

    void codeServerUrl()
    {
        QFETCH(Access, access);
        QFETCH(QString, hostname);
        QFETCH(QString, overview);
        QFETCH(QString, slug);
        presetSettings(access, hostname, overview);
        const auto config = initialized();
        QTEST(config->codeServerUrl(8123, slug), "expected");
    }

    void serverDomainLabel_data()
    {
        QTest::addColumn<QString>("overview");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https on 443") << u"https://o.example:443/start?c=7"_s << u"https://o.example"_s;
        QTest::newRow("https without port") << u"https://o.example/start"_s << u"https://o.example"_s;
        QTest::newRow("https on 80") << u"https://o.example:80/"_s << u"https://o.example:80"_s;
        QTest::newRow("http on 8080") << u"http://o.example:8080/start"_s << u"http://o.example:8080"_s;
        QTest::newRow("http on 80") << u"http://o.example:80/"_s << u"http://o.example"_s;
        QTest::newRow("http on 443") << u"http://o.example:443/"_s << u"http://o.example:443"_s;
    }

    void serverDomainLabel()
    {
        QFETCH(QString, overview);
        presetSettings(Access::cloud, kNoValue, overview);
        const auto config = initialized();
        QTEST(config->serverDomainLabel(), "expected");
    }

    void setNetworkAccessNotifiesThenStores()
    {
        const auto config = initialized();
        QStringList seen;
        connect(config.get(), &RemoteDevelopmentConfigService::changed, this, [&] {
            seen << networkAccessName(config->networkAccess()) + u'/'
                        + m_preferences.string(QString(kNetworkAccessKey)).value_or(kNoValue);
        });

        runTask(config->setNetworkAccess(Access::allInterfaces));
        QCOMPARE(seen, QStringList{u"allInterfaces/<none>"_s});
        QCOMPARE(m_preferences.string(QString(kNetworkAccessKey)), OptionalText(u"allInterfaces"_s));
        QCOMPARE(m_preferences.writeCount(), 1);

        runTask(config->setNetworkAccess(Access::allInterfaces));
        QCOMPARE(seen.count(), 1);
        QCOMPARE(m_preferences.writeCount(), 1);

        runTask(config->setNetworkAccess(Access::cloud));
        QCOMPARE(seen.count(), 2);
        QCOMPARE(m_preferences.string(QString(kNetworkAccessKey)), OptionalText(u"cloud"_s));

        // A new service reads what was stored.
        runTask(config->setNetworkAccess(Access::localhost));
        QCOMPARE(initialized()->networkAccess(), Access::localhost);
    }

    void textSetters_data()
    {
        QTest::addColumn<bool>("overviewSetter");
        QTest::addColumn<QByteArray>("storedJson");
        QTest::addColumn<OptionalText>("value");
        QTest::addColumn<OptionalText>("held");
        QTest::addColumn<OptionalText>("stored");
        QTest::addColumn<int>("notifications");
        for (const bool overview : {false, true}) {
            const QByteArray prefix = overview ? "overview: " : "host name: ";
            QTest::newRow(prefix + "trimmed and stored")
                << overview << QByteArray() << OptionalText(u"  a.example \t"_s)
                << OptionalText(u"a.example"_s) << OptionalText(u"a.example"_s) << 1;
            QTest::newRow(prefix + "same after trimming")
                << overview << QByteArray("\"a.example\"") << OptionalText(u" a.example "_s)
                << OptionalText(u"a.example"_s) << OptionalText(u"a.example"_s) << 0;
            QTest::newRow(prefix + "stored padded, set trimmed")
                << overview << QByteArray("\" a.example\"") << OptionalText(u"a.example"_s)
                << OptionalText(u"a.example"_s) << OptionalText(u"a.example"_s) << 1;
            QTest::newRow(prefix + "none removes")
                << overview << QByteArray("\"a.example\"") << OptionalText() << OptionalText()
                << OptionalText() << 1;
            QTest::newRow(prefix + "blanks remove")
                << overview << QByteArray("\"a.example\"") << OptionalText(u"   "_s)
                << OptionalText() << OptionalText() << 1;
            // Held absent because the stored value is unreadable: the key still goes.
            QTest::newRow(prefix + "blanks while absent")
                << overview << QByteArray("42") << OptionalText(u"   "_s) << OptionalText()
                << OptionalText() << 1;
            QTest::newRow(prefix + "none while absent")
                << overview << QByteArray() << OptionalText() << OptionalText() << OptionalText()
                << 1;
        }
    }

    void textSetters()
    {
        QFETCH(bool, overviewSetter);
        QFETCH(QByteArray, storedJson);
        QFETCH(OptionalText, value);
        const QString key = overviewSetter ? QString(kOverviewUrlKey) : QString(kPublicHostnameKey);
        if (!storedJson.isEmpty())
            m_preferences.presetRawJson(key, storedJson);
        const auto config = initialized();
        QSignalSpy changes(config.get(), &RemoteDevelopmentConfigService::changed);

        if (overviewSetter)
            runTask(config->setCloudOverviewUrl(value));
        else
            runTask(config->setCloudPublicHostname(value));

        const OptionalText held =
            overviewSetter ? config->cloudOverviewUrl() : config->cloudPublicHostname();
        QTEST(held, "held");
        QTEST(m_preferences.string(key), "stored");
        QTEST(int(changes.count()), "notifications");
        QCOMPARE(m_preferences.contains(key), m_preferences.string(key).has_value());
        // The other setting is untouched.
        const QString otherKey =
            overviewSetter ? QString(kPublicHostnameKey) : QString(kOverviewUrlKey);
        QVERIFY(!m_preferences.contains(otherKey));
    }

    void blankHostnameWhileAbsentRemovesTheStoredKey()
    {
        // Written by the computer registration after this service read the store.
        RemoteDevelopmentConfigService config(m_preferences, m_platform);
        m_preferences.presetString(QString(kPublicHostnameKey), u"old.example"_s);
        QSignalSpy changes(&config, &RemoteDevelopmentConfigService::changed);

        runTask(config.setCloudPublicHostname(u" \t "_s));

        QCOMPARE(changes.count(), 1);
        QVERIFY(!m_preferences.contains(QString(kPublicHostnameKey)));
        QCOMPARE(config.cloudPublicHostname(), std::nullopt);
    }

    void failedWriteKeepsTheNewValue()
    {
        const auto config = initialized();
        QSignalSpy changes(config.get(), &RemoteDevelopmentConfigService::changed);
        m_preferences.failNextWrite();

        QVERIFY_THROWS_EXCEPTION(core::Error,
                                 runTask(config->setCloudPublicHostname(u"pc.example.net"_s)));

        QCOMPARE(config->cloudPublicHostname(), OptionalText(u"pc.example.net"_s));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(config->overviewUrl(), u"https://pc.example.net/"_s);
    }
};

QTEST_GUILESS_MAIN(TestRemoteDevelopmentConfig)
#include "tst_remote_development_config.moc"
