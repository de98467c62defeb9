/*
 * Builds crash reports in the Sentry envelope format and posts them. CrashReportDsn::parse splits
 * the configured address into public key, host and project and derives the envelope URL. The
 * constructor parses it once and makes a network client only when the address is usable. send
 * samples the event, may attach a stack, builds the envelope from a header line, an item line and
 * the JSON from eventJson, and posts it with the X-Sentry-Auth header from authHeader. The
 * client's own diagnostics go to stderr, filtered by the debug flag and the configured diagnostic
 * level.
 */
#include "crash_report_client.h"

#include "core/app_version_info.h"
#include "core/json.h"
#include "core/platform/http_client.h"
#include "stack_trace.h"

#include <nlohmann/json.hpp>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>

namespace quorrel::core {

namespace {

constexpr auto clientName = "trelvix-quorrel";

const char *levelName(CrashReportEvent::Level level)
{
    switch (level) {
    case CrashReportEvent::Level::Debug:
        return "debug";
    case CrashReportEvent::Level::Info:
        return "info";
    case CrashReportEvent::Level::Warning:
        return "warning";
    case CrashReportEvent::Level::Error:
        return "error";
    case CrashReportEvent::Level::Fatal:
        return "fatal";
    }
    // Reached only for a value outside the enumerators, which then reports as "error".
    return "error";
}

// The name is trimmed and compared without case, so " Warning " yields Warning; any other text
// gives none.
std::optional<CrashReportEvent::Level> levelFromName(const QString &name)
{
    using Level = CrashReportEvent::Level;
    for (const Level level :
         {Level::Debug, Level::Info, Level::Warning, Level::Error, Level::Fatal})
        if (name.trimmed().compare(QLatin1String(levelName(level)), Qt::CaseInsensitive) == 0)
            return level;
    return std::nullopt;
}

// RFC 3339 in UTC with milliseconds, as the ingest service reads it.
std::string rfc3339(const QDateTime &time)
{
    // The time is converted to UTC first so the text ends in "Z" instead of a local offset.
    return toJsonString(time.toUTC().toString(Qt::ISODateWithMs));
}

Json stringMap(const QMap<QString, QString> &values)
{
    Json object = Json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object[toJsonString(it.key())] = toJsonString(it.value());
    return object;
}

QString release()
{
    // Before the version record is read the release is unknown, and none is better than "0.0.0".
    if (!AppVersionInfo::isInitialized())
        return {};
    return QString::fromLatin1(clientName) + QLatin1Char('@') + AppVersionInfo::version() +
           QLatin1Char('+') + AppVersionInfo::buildNumber();
}

Json eventJson(const CrashReportEvent &event, const QString &eventId, const QDateTime &timestamp)
{
    Json json = Json::object();
    json["event_id"] = toJsonString(eventId);
    json["timestamp"] = rfc3339(timestamp);
    json["platform"] = "native";
    json["level"] = levelName(event.level);
    json["logger"] = "LocalClient";
    // An unknown release leaves the key out instead of sending an empty string.
    if (const QString known = release(); !known.isEmpty())
        json["release"] = toJsonString(known);
    json["sdk"] = {{"name", clientName}, {"version", toJsonString(AppVersionInfo::version())}};
    if (event.message)
        json["message"] = {{"formatted", toJsonString(*event.message)}};
    // The exception is sent as an array holding one type/value pair.
    if (event.exception) {
        json["exception"] = {
            {"values", Json::array({{{"type", toJsonString(event.exception->type)},
                                     {"value", toJsonString(event.exception->value)}}})}};
    }
    if (!event.tags.isEmpty())
        json["tags"] = stringMap(event.tags);
    // extra is copied so the stack can be added without changing the caller's event. A non-empty
    // stack trace replaces any "stack_trace" key the caller put in extra.
    QMap<QString, QString> extra = event.extra;
    if (event.stackTrace && !event.stackTrace->isEmpty())
        extra.insert(QStringLiteral("stack_trace"), *event.stackTrace);
    if (!extra.isEmpty())
        json["extra"] = stringMap(extra);
    if (!event.contexts.isEmpty()) {
        Json contexts = Json::object();
        for (auto it = event.contexts.cbegin(); it != event.contexts.cend(); ++it)
            contexts[toJsonString(it.key())] = stringMap(it.value());
        json["contexts"] = std::move(contexts);
    }
    if (!event.fingerprint.isEmpty()) {
        Json fingerprint = Json::array();
        for (const QString &part : event.fingerprint)
            fingerprint.push_back(toJsonString(part));
        json["fingerprint"] = std::move(fingerprint);
    }
    return json;
}

} // namespace

std::optional<CrashReportDsn> CrashReportDsn::parse(const QString &address)
{
    // The trimmed text is kept because it is sent again as the envelope header's dsn.
    const QString text = address.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    const QString key = url.userName();
    const QString host = url.host();
    QString path = url.path();
    // Trailing slashes are removed so that a project followed by "/" still parses.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash, or with an empty last segment, has no project and is rejected below.
    // Example: path "/a/b/7/" becomes "/a/b/7", giving project "7" and the envelope path
    // "/a/b/api/7/envelope/".
    const QString project = slash < 0 ? QString() : path.mid(slash + 1);
    if (key.isEmpty() || host.isEmpty() || project.isEmpty())
        return std::nullopt;

    QUrl envelope;
    envelope.setScheme(url.scheme());
    envelope.setHost(host);
    // QUrl gives -1 for an address without a port, and setting -1 leaves the port unset.
    envelope.setPort(url.port());
    envelope.setPath(path.left(slash) + QStringLiteral("/api/") + project +
                     QStringLiteral("/envelope/"));
    return CrashReportDsn{text, key, envelope};
}

CrashReportClient::CrashReportClient(CrashReportOptions options)
    : m_options(std::move(options))
    , m_dsn(CrashReportDsn::parse(m_options.dsn))
    , m_http(m_options.httpClient)
{
    // A client supplied by the caller is kept. One is made only when the address parsed, so a
    // client without a usable address holds no HTTP client.
    if (m_dsn && !m_http)
        m_http = std::make_shared<NetworkHttpClient>();
    // A bad address is a build mistake; saying so through the logger would come straight back.
    if (!m_dsn)
        diagnose(CrashReportEvent::Level::Error,
                 QStringLiteral("crash-report endpoint address does not parse; sending is off"));
}

CrashReportClient::~CrashReportClient() = default;

QByteArray CrashReportClient::authHeader() const
{
    // Without a parsed address the key part is empty.
    return QByteArrayLiteral("Sentry sentry_version=7, sentry_key=") +
           (m_dsn ? m_dsn->publicKey.toUtf8() : QByteArray()) +
           QByteArrayLiteral(", sentry_client=") + clientName + '/' +
           AppVersionInfo::version().toUtf8();
}

QByteArray CrashReportClient::envelope(const CrashReportEvent &event, const QString &eventId,
                                       const QDateTime &timestamp, const QDateTime &sentAt) const
{
    Json header = Json::object();
    header["event_id"] = toJsonString(eventId);
    header["sent_at"] = rfc3339(sentAt);
    if (m_dsn)
        header["dsn"] = toJsonString(m_dsn->text);
    const QByteArray payload = dumpJson(eventJson(event, eventId, timestamp));
    const Json item = {{"type", "event"}, {"length", payload.size()}};
    // Each of the three parts ends in a newline. The item's length is the byte size of the event
    // JSON, which tells the receiver where the payload ends.
    return dumpJson(header) + '\n' + dumpJson(item) + '\n' + payload + '\n';
}

QCoro::Task<> CrashReportClient::send(CrashReportEvent event)
{
    try {
        if (!m_dsn)
            co_return;
        // Example: a rate of 0.25 keeps only draws below 0.25, about a quarter of events. A rate
        // of 0 or less drops every event, and 1 or more skips the draw.
        if (m_options.sampleRate < 1.0 &&
            QRandomGenerator::global()->generateDouble() >= m_options.sampleRate)
            co_return;
        // Only plain message reports get a stack here; a report with an exception or a stack of
        // its own is left as it is.
        if (!event.stackTrace && event.message && !event.exception && m_options.attachStacktrace)
            event.stackTrace = currentStackTrace(1);

        // Id128 gives 32 hex digits without braces or dashes.
        const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
        // One moment serves as both the event timestamp and sent_at.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        HttpRequest request;
        request.method = QByteArrayLiteral("POST");
        request.url = m_dsn->envelopeUrl;
        request.headers = {{QByteArrayLiteral("X-Sentry-Auth"), authHeader()},
                           {QByteArrayLiteral("Content-Type"),
                            QByteArrayLiteral("application/x-sentry-envelope")}};
        request.body = envelope(event, eventId, now, now);
        request.timeout = sendTimeout;
        request.carriesSecret = true; // the auth header names the project's key

        // The client may go away while the post runs; only locals are used after the wait.
        const std::shared_ptr<HttpClient> http = m_http;
        const bool complain =
            m_options.debug && diagnosticLevel() <= CrashReportEvent::Level::Warning;
        const HttpResponse response = co_await http->send(std::move(request));
        // Only refused posts are printed, and only when debug is on and the diagnostic level is
        // Warning or lower.
        if (complain && !response.isSuccess())
            std::fprintf(stderr, "crash reports [warning]: event %s refused with status %d\n",
                         qPrintable(eventId), response.status);
    } catch (...) {
        // A report that cannot be delivered is dropped; the program goes on as if it was sent.
    }
}

CrashReportEvent::Level CrashReportClient::diagnosticLevel() const
{
    // An unknown level name falls back to Error.
    return levelFromName(m_options.diagnosticLevel).value_or(CrashReportEvent::Level::Error);
}

// Straight to stderr: Qt's message handler reports errors, and would send them back here.
void CrashReportClient::diagnose(CrashReportEvent::Level level, const QString &text) const
{
    // Levels compare in enum order. Example: with "warning" configured, Warning, Error and Fatal
    // texts print, while Debug and Info are dropped.
    if (m_options.debug && level >= diagnosticLevel())
        std::fprintf(stderr, "crash reports [%s]: %s\n", levelName(level), qPrintable(text));
}

} // namespace quorrel::core
