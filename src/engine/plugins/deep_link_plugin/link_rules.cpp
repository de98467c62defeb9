/*
 * Byte-level rules for links: a case-insensitive test for the scheme prefix and a strict UTF-8
 * check. acceptedHandOver combines them into the test that a handed-over line must pass.
 */
#include "link_rules.h"

#include <array>

namespace quorrel::engine::deep_links {

namespace {

// Only the text is lowered, so the prefix must be given in lower case; "TRELVIX:x" matches
// "trelvix:".
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isAppLink(std::string_view text)
{
    // Schemes are ASCII, so comparing the bytes is enough.
    static constexpr std::array<std::string_view, 2> schemes{"trelvix:", "olmuth:"};
    // Only the prefix counts, so "trelvix:" alone is a link, while "trelvix" without the colon is
    // not.
    for (std::string_view scheme : schemes) {
        if (startsWithIgnoringAsciiCase(text, scheme))
            return true;
    }
    return false;
}

std::optional<std::string> firstAppLink(std::span<const std::string> arguments)
{
    for (const std::string &argument : arguments) {
        if (isAppLink(argument))
            return argument;
    }
    return std::nullopt;
}

bool isUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0;
        // The lead byte sets the sequence length and the smallest code point that length may
        // encode. A stray continuation byte, or any lead byte from 0xF8 up, is rejected.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the bytes fails.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values beyond U+10FFFF
        // (F4 90 80 80 decodes to 0x110000) and surrogates (ED A0 80 decodes to 0xD800).
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> acceptedHandOver(std::string_view bytes)
{
    // The cheap length and NUL checks run first. The scheme test runs last, on bytes already known
    // to be UTF-8.
    if (bytes.size() > longestHandedOverLink || bytes.find('\0') != std::string_view::npos ||
        !isUtf8(bytes) || !isAppLink(bytes))
        return std::nullopt;
    return std::string(bytes);
}

} // namespace quorrel::engine::deep_links
