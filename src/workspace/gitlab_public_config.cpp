#include "gitlab_public_config.h"

#include "core/build_settings.h"
#include "core/json.h"

#include <nlohmann/json.hpp>
#include <QUrl>

namespace quorrel::workspace {

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString trimmedPath(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    path = withoutTrailingSlashes(std::move(path));
    if (path.endsWith(QLatin1String(".git")))
        path.chop(4);
    return path;
}

} // namespace

GitlabPublicConfig GitlabPublicConfig::fromJson(const core::Json &object)
{
    return GitlabPublicConfig{
        .webOrigin = canonicalizeGitlabWebOrigin(
            core::optionalString(object, "webOrigin").value_or(QString())),
        .apiBaseUrl = canonicalizeGitlabWebOrigin(
            core::optionalString(object, "apiBaseUrl").value_or(QString())),
    };
}

GitlabPublicConfig GitlabPublicConfig::fromEnv()
{
    const QString apiBaseUrl =
        canonicalizeGitlabWebOrigin(core::requireEnvString(QString(core::kGitApiBaseUrlKey)));
    QString webOrigin = apiBaseUrl;
    if (webOrigin.endsWith(QLatin1String("/api/v4")))
        webOrigin.chop(7);
    return GitlabPublicConfig{canonicalizeGitlabWebOrigin(webOrigin), apiBaseUrl};
}

QString canonicalizeGitlabWebOrigin(const QString &origin)
{
    const QString text = withoutTrailingSlashes(origin.trimmed());
    if (text.isEmpty())
        return {};
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return text;
    const QString host = canonicalGitlabHostOf(url.host());
    if (host == url.host())
        return text;
    url.setHost(host);
    return withoutTrailingSlashes(url.toString());
}

QString canonicalGitlabHostOf(const QString &host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.toLower() == formerGitlabHost)
        return QString(currentGitlabHost);
    return trimmed;
}

std::optional<GitRemote> parseGitRemote(const QString &remote)
{
    const QString text = remote.trimmed();
    GitRemote parsed;
    if (text.startsWith(QLatin1String("git@")) && !text.contains(QLatin1String("://"))) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        parsed.host = text.mid(4, colon - 4).trimmed();
        parsed.path = trimmedPath(text.mid(colon + 1));
    } else {
        const QUrl url(text);
        if (!url.isValid())
            return std::nullopt;
        parsed.host = url.host();
        parsed.path = trimmedPath(url.path());
    }
    if (parsed.host.isEmpty() || parsed.path.isEmpty())
        return std::nullopt;
    return parsed;
}

} // namespace quorrel::workspace
