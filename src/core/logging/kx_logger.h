#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace quorrel::core {

enum class LogLevel : int {
    All = 0, // a logger's threshold only
    Info = 800,
    Warning = 900,
    Error = 1000,
};

struct LogRecord
{
    LogLevel level = LogLevel::Info;
    QString loggerName;
    QString message;
    std::exception_ptr error;
    std::optional<QString> stackTrace;
    QDateTime time;
};

using LogListener = std::function<void(const LogRecord &)>;

// Keeps a listener subscribed until it is destroyed or cancelled.
class [[nodiscard]] LogSubscription final
{
public:
    LogSubscription() = default;
    LogSubscription(LogSubscription &&other) noexcept;
    LogSubscription &operator=(LogSubscription &&other) noexcept;
    LogSubscription(const LogSubscription &) = delete;
    LogSubscription &operator=(const LogSubscription &) = delete;
    ~LogSubscription();

    void cancel();

private:
    friend class KxLogger;
    explicit LogSubscription(std::uint64_t id)
        : m_id(id)
    {}

    std::uint64_t m_id = 0;
};

// The program's log: one logger "LocalClient" below the root logger, whose records go to the
// listeners of the root. The program subscribes none that writes anywhere, so the log itself is
// kept nowhere; errors go on to the crash-report service. Messages must never carry tokens,
// passwords or request headers: callers write what a support engineer may read.
class KxLogger final
{
public:
    KxLogger() = delete;

    static constexpr auto loggerName = "LocalClient";

    // The one-time set-up; every log call makes it first, later calls do nothing.
    static void initialize();

    static void info(const QString &message);
    static void warning(const QString &message);
    // Logs at the error level, then starts a crash report without waiting for it: a message
    // report when no error is given, else an exception report with the message as hint.
    static void error(const QString &message, std::exception_ptr error = nullptr,
                      std::optional<QString> stackTrace = std::nullopt);

    // For a catch block that goes on without the failure: a warning "<context>: <kind>: <text>"
    // with the error attached. Error texts never carry secrets (the backend client masks the
    // bearer, the JSON reader quotes nothing of what it read).
    //
    //     } catch (...) {
    //         KxLogger::dropped(u"[Shell] could not open the folder"_s);
    //     }
    static void dropped(const QString &context, std::exception_ptr error = std::current_exception());

    // Hands every later record of the root logger to the listener (tests, diagnostics).
    static LogSubscription addListener(LogListener listener);

private:
    static void ensureInitialized();
    static void log(LogLevel level, const QString &message, std::exception_ptr error,
                    std::optional<QString> stackTrace);
};

} // namespace quorrel::core
