#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace quorrel::core {

class HttpClient;

// The parts of a crash-report endpoint address "<scheme>://<public key>@<host[:port]>/<project>".
struct CrashReportDsn
{
    QString text; // the address as configured, trimmed
    QString publicKey;
    QUrl envelopeUrl; // "<scheme>://<host[:port]>[/<path prefix>]/api/<project>/envelope/"

    // None for anything that is not an http(s) address with a key, a host and a project.
    static std::optional<CrashReportDsn> parse(const QString &address);
};

// The options the program sets on the crash-report client.
struct CrashReportOptions
{
    QString dsn;                                       // the endpoint address
    bool debug = false;                                // the client's own diagnostics on stderr
    QString diagnosticLevel = QStringLiteral("error"); // the least level of those diagnostics
    double sampleRate = 1.0;                           // share of events that are sent
    // Message reports carry the stack of the code that sent them (extra "stack_trace").
    bool attachStacktrace = true;
    // Where events are posted; none makes a NetworkHttpClient with the client.
    std::shared_ptr<HttpClient> httpClient;
};

// One report as the program describes it; the client adds ids, times, release and so on.
struct CrashReportEvent
{
    enum class Level { Debug, Info, Warning, Error, Fatal };

    struct Exception
    {
        QString type;
        QString value;
    };

    Level level = Level::Error;
    std::optional<QString> message;     // a message report
    std::optional<Exception> exception; // an exception report
    // Text stacks have no frames to give; they travel as the extra value "stack_trace".
    std::optional<QString> stackTrace;
    QMap<QString, QString> tags;
    QMap<QString, QString> extra;
    QMap<QString, QMap<QString, QString>> contexts;
    QStringList fingerprint;
};

// Posts events to the ingest address of the endpoint as envelopes, one request an event.
// Sending never throws and never blocks: a missing, bad or failing service just drops the event.
// The client never logs through KxLogger, whose errors come back here.
class CrashReportClient final
{
public:
    // Time limit of one post.
    static constexpr std::chrono::milliseconds sendTimeout{10'000};

    explicit CrashReportClient(CrashReportOptions options);
    ~CrashReportClient();
    CrashReportClient(const CrashReportClient &) = delete;
    CrashReportClient &operator=(const CrashReportClient &) = delete;

    const CrashReportOptions &options() const { return m_options; }
    // False when the endpoint address does not parse; such a client sends nothing.
    bool canSend() const { return m_dsn.has_value(); }

    // Completes when the service answered or the post failed.
    QCoro::Task<> send(CrashReportEvent event);

    // The envelope of one event: header line, item header line, event JSON.
    QByteArray envelope(const CrashReportEvent &event, const QString &eventId,
                        const QDateTime &timestamp, const QDateTime &sentAt) const;
    // "Sentry sentry_version=7, sentry_key=<key>, sentry_client=trelvix-quorrel/<version>"
    QByteArray authHeader() const;

private:
    CrashReportEvent::Level diagnosticLevel() const;
    void diagnose(CrashReportEvent::Level level, const QString &text) const;

    CrashReportOptions m_options;
    std::optional<CrashReportDsn> m_dsn;
    std::shared_ptr<HttpClient> m_http;
};

} // namespace quorrel::core
