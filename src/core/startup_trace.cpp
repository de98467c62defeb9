/*
 * Routes the start-up trace's static calls to one recorder held in a function-local static, which
 * is made at the first call. That recorder is the disabled one, so each started, completed or
 * event call reaches record and is dropped.
 */
#include "startup_trace.h"

namespace quorrel::core {

namespace {

StartupTraceRecorder &recorder()
{
    static StartupTraceRecorder instance = StartupTraceRecorder::disabled();
    return instance;
}

} // namespace

StartupTraceRecorder::StartupTraceRecorder()
{
    m_stopwatch.start();
}

StartupTraceRecorder StartupTraceRecorder::disabled()
{
    return StartupTraceRecorder();
}

qint64 StartupTraceRecorder::elapsedMicroseconds() const
{
    // Nanoseconds since construction, truncated to whole microseconds: 2,500,999 ns gives 2500.
    return m_stopwatch.nsecsElapsed() / 1000;
}

void StartupTraceRecorder::record(QStringView phase, QStringView label)
{
    // The disabled recorder keeps nothing.
    Q_UNUSED(phase);
    Q_UNUSED(label);
}

bool StartupTrace::isEnabled()
{
    return recorder().isEnabled();
}

void StartupTrace::started(QStringView label)
{
    recorder().record(u"started", label);
}

void StartupTrace::completed(QStringView label)
{
    recorder().record(u"completed", label);
}

void StartupTrace::event(QStringView label)
{
    recorder().record(u"event", label);
}

} // namespace quorrel::core
