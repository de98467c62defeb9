/*
 * Turns a link URI of the program's two schemes into a PlatformAppDeepLink, or none.
 * parsePlatformAppDeepLink takes the action from the host or the path and maps it with
 * kindOfAction. It then reads projectId, organizationSlug, tool and remote from the raw query with
 * queryValue, which splits on "&" and decodes each name and value itself. nonEmpty turns blank
 * values into none.
 */
#include "platform_app_deep_link.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace quorrel::core {

namespace {

// An exact match on the action, which the caller has already trimmed and lower-cased; anything
// else, the empty text included, gives none.
std::optional<PlatformDeepLinkKind> kindOfAction(const QString &action)
{
    if (action == QLatin1String("open-project"))
        return PlatformDeepLinkKind::openProject;
    if (action == QLatin1String("open-with"))
        return PlatformDeepLinkKind::openWith;
    if (action == QLatin1String("install-tools"))
        return PlatformDeepLinkKind::installTools;
    return std::nullopt;
}

// A query component decoded the way web pages encode it: "+" is a blank, then percent escapes.
QString decodeQueryComponent(QByteArray component)
{
    // The "+" is replaced before percent decoding, so an encoded "%2B" comes out as a literal "+"
    // and not as a blank.
    component.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component));
}

// The decoded value of the first parameter with exactly this name.
std::optional<QString> queryValue(const QByteArray &query, QLatin1String name)
{
    // A pair without "=" counts as the name with an empty value. When a name repeats, the first
    // pair wins: "tool=a&tool=b" gives "a".
    const QList<QByteArray> pairs = query.split('&');
    for (const QByteArray &pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray rawName = equals < 0 ? pair : pair.left(equals);
        if (decodeQueryComponent(rawName) != name)
            continue;
        return equals < 0 ? QString() : decodeQueryComponent(pair.mid(equals + 1));
    }
    return std::nullopt;
}

std::optional<QString> nonEmpty(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<PlatformAppDeepLink> parsePlatformAppDeepLink(const QUrl &uri)
{
    if (!uri.isValid())
        return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    if (scheme != QLatin1String("trelvix") && scheme != QLatin1String("olmuth"))
        return std::nullopt;

    QString action = uri.host(QUrl::FullyDecoded).trimmed().toLower();
    if (action.isEmpty())
        action = uri.path(QUrl::FullyDecoded).trimmed().toLower().remove(QLatin1Char('/'));
    const std::optional<PlatformDeepLinkKind> kind = kindOfAction(action);
    if (!kind)
        return std::nullopt;

    // The query stays encoded so that an escaped "&" or "=" inside a value does not split pairs;
    // queryValue decodes only after splitting.
    const QByteArray query = uri.query(QUrl::FullyEncoded).toLatin1();
    PlatformAppDeepLink link;
    link.kind = *kind;
    const std::optional<QString> projectId =
        nonEmpty(queryValue(query, QLatin1String("projectId")));
    // A projectId that is absent, empty or only blanks rejects the whole link, whatever its kind.
    if (!projectId)
        return std::nullopt;
    link.projectId = *projectId;
    link.organizationSlug = nonEmpty(queryValue(query, QLatin1String("organizationSlug")));
    link.tool = nonEmpty(queryValue(query, QLatin1String("tool")));
    if (link.kind == PlatformDeepLinkKind::openWith && !link.tool)
        return std::nullopt;
    const QString remote =
        queryValue(query, QLatin1String("remote")).value_or(QString()).trimmed().toLower();
    // Only "1" or "true", in any case and with blanks around them, set remote; an absent value or
    // any other text is false.
    link.remote = remote == QLatin1String("1") || remote == QLatin1String("true");
    return link;
}

} // namespace quorrel::core
