/*
 * Test helpers for crash reporting against the fixture HTTP server. They build the Sentry DSN and
 * the envelope path from one shared key and project, and give the envelope route a fixed 200
 * answer. They point SentryBootstrap at the fixture and take the received envelope bodies apart
 * for assertions. CountingHttpClient wraps a NetworkHttpClient so that a test can see how many
 * posts began.
 */
#include "crash_report_envelope.h"

#include "core/errors.h"
#include "core/logging/sentry_bootstrap.h"
#include "core/platform/http_client.h"
#include "fixture_http_server.h"

#include <nlohmann/json.hpp>

namespace quorrel::test {

using core::Json;

QString crashReportEnvelopePath()
{
    return QStringLiteral("/api/%1/envelope/").arg(QLatin1String(crashReportProject));
}

QString crashReportDsnFor(const FixtureHttpServer &server)
{
    // The DSN and crashReportEnvelopePath use the same project. A client configured with this DSN
    // therefore posts to the route that sendCrashReportsTo registers.
    return QStringLiteral("http://%1@127.0.0.1:%2/%3")
        .arg(QLatin1String(crashReportKey))
        .arg(server.port())
        .arg(QLatin1String(crashReportProject));
}

QCoro::Task<core::HttpResponse> CountingHttpClient::send(core::HttpRequest request)
{
    // send is not a coroutine, so the counter goes up at the moment of the call, before anything
    // is awaited.
    ++started;
    return m_network.send(std::move(request));
}

std::unique_ptr<core::HttpStream> CountingHttpClient::stream(core::HttpRequest request,
                                                             core::HttpStreamOptions options)
{
    // Streams are handed on without being counted.
    return m_network.stream(std::move(request), options);
}

void sendCrashReportsTo(FixtureHttpServer &server, std::shared_ptr<core::HttpClient> http)
{
    // The route is registered before crash reporting is configured. A report sent right after
    // configure then already finds its 200 answer.
    server.route("POST", crashReportEnvelopePath())
        .reply(FixtureReply::json(R"({"id":"accepted"})"));
    core::CrashReportOptions options = core::SentryBootstrap::defaultOptions();
    options.dsn = crashReportDsnFor(server);
    // When the caller gives no client, the reports go through a new NetworkHttpClient.
    options.httpClient = http ? std::move(http) : std::make_shared<core::NetworkHttpClient>();
    core::SentryBootstrap::configure(std::move(options));
}

std::optional<CrashReportEnvelope> CrashReportEnvelope::parse(const QByteArray &body,
                                                              QString *problem)
{
    auto fail = [problem](const QString &text) -> std::optional<CrashReportEnvelope> {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    try {
        // Example: the body `{}` newline `{"length":2}` newline `{}` newline has its first line
        // end at index 2 and its second at index 15. rest is then `{}` plus a line end, whose size
        // of 3 is at least 2. The trailing part is just the line end, so the body is accepted. If
        // rest were `{}x`, the trailing "x" would be rejected.
        const qsizetype firstEnd = body.indexOf('\n');
        if (firstEnd < 0)
            return fail(QStringLiteral("no envelope header line"));
        const qsizetype secondEnd = body.indexOf('\n', firstEnd + 1);
        if (secondEnd < 0)
            return fail(QStringLiteral("no item header line"));
        CrashReportEnvelope envelope;
        envelope.header = core::parseJsonObject(body.left(firstEnd));
        envelope.itemHeader =
            core::parseJsonObject(body.mid(firstEnd + 1, secondEnd - firstEnd - 1));
        const qint64 length = core::requireInt(envelope.itemHeader, "length");
        const QByteArray rest = body.mid(secondEnd + 1);
        // length counts bytes of rest. A shorter payload fails here, and a longer one leaves bytes
        // that the trailing check below rejects.
        if (rest.size() < length)
            return fail(QStringLiteral("payload shorter than its length"));
        const QByteArray trailing = rest.mid(length);
        if (!trailing.isEmpty() && trailing != "\n")
            return fail(QStringLiteral("bytes after the only item"));
        envelope.event = core::parseJsonObject(rest.left(length));
        return envelope;
    } catch (const core::Error &error) {
        return fail(error.message());
    }
}

std::optional<QString> CrashReportEnvelope::extra(const char *key) const
{
    const Json *extra = core::optionalObject(event, "extra");
    return extra ? core::optionalString(*extra, key) : std::nullopt;
}

QString CrashReportEnvelope::exceptionType() const
{
    const Json *exception = core::optionalObject(event, "exception");
    if (!exception)
        return {};
    const Json &values = core::requireArray(*exception, "values");
    // Only the first exception entry is read. A missing exception object or an empty values array
    // gives an empty string.
    return values.empty() ? QString() : core::requireString(values.front(), "type");
}

QString CrashReportEnvelope::exceptionValue() const
{
    const Json *exception = core::optionalObject(event, "exception");
    if (!exception)
        return {};
    const Json &values = core::requireArray(*exception, "values");
    return values.empty() ? QString() : core::requireString(values.front(), "value");
}

std::optional<QString> CrashReportEnvelope::message() const
{
    const Json *message = core::optionalObject(event, "message");
    return message ? core::optionalString(*message, "formatted") : std::nullopt;
}

QStringList reportedEventIds(const FixtureHttpServer &server)
{
    QStringList ids;
    for (const RecordedRequest &request : server.requests()) {
        const std::optional<CrashReportEnvelope> envelope = CrashReportEnvelope::parse(request.body);
        // A body that is not an envelope counts as "?". Because ids are deduplicated, any number
        // of such bodies shows up as a single "?".
        const QString id =
            envelope ? core::requireString(envelope->header, "event_id") : QStringLiteral("?");
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

} // namespace quorrel::test
