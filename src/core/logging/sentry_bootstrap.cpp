#include "sentry_bootstrap.h"

#include "core/async/detached_task.h"
#include "core/async/uncaught_errors.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "quorrel_install_failure.h"
#include "stack_trace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace quorrel::core {

namespace {

struct BootstrapState
{
    std::optional<CrashReportOptions> configured;
    std::shared_ptr<CrashReportClient> client;
    bool hooksInstalled = false;
    int deliveriesUnderWay = 0; // the terminate handler waits for these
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

// Counts a delivery for as long as its frame lives.
struct DeliveryUnderWay
{
    DeliveryUnderWay() { ++state().deliveriesUnderWay; }
    ~DeliveryUnderWay() { --state().deliveriesUnderWay; }
    DeliveryUnderWay(const DeliveryUnderWay &) = delete;
    DeliveryUnderWay &operator=(const DeliveryUnderWay &) = delete;
};

QCoro::Task<> deliver(CrashReportEvent event)
{
    const DeliveryUnderWay underWay;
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

// --- std::terminate ---

std::terminate_handler previousTerminateHandler = nullptr;

// The process ends after this, so there is no later turn of the event loop to send a report
// from: the reports still under way, and the one of the error that ends the process, get a
// turn of the loop of their own, bounded by terminateSendLimit. Off the event loop's thread
// nothing can be sent.
void reportThenTerminate()
{
    static bool terminating = false;
    if (!std::exchange(terminating, true)) {
        try {
            QCoreApplication *application = QCoreApplication::instance();
            if (application && QThread::currentThread() == application->thread() &&
                SentryBootstrap::enabled()) {
                CrashReportEvent event;
                if (const std::exception_ptr error = std::current_exception()) {
                    event = exceptionEvent(error, currentStackTrace(1));
                } else {
                    event.exception = CrashReportEvent::Exception{
                        QStringLiteral("Terminate"),
                        QStringLiteral("std::terminate was called without an exception")};
                    event.stackTrace = currentStackTrace(1);
                }
                event.level = CrashReportEvent::Level::Fatal;
                detach(deliver(std::move(event)));

                const QDeadlineTimer deadline(SentryBootstrap::terminateSendLimit);
                QEventLoop loop;
                QTimer poll;
                poll.callOnTimeout(&loop, [&loop, &deadline] {
                    if (state().deliveriesUnderWay == 0 || deadline.hasExpired())
                        loop.quit();
                });
                poll.start(std::chrono::milliseconds(10));
                if (state().deliveriesUnderWay > 0)
                    loop.exec();
            }
        } catch (...) {
            // Ending is all that is left to do.
        }
    }
    if (previousTerminateHandler)
        previousTerminateHandler();
    std::abort();
}

void installGlobalErrorHandlers()
{
    BootstrapState &current = state();
    if (current.hooksInstalled)
        return;
    current.hooksInstalled = true;

    previousMessageHandler = qInstallMessageHandler(reportingMessageHandler);
    previousTerminateHandler = std::set_terminate(reportThenTerminate);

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
