#pragma once

#include <QImage>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {

class HttpClient;

// Loads every picture from outside the program (organisation logos, project icons, avatars):
// http(s) addresses through the HTTP client and the program's own asset names. Any other
// address (file://, a network share, another scheme) is refused before anything is read.
// SEAM: the projects view work replaces the body.
class ImageLoader
{
public:
    explicit ImageLoader(HttpClient &http);
    ~ImageLoader();

    // Whether load() would read the address at all.
    static bool isLoadableAddress(const QString &address);
    // The picture; none for a refused address or on any failure (logged).
    QCoro::Task<std::optional<QImage>> load(QString address);

private:
    HttpClient &m_http;
};

} // namespace quorrel::core
