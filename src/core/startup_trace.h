#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QStringView>

#include <functional>
#include <type_traits>
#include <utility>

namespace quorrel::core {

// Where start-up phases would go. This program only has the disabled recorder: it keeps a
// stopwatch from its creation and records nothing.
class StartupTraceRecorder final
{
public:
    static StartupTraceRecorder disabled();

    bool isEnabled() const { return m_enabled; }
    qint64 elapsedMicroseconds() const;
    void record(QStringView phase, QStringView label);

private:
    StartupTraceRecorder();

    QElapsedTimer m_stopwatch;
    bool m_enabled = false;
};

// The start-up trace of the process, over one recorder made at the first use. Measuring changes
// nothing: results and exceptions come through as the action produced them.
class StartupTrace final
{
public:
    StartupTrace() = delete;

    static bool isEnabled();
    static void started(QStringView label = {});
    static void completed(QStringView label = {});
    static void event(QStringView label = {});

    // Runs the action and hands back its result. An action that returns a task gets back a task
    // that ends when the action's task ends.
    template<typename Action>
    static decltype(auto) measure(Action &&action)
    {
        using Result = std::invoke_result_t<Action>;
        if constexpr (IsTask<Result>::value) {
            started();
            return awaitCompleted(std::invoke(std::forward<Action>(action)));
        } else {
            started();
            const CompletedOnExit completion;
            return std::invoke(std::forward<Action>(action));
        }
    }

private:
    template<typename T>
    struct IsTask : std::false_type
    {};
    template<typename T>
    struct IsTask<QCoro::Task<T>> : std::true_type
    {};

    struct CompletedOnExit
    {
        ~CompletedOnExit() { completed(); }
    };

    template<typename T>
    static QCoro::Task<T> awaitCompleted(QCoro::Task<T> task)
    {
        const CompletedOnExit completion;
        co_return co_await std::move(task);
    }
};

} // namespace quorrel::core
