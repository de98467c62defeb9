// Which texts are links of the program's schemes, and which handed-over links a running program
// takes. Plain C++, shared by the plug-in's Linux and Windows forms.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorrel::engine::deep_links {

// A link is short; what a later start hands over beyond this is no link of ours.
inline constexpr std::size_t longestHandedOverLink = 8 * 1024;

// Whether the UTF-8 text is a link of the program's schemes ("trelvix:", "olmuth:"), the scheme
// in any case.
bool isAppLink(std::string_view text);
// The first of the UTF-8 arguments that is such a link.
std::optional<std::string> firstAppLink(std::span<const std::string> arguments);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF).
bool isUtf8(std::string_view bytes);

// The link a later start handed over, when the running program takes it: at most
// longestHandedOverLink bytes of UTF-8 without NUL, and a link of the schemes.
std::optional<std::string> acceptedHandOver(std::string_view bytes);

} // namespace quorrel::engine::deep_links
