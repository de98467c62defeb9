#pragma once

#include "crash_report_client.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace quorrel::core {

// The program's door to the crash-report service. Reports are only sent when an endpoint address
// is configured; every capture completes when its report was delivered or dropped and never
// throws, so callers may start one and forget it.
//
//     co_await SentryBootstrap::run([]() -> QCoro::Task<> { co_await runApplication(); });
class SentryBootstrap final
{
public:
    using Body = std::function<QCoro::Task<>()>;

    SentryBootstrap() = delete;

    // The options of the built program: the compiled-in endpoint address and the settings the
    // program fixes (own diagnostics off, level error, every event sent, stacks attached).
    static CrashReportOptions defaultOptions();
    // Replaces the options, for tests that bring their own endpoint and HttpClient. The client
    // is made again from them at the next report; hooks already installed stay.
    static void configure(CrashReportOptions options);

    // True when the endpoint address, trimmed, is neither empty nor "not-configured".
    static bool enabled();

    // The outermost wrapper of the application body. Enabled: starts the client and, once per
    // process, installs the Qt message handler, the uncaught-error handler and the
    // std::terminate handler that report errors; then runs the body. Disabled: only runs the
    // body. Completes with the body.
    static QCoro::Task<> run(Body body);

    // A message report; nothing for a blank message.
    static QCoro::Task<> captureMessage(QString message);
    // An exception report; a non-empty hint goes along as the extra value "kx_hint".
    static QCoro::Task<> captureException(std::exception_ptr error, QString hint = {},
                                          std::optional<QString> stackTrace = std::nullopt);
    // The report of a failed install task: a QuorrelInstallFailure with the last 20000
    // characters of the debug report as context "quorrel_install", grouped by executable.
    static QCoro::Task<> captureInstallFailure(QString toolName, QString report,
                                               QString executable);

    // How long a std::terminate waits for the reports under way, its own among them, before the
    // process ends.
    static constexpr std::chrono::milliseconds terminateSendLimit{3000};

    // How much of a debug report travels with an install failure.
    static constexpr qsizetype installReportLimit = 20000;
};

} // namespace quorrel::core
