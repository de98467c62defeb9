/*
 * Parses an HTTP/1.0 or 1.1 request head strictly. requestHeadLength finds where a complete head
 * ends in buffered bytes. parseRequestHead accepts only such a head: it checks the request line,
 * then splits every following line into a token name and a blank-trimmed value. Any malformed line
 * rejects the whole head rather than being skipped. values and hasToken look fields up
 * case-insensitively and keep repeated fields in arrival order.
 */
#include "remote/http_request_head.h"

namespace quorrel::remote {

namespace {

constexpr QByteArrayView kLineEnd{"\r\n"};

bool isTokenCharacter(char c)
{
    // RFC 9110 tchar.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenCharacter(c))
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool hasControlCharacter(QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the one control byte allowed; any other byte below 0x20, or DEL, rejects. Bytes
        // from 0x80 up pass.
        if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            return true;
    }
    return false;
}

bool parseRequestLine(QByteArrayView line, HttpRequestHead &head)
{
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype lastSpace = line.lastIndexOf(' ');
    // firstSpace <= 0 rejects a line with no space or one starting with a space. Equal positions
    // mean a single space, so there is no version. "GET /rdp HTTP/1.1" splits at 3 and 8 into GET,
    // /rdp and HTTP/1.1; a doubled space lands in the target and is rejected there.
    if (firstSpace <= 0 || lastSpace == firstSpace)
        return false;
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(lastSpace + 1);
    if (!isToken(method) || target.isEmpty() || target.contains(' ') || hasControlCharacter(target))
        return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    head.method = method.toByteArray();
    head.target = target.toByteArray();
    head.version = version.toByteArray();
    return true;
}

} // namespace

QList<QByteArray> HttpRequestHead::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const auto &[fieldName, value] : fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            found.append(value);
    }
    return found;
}

bool HttpRequestHead::hasToken(QByteArrayView name, QByteArrayView token) const
{
    for (const QByteArray &value : values(name)) {
        for (const QByteArray &part : value.split(',')) {
            if (trimmedBlanks(part).compare(token, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

qsizetype requestHeadLength(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf(QByteArrayView("\r\n\r\n"));
    // The length includes the empty line: for "GET / HTTP/1.1\r\n\r\n" the match is at 14 and 18
    // is returned. -1 means the head is still incomplete.
    return end < 0 ? -1 : end + 4;
}

std::optional<HttpRequestHead> parseRequestHead(QByteArrayView head)
{
    if (!head.endsWith("\r\n\r\n"))
        return std::nullopt;
    // Dropping the final empty line leaves the last field line without a CRLF, so the loop's last
    // slice runs to the end. A head with only a request line never enters the loop.
    head.chop(4);

    HttpRequestHead parsed;
    qsizetype lineEnd = head.indexOf(kLineEnd);
    const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);
    if (!parseRequestLine(requestLine, parsed))
        return std::nullopt;

    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + kLineEnd.size();
        lineEnd = head.indexOf(kLineEnd, start);
        const QByteArrayView line =
            lineEnd < 0 ? head.sliced(start) : head.sliced(start, lineEnd - start);
        // Folded continuation lines are obsolete and make the field boundaries ambiguous.
        if (line.isEmpty() || isBlank(line.front()))
            return std::nullopt;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return std::nullopt;
        const QByteArrayView value = trimmedBlanks(line.sliced(colon + 1));
        if (hasControlCharacter(value))
            return std::nullopt;
        // Repeated names are appended, not merged, so values() returns them all in order.
        parsed.fields.append({line.first(colon).toByteArray(), value.toByteArray()});
    }
    return parsed;
}

} // namespace quorrel::remote
