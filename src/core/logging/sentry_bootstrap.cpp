#include "sentry_bootstrap.h"

#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "quorrel_install_failure.h"
#include "stack_trace.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <memory>

namespace quorrel::core {

namespace {

struct BootstrapState
{
    std::optional<CrashReportOptions> configured;
    std::shared_ptr<CrashReportClient> client;
    bool hooksInstalled = false;
};

BootstrapState &state()
{
    static BootstrapState current;
    return current;
}

CrashReportOptions currentOptions()
{
    const BootstrapState &current = state();
    return current.configured ? *current.configured : SentryBootstrap::defaultOptions();
}

bool isConfiguredAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    return !trimmed.isEmpty() && trimmed != kNotConfigured;
}

std::shared_ptr<CrashReportClient> client()
{
    BootstrapState &current = state();
    if (!current.client) {
        CrashReportOptions options = currentOptions();
        options.dsn = options.dsn.trimmed();
        current.client = std::make_shared<CrashReportClient>(std::move(options));
    }
    return current.client;
}

QCoro::Task<> deliver(CrashReportEvent event)
{
    try {
        if (!SentryBootstrap::enabled())
            co_return;
        // Held for the post, so a configure() meanwhile does not pull the client away.
        const std::shared_ptr<CrashReportClient> target = client();
        co_await target->send(std::move(event));
    } catch (...) {
    }
}

CrashReportEvent exceptionEvent(std::exception_ptr error, std::optional<QString> stackTrace)
{
    const ErrorDescription description = describeException(error);
    CrashReportEvent event;
    event.level = CrashReportEvent::Level::Error;
    event.exception = CrashReportEvent::Exception{description.type, description.message};
    event.stackTrace = std::move(stackTrace);
    return event;
}

// --- Qt message handler ---

QtMessageHandler previousMessageHandler = nullptr;
// Reporting may itself make Qt complain; such messages are only presented, never reported.
thread_local bool reportingMessage = false;

void presentMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousMessageHandler) {
        previousMessageHandler(type, context, message);
        return;
    }
    const QString line = qFormatLogMessage(type, context, message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void reportMessage(QtMsgType type, const QString &message)
{
    CrashReportEvent event;
    event.level =
        type == QtFatalMsg ? CrashReportEvent::Level::Fatal : CrashReportEvent::Level::Error;
    event.exception = CrashReportEvent::Exception{
        type == QtFatalMsg ? QStringLiteral("QtFatal") : QStringLiteral("QtCritical"), message};
    // Skips this function, the handler and Qt's message output.
    event.stackTrace = currentStackTrace(3);

    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    if (QThread::currentThread() == application->thread()) {
        detach(deliver(std::move(event)));
        return;
    }
    // Qt's own threads log too; the client lives on the event loop's thread.
    QMetaObject::invokeMethod(
        application, [event = std::move(event)]() mutable { detach(deliver(std::move(event))); },
        Qt::QueuedConnection);
}

void reportingMessageHandler(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    // Qt hands back its default handler when no other was installed, so the handler in force
    // before is both the console presenter and the hook to pass the message on to. After a
    // fatal message Qt ends the process, so its report seldom gets out.
    presentMessage(type, context, message);
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !reportingMessage) {
        reportingMessage = true;
        try {
            reportMessage(type, message);
        } catch (...) {
        }
        reportingMessage = false;
    }
}

void installGlobalErrorHandlers()
{
    BootstrapState &current = state();
    if (current.hooksInstalled)
        return;
    current.hooksInstalled = true;

    previousMessageHandler = qInstallMessageHandler(reportingMessageHandler);

    auto previous = std::make_shared<UncaughtErrorHandler>();
    *previous = setUncaughtErrorHandler([previous](std::exception_ptr error) {
        detach(deliver(exceptionEvent(error, std::nullopt)));
        if (*previous) {
            try {
                (*previous)(error);
            } catch (...) {
            }
        }
        return true;
    });
}

} // namespace

CrashReportOptions SentryBootstrap::defaultOptions()
{
    CrashReportOptions options;
    options.dsn = BuildSettings::compiled().raw(kCrashReportDsnKey).trimmed();
    options.debug = false;
    options.diagnosticLevel = QStringLiteral("error");
    options.sampleRate = 1.0;
    options.attachStacktrace = true;
    return options;
}

void SentryBootstrap::configure(CrashReportOptions options)
{
    BootstrapState &current = state();
    current.configured = std::move(options);
    current.client.reset();
}

bool SentryBootstrap::enabled()
{
    return isConfiguredAddress(currentOptions().dsn);
}

QCoro::Task<> SentryBootstrap::run(Body body)
{
    if (enabled()) {
        client();
        installGlobalErrorHandlers();
    }
    co_await body();
}

QCoro::Task<> SentryBootstrap::captureMessage(QString message)
{
    try {
        if (!enabled() || message.trimmed().isEmpty())
            co_return;
        CrashReportEvent event;
        event.level = CrashReportEvent::Level::Info;
        event.message = std::move(message);
        co_await deliver(std::move(event));
    } catch (...) {
    }
}

QCoro::Task<> SentryBootstrap::captureException(std::exception_ptr error, QString hint,
                                                std::optional<QString> stackTrace)
{
    try {
        if (!enabled())
            co_return;
        CrashReportEvent event = exceptionEvent(error, std::move(stackTrace));
        if (!hint.isEmpty())
            event.extra.insert(QStringLiteral("kx_hint"), hint);
        co_await deliver(std::move(event));
    } catch (...) {
    }
}

QCoro::Task<> SentryBootstrap::captureInstallFailure(QString toolName, QString report,
                                                     QString executable)
{
    try {
        if (!enabled())
            co_return;
        if (report.size() > installReportLimit)
            report = report.right(installReportLimit);
        CrashReportEvent event = exceptionEvent(
            std::make_exception_ptr(QuorrelInstallFailure(toolName, executable)), std::nullopt);
        event.level = CrashReportEvent::Level::Error;
        event.fingerprint = {QStringLiteral("quorrel-install-failure"), executable};
        event.tags = {{QStringLiteral("support_topic"), QStringLiteral("install-failure")},
                      {QStringLiteral("tool"), executable}};
        event.contexts.insert(QStringLiteral("quorrel_install"),
                              {{QStringLiteral("debug_report"), report}});
        co_await deliver(std::move(event));
    } catch (...) {
    }
}

} // namespace quorrel::core
