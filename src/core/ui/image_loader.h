#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include "core/async/lifetime_guard.h"

#include <chrono>
#include <memory>
#include <optional>

namespace quorrel::core {

class HttpClient;
template <typename T> class SharedTask;

// Loads every picture from outside the program (organisation logos, project icons, avatars):
// http(s) addresses through the HTTP client and the program's own asset names. Any other
// address (file://, a network share, another scheme) is refused before anything is read.
// Pictures it has read, and addresses that answered with something that is no picture, are
// remembered for the loader's life; a failed connection is tried again on the next load.
class ImageLoader
{
public:
    static constexpr auto requestTimeout = std::chrono::seconds(15);
    // Icons and logos are small; a larger answer is not read on.
    static constexpr qint64 maxImageBytes = 4 * 1024 * 1024;
    // Decoded pictures larger than this (in MiB) are refused, so a tiny file cannot claim a
    // huge canvas.
    static constexpr int maxDecodedMegabytes = 64;
    static constexpr int maxRemembered = 256;

    explicit ImageLoader(HttpClient &http);
    ~ImageLoader();
    ImageLoader(const ImageLoader &) = delete;
    ImageLoader &operator=(const ImageLoader &) = delete;

    // Whether load() would read the address at all.
    static bool isLoadableAddress(const QString &address);
    // The file an asset name ("assets/...") stands for below the assets folder; empty for any
    // other address, for a name that would leave the folder, or when no folder is set.
    static QString assetFile(const QString &address);
    // The picture; none for a refused address or on any failure (logged).
    QCoro::Task<std::optional<QImage>> load(QString address);

private:
    using Fetch = SharedTask<std::optional<QImage>>;

    QCoro::Task<std::optional<QImage>> fetch(QString address);
    void remember(const QString &address, const std::optional<QImage> &image);

    HttpClient &m_http;
    QHash<QString, std::optional<QImage>> m_remembered;
    // One fetch per address however many views wait for it.
    QHash<QString, std::shared_ptr<Fetch>> m_fetches;
    LifetimeGuard m_lifetime;
};

} // namespace quorrel::core
