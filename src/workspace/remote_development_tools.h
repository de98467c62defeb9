#pragma once

#include "developer_tool_status.h"

namespace quorrel::workspace {

// What stands in the remote-development list for code-server and the editor extension while the
// tool list has no entry for them: not installed, not checked yet, installable.
DeveloperToolStatus codeServerPlaceholderStatus();
DeveloperToolStatus editorExtensionPlaceholderStatus();

} // namespace quorrel::workspace
