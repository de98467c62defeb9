#pragma once

#include <QString>
#include <QUrl>

class QLocale;

namespace quorrel::core {

// The language of the platform's homepage pages: German for German locales, else English.
class PlatformHomepageLanguage final
{
public:
    enum Value { de, en };

    constexpr PlatformHomepageLanguage(Value value)
        : m_value(value)
    {
    }
    static PlatformHomepageLanguage fromLocale(const QLocale &locale);

    constexpr Value value() const { return m_value; }
    // The language segment of the homepage's page paths ("de", "en").
    QString segment() const;

    constexpr bool operator==(const PlatformHomepageLanguage &other) const = default;

private:
    Value m_value;
};

// Addresses on the platform's public web site, under HOMEPAGE_BASE_URL. Each throws StateError
// when that setting is not configured.
QString platformHomepageBaseUrl();
QUrl platformLocalClientVersionManifestUri();
QUrl platformZvCliVersionManifestUri();
QUrl platformVscodePluginVersionManifestUri();
QString platformSupportUrl(const QLocale &locale);
QString platformDocsUrl(const QLocale &locale);
QString platformSetupAppUrl(const QLocale &locale);

// Addresses in the platform's customer web app, under CUSTOMER_FRONTEND_URL. Each throws
// StateError when that setting is not configured.
namespace PlatformFrontendUrl {
QString baseUrl();
QUrl baseUri();
QUrl projectsCreateUri();
QUrl settingsUri();
QUrl wikiUri();
// The id goes in trimmed, as it is: it is not percent-encoded.
QUrl projectEditUri(const QString &projectId);
} // namespace PlatformFrontendUrl

} // namespace quorrel::core
