#include "fake_engine.h"

namespace fake_engine {

QeView *viewOf(QeEngine *)
{
    return nullptr;
}

} // namespace fake_engine
