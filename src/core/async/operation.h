#pragma once

// Qt first: moc cannot parse <concepts> (reached through QCoro) unless a Qt header came before it.
#include <QString>

#include "progress_stream.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorrel::core {

// How a long operation ended. A cancel is an outcome of its own, never a kind of failure.
enum class OperationOutcome {
    Succeeded,
    Failed,
    Cancelled,
};

// "Succeeded", "Failed" or "Cancelled", for logs.
QString outcomeName(OperationOutcome outcome);

// The end of a long operation and, for a failure, why.
struct OperationResult
{
    OperationOutcome outcome = OperationOutcome::Failed;
    QString reason{}; // the failure's text for logs; empty when there is nothing to tell

    static OperationResult succeeded() { return {OperationOutcome::Succeeded, {}}; }
    static OperationResult failed(QString reason) { return {OperationOutcome::Failed, reason}; }
    static OperationResult cancelled() { return {OperationOutcome::Cancelled, {}}; }

    bool operator==(const OperationResult &other) const = default;
};

// The reason of an operation whose producer went away without reporting an end.
QString producerGoneReason();

namespace detail {

void logProducerGone();
void logFinishedTwice();

template<typename Record>
struct OperationState
{
    ProgressStream<Record> progress;
    std::optional<OperationResult> result;
    bool cancellable = false;
    bool cancelRequested = false;
    std::function<void()> onCancel;
};

} // namespace detail

// The consumer's handle of a running long operation (install, uninstall, clone, tool check,
// self-update, set-up): its progress records, cancel() and, once it has ended, its result.
// Copies share the one operation; the records have one listener.
//
//     const OperationSession<Step> session = service.start();
//     while (const auto step = co_await session.next()) show(*step);
//     if (session.result()->outcome == OperationOutcome::Cancelled) ...
//
// The records never throw. When the producer goes away before it ended the operation, the
// records end with Record::failedRecord(producerGoneReason()) and the result is a failure.
// A default-constructed session has no operation: it has no records and no result.
template<typename Record>
class OperationSession
{
public:
    OperationSession() = default;

    bool isValid() const { return bool(m_state); }

    // The next record, or nullopt once the operation has ended and its records are read.
    // Only one next() may be waiting at a time.
    QCoro::Task<std::optional<Record>> next() const
    {
        // Held here, so the operation outlives this wait even when every handle is dropped.
        const std::shared_ptr<detail::OperationState<Record>> state = m_state;
        if (!state)
            co_return std::nullopt;
        co_return co_await state->progress.next();
    }

    // Asks the producer to stop; its records then end with its cancelled record. Any number of
    // calls ask once; after the end, or for an operation that cannot be cancelled, it does
    // nothing.
    void cancel() const
    {
        if (!canCancel() || m_state->cancelRequested)
            return;
        m_state->cancelRequested = true;
        // A copy: the handler may end the operation, which drops the stored one.
        if (const std::function<void()> handler = m_state->onCancel)
            handler();
    }

    // The producer accepts a cancel and the operation has not ended.
    bool canCancel() const { return m_state && m_state->cancellable && !m_state->result; }
    // The producer has ended the operation; records may still wait to be read.
    bool isFinished() const { return m_state && m_state->result; }
    // How it ended; none while it runs.
    std::optional<OperationResult> result() const
    {
        return m_state ? m_state->result : std::nullopt;
    }

private:
    template<typename>
    friend class OperationReporter;

    explicit OperationSession(std::shared_ptr<detail::OperationState<Record>> state)
        : m_state(std::move(state))
    {}

    std::shared_ptr<detail::OperationState<Record>> m_state;
};

// The producer's side of a long operation: it reports records and ends the operation once.
// Destroying a reporter whose operation has not ended ends it as failed (see OperationSession),
// so a producer that dies, is dropped or forgets to finish never leaves a listener waiting.
// Move-only; a moved-from reporter does nothing.
//
//     OperationReporter<Step> reporter;
//     reporter.acceptCancel([&] { stopFlag = true; });
//     const auto session = reporter.session();   // hand this out
//     reporter.report(step); ...
//     reporter.report(lastStep);
//     reporter.finish(OperationResult::succeeded());
template<typename Record>
class OperationReporter
{
public:
    OperationReporter()
        : m_state(std::make_shared<detail::OperationState<Record>>())
    {}
    ~OperationReporter()
    {
        if (!m_state || m_state->result)
            return;
        detail::logProducerGone();
        if (std::optional<Record> last = Record::failedRecord(producerGoneReason()))
            m_state->progress.push(std::move(*last));
        end(OperationResult::failed(producerGoneReason()));
    }
    OperationReporter(OperationReporter &&other) noexcept = default;
    OperationReporter &operator=(OperationReporter &&other) noexcept
    {
        if (this != &other) {
            OperationReporter dropped(std::move(*this));
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    OperationReporter(const OperationReporter &) = delete;
    OperationReporter &operator=(const OperationReporter &) = delete;

    OperationSession<Record> session() const { return OperationSession<Record>(m_state); }

    // Marks the operation as one that can be cancelled. The handler, when given, runs once, at
    // the first cancel() before the end; cancelRequested() turns true then either way.
    void acceptCancel(std::function<void()> onCancel = {})
    {
        if (!m_state)
            return;
        m_state->cancellable = true;
        m_state->onCancel = std::move(onCancel);
    }
    bool cancelRequested() const { return m_state && m_state->cancelRequested; }

    // Dropped and logged after the end.
    void report(Record record) const
    {
        if (m_state)
            m_state->progress.push(std::move(record));
    }

    // Ends the operation; the records end after those already reported. Only the first call
    // counts; a later one is logged and dropped.
    void finish(OperationResult result)
    {
        if (!m_state)
            return;
        if (m_state->result) {
            detail::logFinishedTwice();
            return;
        }
        end(std::move(result));
    }
    bool isFinished() const { return m_state && m_state->result; }

private:
    void end(OperationResult result)
    {
        m_state->result = std::move(result);
        // The handler may hold what the producer holds; it is not needed any more.
        m_state->onCancel = {};
        m_state->progress.close();
    }

    std::shared_ptr<detail::OperationState<Record>> m_state;
};

} // namespace quorrel::core
