#include "native_startup_trace.h"

namespace NativeStartupTrace {

void mark(unsigned) {}

} // namespace NativeStartupTrace
