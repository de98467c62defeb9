#include "main_window/main_scaffold.h"
