// Which addresses the URL plug-in hands on, the same on every system: no Qt, no Win32.
#pragma once

#include <string_view>

namespace quorrel::engine::url_open {

// An address from the application that may go to the browser: UTF-8, http or https (any case)
// with "//" and a host, and no blank or control character anywhere. Everything else (files,
// programs, other schemes, relative or broken texts) is refused, because the system's opener
// would start or open it.
bool isOpenableAddress(std::string_view utf8);

} // namespace quorrel::engine::url_open
