#pragma once

#include "core/json.h"

#include <nlohmann/json.hpp>
#include "core/platform/http_client.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorrel::test {

class FixtureHttpServer;

inline constexpr auto crashReportKey = "0123456789abcdef0123456789abcdef";
inline constexpr auto crashReportProject = "1234567890123456";
// Where the fixture's envelopes arrive: "/api/<project>/envelope/".
QString crashReportEnvelopePath();
// Counts the posts as they start, which is before a capture first waits, and hands them on to a
// NetworkHttpClient; "nothing was sent" is then known without waiting for the fixture.
class CountingHttpClient final : public core::HttpClient
{
public:
    QCoro::Task<core::HttpResponse> send(core::HttpRequest request) override;
    std::unique_ptr<core::HttpStream> stream(core::HttpRequest request,
                                             core::HttpStreamOptions options) override;

    int started = 0;

private:
    core::NetworkHttpClient m_network;
};

// "http://<key>@127.0.0.1:<port>/<project>" for the fixture.
QString crashReportDsnFor(const FixtureHttpServer &server);
// Points the crash reports of this process at the fixture (posting through `http`, a
// NetworkHttpClient when none) and gives the envelope route a plain 200 answer.
void sendCrashReportsTo(FixtureHttpServer &server,
                        std::shared_ptr<core::HttpClient> http = nullptr);

// One crash-report envelope as the ingest service receives it, taken apart strictly: a header
// line, one item header whose length matches its payload, the event JSON, nothing after it
// but a line end.
struct CrashReportEnvelope
{
    core::Json header;
    core::Json itemHeader;
    core::Json event;

    // None, with a test failure message in `problem`, when the bytes are not such an envelope.
    static std::optional<CrashReportEnvelope> parse(const QByteArray &body,
                                                    QString *problem = nullptr);

    // The event's extra value, or none.
    std::optional<QString> extra(const char *key) const;
    // The first exception's "type" and "value"; empty when the event has none.
    QString exceptionType() const;
    QString exceptionValue() const;
    // message.formatted, or none.
    std::optional<QString> message() const;
};

// The distinct event ids among the fixture's requests, in arrival order. The HTTP stack may
// send a request again when a connection drops before the answer; that is still one report.
QStringList reportedEventIds(const FixtureHttpServer &server);

} // namespace quorrel::test
