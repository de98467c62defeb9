/*
 * Decides whether an address may go to the browser in three passes over the UTF-8 text. First,
 * every code point is decoded strictly and refused if blank or control. Next, the scheme before
 * the first "://" must be http or https in any case. Last, the authority, the part up to the first
 * "/", "?" or "#", must name a host. The host check splits off any user part at the last "@", then
 * accepts a bracketed IP literal or a name, each with an optional all-digit port.
 */
#include "url_rules.h"

#include <cstdint>
#include <optional>

namespace quorrel::engine::url_open {

namespace {

// The next code point of a UTF-8 text; nothing for a broken, overlong or surrogate sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, size_t &at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must keep at below text.size(); an ASCII lead keeps length 1 and value equal to
    // the lead.
    const unsigned char lead = byte(at);
    size_t length = 1;
    char32_t value = lead;
    char32_t minimum = 0;
    if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else if (lead >= 0xe0) {
        length = 3;
        value = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0x80) {
        // Continuation bytes, and 0xc0 or 0xc1 (which could only begin overlong two-byte forms),
        // are refused as leads.
        return std::nullopt;
    }
    if (at + length > text.size())
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char continuation = byte(at + i);
        if ((continuation & 0xc0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (continuation & 0x3f);
    }
    // Overlong forms fail the minimum: 0xe0 0x80 0xaf decodes to 0x2f, which is below 0x800.
    // Surrogates and values past 0x10ffff are refused too.
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return std::nullopt;
    at += length;
    return value;
}

// Control characters (C0, DEL, C1), the blanks of Unicode and the invisible ones that make an
// address look like another.
bool isBlankOrControl(char32_t c)
{
    if (c <= 0x20 || (c >= 0x7f && c <= 0xa0))
        return true;
    switch (c) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x2060:
    case 0x3000:
    case 0xfeff:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200f;
    }
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only ASCII letters are folded, by setting bit 0x20, so lower must already be in lower
        // case.
        const char c = isAsciiLetter(text[i]) ? char(text[i] | 0x20) : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// A registered name or an IPv4 address: the characters an address's host may hold, letters of
// other scripts included.
bool isHostName(std::string_view host)
{
    if (host.empty())
        return false;
    for (const char c : host) {
        // Bytes of 0x80 and above pass so that hosts in other scripts stay allowed, and '%' allows
        // percent-encoded names.
        if (static_cast<unsigned char>(c) >= 0x80 || isAsciiLetter(c) || isDigit(c))
            continue;
        switch (c) {
        case '-': case '.': case '_': case '~': case '%': case '!': case '$': case '&':
        case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool isIpLiteral(std::string_view inside)
{
    if (inside.empty())
        return false;
    for (const char c : inside) {
        const bool hex = isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.')
            return false;
    }
    return true;
}

bool isPort(std::string_view port)
{
    for (const char c : port) {
        if (!isDigit(c))
            return false;
    }
    return port.size() <= 5;
}

bool hasHost(std::string_view authority)
{
    // The last "@" ends the user part, so in "a@b@host:80" the host and port are "host:80".
    const size_t at = authority.rfind('@');
    const std::string_view hostAndPort =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos || !isIpLiteral(hostAndPort.substr(1, close - 1)))
            return false;
        const std::string_view rest = hostAndPort.substr(close + 1);
        // After "]" only nothing, or a colon and a port, may follow: "[::1]" and "[::1]:8080"
        // pass, while "[::1]x" fails.
        return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
    }
    const size_t colon = hostAndPort.find(':');
    if (colon == std::string_view::npos)
        return isHostName(hostAndPort);
    return isHostName(hostAndPort.substr(0, colon)) && isPort(hostAndPort.substr(colon + 1));
}

} // namespace

bool isOpenableAddress(std::string_view utf8)
{
    for (size_t at = 0; at < utf8.size();) {
        const std::optional<char32_t> c = nextCodePoint(utf8, at);
        if (!c || isBlankOrControl(*c))
            return false;
    }
    const size_t schemeEnd = utf8.find("://");
    if (schemeEnd == std::string_view::npos)
        return false;
    const std::string_view scheme = utf8.substr(0, schemeEnd);
    if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https"))
        return false;
    const std::string_view afterScheme = utf8.substr(schemeEnd + 3);
    // When none of "/?#" occurs, find_first_of gives npos, and the whole remainder is the
    // authority.
    const std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    // The system's opener reads a backslash as a path separator, so none belongs before the path.
    if (authority.find('\\') != std::string_view::npos)
        return false;
    return hasHost(authority);
}

} // namespace quorrel::engine::url_open
