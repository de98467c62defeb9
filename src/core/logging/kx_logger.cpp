/*
 * Keeps one process-wide logger state: an initialized flag, a level threshold and a list of
 * listeners keyed by increasing ids. Every public log call goes through log(), which sets the
 * state up on first use, drops records below the threshold, stamps the rest in UTC and hands them
 * to a copy of the listener list. error() also starts a detached crash report, and dropped()
 * builds its text from the exception's description. A LogSubscription holds an id and removes that
 * listener when it is cancelled, move-assigned over or destroyed.
 */
#include "kx_logger.h"

#include "core/async/detached_task.h"
#include "core/errors.h"
#include "sentry_bootstrap.h"

#include <memory>
#include <utility>
#include <vector>

namespace quorrel::core {

namespace {

struct Subscriber
{
    // Ids start at 1 and only grow, so 0 can mean "no subscription" in LogSubscription.
    std::uint64_t id;
    // Shared so the copy taken in log() keeps a listener alive even when it is unsubscribed during
    // dispatch.
    std::shared_ptr<const LogListener> listener;
};

struct LoggerState
{
    bool initialized = false;
    LogLevel rootLevel = LogLevel::Info;
    std::vector<Subscriber> subscribers;
    std::uint64_t nextId = 1;
};

// Never destroyed: subscriptions may end after static destruction started.
LoggerState &state()
{
    static auto *current = new LoggerState;
    return *current;
}

void unsubscribe(std::uint64_t id)
{
    auto &subscribers = state().subscribers;
    // An id that is unknown or already removed leaves the list unchanged.
    std::erase_if(subscribers, [id](const Subscriber &s) { return s.id == id; });
}

} // namespace

// The source is left holding 0, so its destructor removes nothing.
LogSubscription::LogSubscription(LogSubscription &&other) noexcept
    : m_id(std::exchange(other.m_id, 0))
{}

LogSubscription &LogSubscription::operator=(LogSubscription &&other) noexcept
{
    if (this != &other) {
        // The subscription this object held is dropped first; otherwise its listener would stay
        // registered with no owner.
        cancel();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

LogSubscription::~LogSubscription()
{
    cancel();
}

void LogSubscription::cancel()
{
    // Resetting to 0 before removing makes a second cancel, or the destructor after a cancel, do
    // nothing.
    if (const std::uint64_t id = std::exchange(m_id, 0))
        unsubscribe(id);
}

void KxLogger::initialize()
{
    LoggerState &current = state();
    if (current.initialized)
        return;
    current.initialized = true;
    // All is 0, so every level passes the check in log(); the Info default only applies until
    // initialize() runs.
    current.rootLevel = LogLevel::All;
    // The root needs a consumer of its records; the program keeps no log anywhere.
    current.subscribers.push_back(
        {current.nextId++, std::make_shared<const LogListener>([](const LogRecord &) {})});
}

void KxLogger::ensureInitialized()
{
    if (!state().initialized)
        initialize();
}

LogSubscription KxLogger::addListener(LogListener listener)
{
    LoggerState &current = state();
    // addListener does not call ensureInitialized(), so a listener added before any log call takes
    // id 1 and the root's empty listener a later id.
    const std::uint64_t id = current.nextId++;
    current.subscribers.push_back({id, std::make_shared<const LogListener>(std::move(listener))});
    return LogSubscription(id);
}

void KxLogger::info(const QString &message)
{
    log(LogLevel::Info, message, nullptr, std::nullopt);
}

void KxLogger::warning(const QString &message)
{
    log(LogLevel::Warning, message, nullptr, std::nullopt);
}

void KxLogger::error(const QString &message, std::exception_ptr error,
                     std::optional<QString> stackTrace)
{
    log(LogLevel::Error, message, error, stackTrace);
    if (!error)
        detach(SentryBootstrap::captureMessage(message));
    else
        detach(SentryBootstrap::captureException(error, message, std::move(stackTrace)));
}

void KxLogger::dropped(const QString &context, std::exception_ptr error)
{
    QString message = context;
    if (error) {
        // For example, context "X", type "T" and an empty message give "X: T".
        const ErrorDescription description = describeException(error);
        message += QStringLiteral(": ") + description.type;
        if (!description.message.isEmpty())
            message += QStringLiteral(": ") + description.message;
    }
    log(LogLevel::Warning, message, std::move(error), std::nullopt);
}

void KxLogger::log(LogLevel level, const QString &message, std::exception_ptr error,
                   std::optional<QString> stackTrace)
{
    ensureInitialized();
    const LoggerState &current = state();
    // Compares the underlying values: Warning (900) against the threshold All (0) passes, while
    // Info (800) would fail under a Warning threshold.
    if (static_cast<int>(level) < static_cast<int>(current.rootLevel))
        return;
    const LogRecord record{level,
                           QString::fromLatin1(loggerName),
                           message,
                           std::move(error),
                           std::move(stackTrace),
                           QDateTime::currentDateTimeUtc()};
    // A listener may subscribe or unsubscribe while it runs; it then sees the list as it was.
    std::vector<std::shared_ptr<const LogListener>> listeners;
    // The copy lets a listener add or cancel subscriptions without invalidating this loop.
    listeners.reserve(current.subscribers.size());
    for (const Subscriber &subscriber : current.subscribers)
        listeners.push_back(subscriber.listener);
    for (const auto &listener : listeners) {
        // A throwing listener is skipped, so the listeners after it still get the record.
        try {
            (*listener)(record);
        } catch (...) {
            // Logging never fails towards its caller.
        }
    }
}

} // namespace quorrel::core
