// Addresses the application may ask the URL plug-in to open, and whether it may. The Linux and the
// Windows plug-in run the same table, so both refuse the same texts.
#pragma once

#include <string_view>
#include <vector>

namespace quorrel::test {

// One row of the shared table: a name used as the Qt test row name, the address bytes and the
// expected verdict.
struct AddressCase
{
    const char *name;
    // A string_view rather than a C string, so a row with an embedded NUL keeps its full length;
    // the NUL row builds it with the sv suffix for that reason.
    std::string_view address; // UTF-8
    // In this table, true only on http and https rows that have a host and no blanks, control
    // characters or backslashes.
    bool openable;
};

// Builds a fresh vector on each call; the plug-in test's two data functions both iterate it, so a
// new row here enters the direct rule check and the message path at once.
inline std::vector<AddressCase> addressCases()
{
    using namespace std::string_view_literals;
    // Openable rows come first, then refused ones grouped roughly as other schemes and bare paths,
    // malformed authorities, and blanks or control characters anywhere in the text.
    return {
        {"https with query and fragment", "https://www.example.test/login?next=%2Fhome#top", true},
        {"http with port", "http://127.0.0.1:8080/callback", true},
        {"scheme in capitals", "HTTPS://Example.test/", true},
        {"IPv6 host", "http://[::1]:8080/", true},
        {"user name", "https://user@example.test/", true},
        {"letters beyond ASCII", "https://example.test/\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e", true},
        {"host only", "https://example.test", true},
        {"file", "file:///etc/passwd", false},
        {"file on a drive", "file:///C:/Windows/System32/calc.exe", false},
        {"program path", "C:\\Windows\\System32\\calc.exe", false},
        {"share path", "\\\\server\\share\\setup.exe", false},
        {"program name", "calc.exe", false},
        {"script", "javascript:alert(1)", false},
        {"mail", "mailto:someone@example.test", false},
        {"ftp", "ftp://example.test/file", false},
        {"custom scheme", "quorrel://open?projectId=1", false},
        {"scheme only", "https:", false},
        {"no slashes", "https:example.test", false},
        {"backslashes", "https:\\\\example.test\\", false},
        {"no host", "https://", false},
        {"port without host", "https://:443/", false},
        {"user name without host", "https://user@/", false},
        {"backslash before the host", "https://evil.test\\@example.test/", false},
        {"port not a number", "https://example.test:80a/", false},
        {"quote in host", "https://exa\"mple.test/", false},
        {"relative", "/login", false},
        {"empty", "", false},
        {"blank in host", "https://exa mple.test/", false},
        {"blank in path", "https://example.test/a b", false},
        {"leading blank", " https://example.test/", false},
        {"trailing blank", "https://example.test/ ", false},
        {"tab", "https://example.test/\tx", false},
        {"new line", "https://example.test/\nx", false},
        {"carriage return", "https://example.test/\rx", false},
        {"NUL", "https://example.test/\0x"sv, false},
        {"DEL", "https://example.test/\x7fx", false},
        {"C1 control", "https://example.test/\xc2\x85x", false},
        {"no-break space", "https://example.test/\xc2\xa0x", false},
        {"ideographic space", "https://example.test/\xe3\x80\x80x", false},
        {"zero-width space", "https://example.test/\xe2\x80\x8bx", false},
    };
}

} // namespace quorrel::test
