#include "main_window/workspace_snapshot_holder.h"
