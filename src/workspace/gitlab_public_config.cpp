/*
 * Canonicalises GitLab addresses and splits Git remotes into host and path.
 * canonicalizeGitlabWebOrigin trims the text, strips trailing slashes and swaps the former host
 * for the current one. It makes that swap by splicing into the text as written, at the spans
 * addressSpans finds, so escapes such as "%20" survive. fromJson and fromEnv pass their texts
 * through it. parseGitRemote reads scp-like "git@host:path" by hand and other addresses through
 * QUrl for the host and addressSpans for the path, which trimmedPath then normalises.
 */
#include "gitlab_public_config.h"

#include "core/build_settings.h"
#include "core/json.h"

#include <nlohmann/json.hpp>
#include <QUrl>

namespace quorrel::workspace {

namespace {

// Trimmed and without trailing "/", also where blanks and slashes alternate at the end, so that
// doing it again changes nothing.
QString trimmedWithoutTrailingSlashes(const QString &text)
{
    QString result = text.trimmed();
    while (result.endsWith(QLatin1Char('/')))
        result = result.chopped(1).trimmed();
    return result;
}

QString trimmedPath(const QString &path)
{
    QString result = trimmedWithoutTrailingSlashes(path);
    while (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    // Example: "/group/app.git/" becomes "group/app.git", then "group/app". Only one ".git" is
    // removed, so "a.git.git" keeps "a.git".
    if (result.endsWith(QLatin1String(".git")))
        result = trimmedWithoutTrailingSlashes(result.chopped(4));
    return result;
}

// Where the host and the path of "<scheme>://[user@]host[:port][/path][?query][#fragment]" sit in
// the text as written. QUrl renders an address again with its escapes decoded ("my%20group"
// becomes "my group"), so edits are made in the text itself.
struct AddressSpans
{
    qsizetype hostStart = 0;
    qsizetype hostEnd = 0;
    qsizetype pathStart = 0;
    qsizetype pathEnd = 0;
};

std::optional<AddressSpans> addressSpans(const QString &text)
{
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    // No "://" at all, or nothing before it as in "://host": no spans.
    if (schemeEnd <= 0)
        return std::nullopt;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    while (authorityEnd < text.size() && !QStringView(u"/?#").contains(text.at(authorityEnd)))
        ++authorityEnd;
    AddressSpans spans;
    // The search starts inside the authority, so an '@' in the path is not seen. An '@' found
    // before the authority start is ignored by the check below, leaving no user info.
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    spans.hostStart = at >= authorityStart ? at + 1 : authorityStart;
    if (spans.hostStart < authorityEnd && text.at(spans.hostStart) == QLatin1Char('[')) {
        const qsizetype bracket = text.indexOf(QLatin1Char(']'), spans.hostStart);
        spans.hostEnd = bracket < 0 || bracket >= authorityEnd ? authorityEnd : bracket + 1;
    } else {
        const qsizetype colon = text.indexOf(QLatin1Char(':'), spans.hostStart);
        spans.hostEnd = colon < 0 || colon >= authorityEnd ? authorityEnd : colon;
    }
    // The path runs from the authority end up to '?' or '#'. It is empty when the address has
    // none.
    spans.pathStart = authorityEnd;
    spans.pathEnd = spans.pathStart;
    while (spans.pathEnd < text.size() && !QStringView(u"?#").contains(text.at(spans.pathEnd)))
        ++spans.pathEnd;
    return spans;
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
    const QString text = trimmedWithoutTrailingSlashes(origin);
    if (text.isEmpty())
        return {};
    // StrictMode: a text QUrl rejects, or one without a host such as a bare path, comes back only
    // trimmed and stripped.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return text;
    const QString host = canonicalGitlabHostOf(url.host());
    const std::optional<AddressSpans> spans = addressSpans(text);
    // Only the host span is replaced, so user info, port, path and escapes stay as written.
    if (host == url.host() || !spans)
        return text;
    return trimmedWithoutTrailingSlashes(text.left(spans->hostStart) + host +
                                         text.mid(spans->hostEnd));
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
    // The "git@" form without "://" is scp-like. The host lies between "git@" and the first colon,
    // and the path follows it. Example: "git@h:group/app.git" gives host "h" and path "group/app".
    if (text.startsWith(QLatin1String("git@")) && !text.contains(QLatin1String("://"))) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        parsed.host = text.mid(4, colon - 4).trimmed();
        parsed.path = trimmedPath(text.mid(colon + 1));
    } else {
        const QUrl url(text);
        const std::optional<AddressSpans> spans = addressSpans(text);
        if (!url.isValid() || !spans)
            return std::nullopt;
        parsed.host = url.host();
        parsed.path =
            trimmedPath(text.mid(spans->pathStart, spans->pathEnd - spans->pathStart));
    }
    if (parsed.host.isEmpty() || parsed.path.isEmpty())
        return std::nullopt;
    return parsed;
}

} // namespace quorrel::workspace
