#include "main_window/main_scaffold_controller.h"
