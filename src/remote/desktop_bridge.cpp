#include "remote/desktop_bridge.h"
