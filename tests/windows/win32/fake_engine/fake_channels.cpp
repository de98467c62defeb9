#include "fake_engine.h"

namespace fake_engine {

void applicationStarted(QeEngine *) {}
void engineEnding(QeEngine *) {}

} // namespace fake_engine
