#include "workspace_backend_url.h"

#include "build_settings.h"

#include <QStringList>
#include <QUrl>

namespace quorrel::core::WorkspaceBackendUrl {

namespace {

QUrl parsedUrl(const QString &text)
{
    // In strict mode malformed text is reported invalid instead of being repaired, so normalize
    // hands it back trimmed.
    return QUrl(text, QUrl::StrictMode);
}

QString normalize(const QString &text)
{
    const QString trimmed = text.trimmed();
    QUrl url = parsedUrl(trimmed);
    // Text that does not parse, or has no scheme or host, comes back only trimmed.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return trimmed;

    const QString host = url.host();
    if (host == QLatin1String("localhost")) {
        // localhost may resolve to ::1 first, where a local backend often does not listen.
        url.setHost(QStringLiteral("127.0.0.1"));
        return url.toString(QUrl::FullyEncoded);
    }

    const BuildSettings settings = BuildSettings::current();
    const QString formerApiHost = settings.configured(kFormerApiHostKey).toLower();
    const QString currentApiHost = settings.configured(kCurrentApiHostKey);
    // Both settings must be set for the rewrite; the host comparison ignores case.
    if (!formerApiHost.isEmpty() && !currentApiHost.isEmpty() && host.toLower() == formerApiHost) {
        url.setHost(currentApiHost);
        return url.toString(QUrl::FullyEncoded);
    }
    return trimmed;
}

bool isFormerWebHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    const QStringList hosts = BuildSettings::current()
                                  .configured(kFormerWebHostsKey)
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &candidate : hosts) {
        if (candidate.trimmed().toLower() == host)
            return true;
    }
    return false;
}

} // namespace

QString normalizeBackendBaseUrl()
{
    return normalize(BuildSettings::current().configured(kBackendBaseUrlKey));
}

QString resolve(const QString &builtInUrl, const std::optional<QString> &contextUrl,
                bool isWorkspace)
{
    const QString builtIn = normalize(builtInUrl);
    if (!isWorkspace)
        return builtIn;
    const QString context = contextUrl.value_or(QString()).trimmed();
    if (context.isEmpty())
        return builtIn;

    const QUrl url = parsedUrl(context);
    // An invalid context address yields an empty host, which isFormerWebHost rejects, so the
    // context is still normalised and used.
    const QString host = url.isValid() ? url.host().trimmed().toLower() : QString();
    if (isFormerWebHost(host))
        return builtIn;
    return normalize(context);
}

} // namespace quorrel::core::WorkspaceBackendUrl
