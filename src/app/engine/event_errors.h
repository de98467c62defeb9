#pragma once

namespace quorrel::app {

// Hands every error that escapes an event handler or a slot of the engine's application to the
// uncaught-error hook (core/async/uncaught_errors.h), as a detached task's error goes there: the
// crash reports then see it, and the program keeps running. Process-wide; calling it again
// changes nothing.
void reportEventErrorsAsUncaught();

} // namespace quorrel::app
