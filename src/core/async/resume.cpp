/*
 * Resumes coroutines through a zero-delay timer on the application object, once the current call
 * stack has unwound.
 */
#include "resume.h"

#include <QCoreApplication>
#include <QTimer>

namespace quorrel::core {

void resumeLater(std::coroutine_handle<> handle)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
}

} // namespace quorrel::core
