/*
 * Builds the addresses of the platform's web pages by appending fixed paths to two base URLs read
 * through requireEnvUrl, one for the homepage and one for the customer web app. Homepage pages put
 * a language segment, chosen from the locale, between the base and the path. The version manifests
 * sit straight under the homepage base, with no language.
 */
#include "platform_urls.h"

#include "build_settings.h"

#include <QLocale>

namespace quorrel::core {

namespace {

// The page path brings its own leading and trailing slash: with a German locale, "/docs/" gives
// "<base>/de/docs/".
QString homepagePage(const QLocale &locale, QLatin1StringView page)
{
    return platformHomepageBaseUrl() + QLatin1Char('/')
           + PlatformHomepageLanguage::fromLocale(locale).segment() + page;
}

// The path is appended as it is, with no separator added, so each one starts with "/".
QUrl frontendUri(QLatin1StringView path)
{
    return QUrl(PlatformFrontendUrl::baseUrl() + path);
}

} // namespace

PlatformHomepageLanguage PlatformHomepageLanguage::fromLocale(const QLocale &locale)
{
    // Only the language counts, not the country: Swiss German gives de, and French or any other
    // language gives en.
    return locale.language() == QLocale::German ? de : en;
}

QString PlatformHomepageLanguage::segment() const
{
    return m_value == de ? QStringLiteral("de") : QStringLiteral("en");
}

QString platformHomepageBaseUrl()
{
    return requireEnvUrl(kHomepageBaseUrlKey);
}

QUrl platformLocalClientVersionManifestUri()
{
    return QUrl(platformHomepageBaseUrl() + QLatin1String("/local-client-version.json"));
}

QUrl platformZvCliVersionManifestUri()
{
    return QUrl(platformHomepageBaseUrl() + QLatin1String("/zv-cli-version.json"));
}

QUrl platformVscodePluginVersionManifestUri()
{
    return QUrl(platformHomepageBaseUrl() + QLatin1String("/vscode-plugin-version.json"));
}

QString platformSupportUrl(const QLocale &locale)
{
    return homepagePage(locale, QLatin1StringView("/support/"));
}

QString platformDocsUrl(const QLocale &locale)
{
    return homepagePage(locale, QLatin1StringView("/docs/"));
}

QString platformSetupAppUrl(const QLocale &locale)
{
    return homepagePage(locale, QLatin1StringView("/downloads/"));
}

namespace PlatformFrontendUrl {

QString baseUrl()
{
    return requireEnvUrl(kCustomerFrontendUrlKey);
}

QUrl baseUri()
{
    return frontendUri(QLatin1StringView("/"));
}

QUrl projectsCreateUri()
{
    return frontendUri(QLatin1StringView("/projects/new/wizard"));
}

QUrl settingsUri()
{
    return frontendUri(QLatin1StringView("/settings"));
}

QUrl wikiUri()
{
    return frontendUri(QLatin1StringView("/wiki"));
}

QUrl projectEditUri(const QString &projectId)
{
    // One path segment whatever the id holds: a "/", "?" or "#" in it must not move "/edit"
    // into another segment, the query or the fragment.
    const QByteArray segment = QUrl::toPercentEncoding(projectId.trimmed());
    // For " a/b " the id becomes "a%2Fb", giving "<base>/projects/a%2Fb/edit".
    return QUrl(baseUrl() + QLatin1String("/projects/") + QString::fromLatin1(segment)
                + QLatin1String("/edit"));
}

} // namespace PlatformFrontendUrl

} // namespace quorrel::core
