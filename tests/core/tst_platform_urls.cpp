/*
 * Checks the functions that build homepage and customer web app addresses from build settings.
 * initTestCase installs an override holding both base addresses, one with stray spaces and one
 * with a trailing slash, for the whole run. Each address test then compares a built address with a
 * fixed expected string. Homepage links gain a language segment chosen from a locale, and project
 * ids are trimmed and percent-encoded into exactly one path segment. The last test swaps in empty
 * settings and expects a StateError naming the missing setting.
 */
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/platform_urls.h"

#include <QLocale>
#include <QTest>

using namespace quorrel::core;

class PlatformUrlsTest : public QObject
{
    Q_OBJECT

    std::optional<BuildSettingsOverride> m_settings;

private slots:
    // The override lives in m_settings until cleanupTestCase resets it, so every test sees these
    // two base addresses.
    void initTestCase()
    {
        // Trailing slashes as a build may have them: they must not double up.
        m_settings.emplace(BuildSettings()
                               .with(kHomepageBaseUrlKey, u" https://www.platform.test/ "_qs)
                               .with(kCustomerFrontendUrlKey, u"https://app.platform.test/"_qs));
    }
    // Resetting the optional ends the override after the last test.
    void cleanupTestCase() { m_settings.reset(); }

    void homepageLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("segment");
        // Any German-language locale maps to "de", whatever its country. Every other language,
        // including Swiss German's own language code and the C locale, falls back to "en".
        QTest::newRow("German") << "de_DE" << "de";
        QTest::newRow("Austrian German") << "de_AT" << "de";
        QTest::newRow("Swiss German locale") << "de_CH" << "de";
        QTest::newRow("English") << "en_US" << "en";
        QTest::newRow("French") << "fr_FR" << "en";
        QTest::newRow("Swiss German language") << "gsw_CH" << "en";
        QTest::newRow("C locale") << "C" << "en";
    }
    void homepageLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, segment);
        const auto language = PlatformHomepageLanguage::fromLocale(QLocale(locale));
        QCOMPARE(language.segment(), segment);
        // Comparing with PlatformHomepageLanguage::de must agree with the segment, so only that
        // value yields "de".
        QCOMPARE(language == PlatformHomepageLanguage::de, segment == QLatin1String("de"));
    }

    void homepageAddresses_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // English uses the United Kingdom, and Italian must fall back to the English segment.
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale english(QLocale::English, QLocale::UnitedKingdom);
        const QLocale italian(QLocale::Italian, QLocale::Italy);
        // The base comes back with the leading space and trailing slash gone, and the manifest
        // paths are joined to it with a single slash.
        QTest::newRow("base") << platformHomepageBaseUrl() << "https://www.platform.test";
        QTest::newRow("local client manifest")
            << platformLocalClientVersionManifestUri().toString()
            << "https://www.platform.test/local-client-version.json";
        QTest::newRow("zv manifest") << platformZvCliVersionManifestUri().toString()
                                     << "https://www.platform.test/zv-cli-version.json";
        QTest::newRow("editor extension manifest")
            << platformVscodePluginVersionManifestUri().toString()
            << "https://www.platform.test/vscode-plugin-version.json";
        // Localized pages put the language segment right after the base, followed by the page name
        // and a closing slash.
        QTest::newRow("support, German")
            << platformSupportUrl(german) << "https://www.platform.test/de/support/";
        QTest::newRow("support, English")
            << platformSupportUrl(english) << "https://www.platform.test/en/support/";
        QTest::newRow("docs, German")
            << platformDocsUrl(german) << "https://www.platform.test/de/docs/";
        QTest::newRow("docs, Italian")
            << platformDocsUrl(italian) << "https://www.platform.test/en/docs/";
        QTest::newRow("downloads, German")
            << platformSetupAppUrl(german) << "https://www.platform.test/de/downloads/";
        QTest::newRow("downloads, English")
            << platformSetupAppUrl(english) << "https://www.platform.test/en/downloads/";
    }
    void homepageAddresses()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void frontendAddresses_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // baseUrl drops the trailing slash, while baseUri keeps exactly one.
        QTest::newRow("base") << PlatformFrontendUrl::baseUrl() << "https://app.platform.test";
        QTest::newRow("base with slash")
            << PlatformFrontendUrl::baseUri().toString() << "https://app.platform.test/";
        QTest::newRow("new project") << PlatformFrontendUrl::projectsCreateUri().toString()
                                     << "https://app.platform.test/projects/new/wizard";
        QTest::newRow("settings") << PlatformFrontendUrl::settingsUri().toString()
                                  << "https://app.platform.test/settings";
        QTest::newRow("wiki") << PlatformFrontendUrl::wikiUri().toString()
                              << "https://app.platform.test/wiki";
        QTest::newRow("edit project") << PlatformFrontendUrl::projectEditUri(u"p-42"_qs).toString()
                                      << "https://app.platform.test/projects/p-42/edit";
        // Spaces and a tab around the project id are trimmed away before it is placed in the path.
        QTest::newRow("edit project, id trimmed")
            << PlatformFrontendUrl::projectEditUri(u"  p-42 \t"_qs).toString()
            << "https://app.platform.test/projects/p-42/edit";
    }
    void frontendAddresses()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void projectIdIsOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << u"p-42"_qs << "https://app.platform.test/projects/p-42/edit";
        // Characters that would start a query or fragment, slashes and percent signs are all
        // encoded so the id stays a single segment; non-ASCII characters become their UTF-8 bytes.
        QTest::newRow("query and fragment")
            << u" a b?x=1#y "_qs << "https://app.platform.test/projects/a%20b%3Fx%3D1%23y/edit";
        QTest::newRow("slashes") << u"../admin/x"_qs
                                 << "https://app.platform.test/projects/..%2Fadmin%2Fx/edit";
        QTest::newRow("percent and non-ASCII")
            << u"50%\u00fc"_qs << "https://app.platform.test/projects/50%25%C3%BC/edit";
    }
    void projectIdIsOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        const QUrl url = PlatformFrontendUrl::projectEditUri(id);
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(QUrl::FullyEncoded), encoded);
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
        // The leading slash makes the first split element empty, so "", "projects", id and "edit"
        // give four parts.
        QCOMPARE(segments.size(), 4);
        QCOMPARE(segments.last(), u"edit"_qs);
        // Decoding the id segment gives back the trimmed id unchanged.
        QCOMPARE(QUrl::fromPercentEncoding(segments.at(2).toLatin1()), id.trimmed());
    }

    void missingSettingsFail()
    {
        // Default settings replace the initTestCase override within this test's scope, leaving
        // both base addresses unset.
        const BuildSettingsOverride unset{BuildSettings()};
        try {
            platformDocsUrl(QLocale(QLocale::German));
            QFAIL("an unset homepage address gave an address");
        } catch (const StateError &error) {
            // The message names the setting that is missing, one per address family.
            QCOMPARE(error.message(),
                     QStringLiteral("Required env HOMEPAGE_BASE_URL is not configured."));
        }
        try {
            PlatformFrontendUrl::projectEditUri(u"p-1"_qs);
            QFAIL("an unset customer web app address gave an address");
        } catch (const StateError &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Required env CUSTOMER_FRONTEND_URL is not configured."));
        }
    }
};

QTEST_GUILESS_MAIN(PlatformUrlsTest)
#include "tst_platform_urls.moc"
