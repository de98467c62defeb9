/*
 * Turns an address into a picture for load: addresses that are neither valid http(s) URLs nor safe
 * asset names are refused, assets are read from disk at once, and web addresses are fetched
 * through the HTTP client and decoded under size limits. Results go into a small table, so later
 * loads of the same address return at once. Concurrent web loads of one address share a single
 * fetch entry, removed once that fetch is done. The lifetime token is checked before members are
 * touched after a suspension.
 */
#include "core/ui/image_loader.h"

#include "core/async/shared_task.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/http_client.h"
#include "core/ui/app_assets.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace quorrel::core {

namespace {

constexpr QLatin1StringView kAssetPrefix{"assets/"};

bool isWebAddress(const QString &address)
{
    // The cheap case-insensitive prefix test runs first; the strict parse then also requires a
    // host.
    if (!address.startsWith("http://"_L1, Qt::CaseInsensitive) &&
        !address.startsWith("https://"_L1, Qt::CaseInsensitive))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http"_L1 || scheme == "https"_L1);
}

std::optional<QImage> decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is in MiB, matching what QImageReader::setAllocationLimit expects.
    reader.setAllocationLimit(ImageLoader::maxDecodedMegabytes);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

ImageLoader::ImageLoader(HttpClient &http)
    : m_http(http)
{}

ImageLoader::~ImageLoader() = default;

QString ImageLoader::assetFile(const QString &address)
{
    if (!address.startsWith(kAssetPrefix))
        return {};
    const QString root = appAssetsRoot();
    const QString relative = address.mid(kAssetPrefix.size());
    // Only plain names below the folder: no way up, no drive, no second root, no back slashes
    // that another system would read as separators.
    if (root.isEmpty() || relative.isEmpty() || relative.contains(u'\\') ||
        relative.contains(u':') || relative.startsWith(u'/') || QDir::isAbsolutePath(relative))
        return {};
    // Each segment must be non-empty and not "." or "..": "assets/icons/x.png" passes, while
    // "assets/a//b.png" and "assets/../x" are refused.
    const QStringList parts = relative.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == "."_L1 || part == ".."_L1)
            return {};
    }
    const QString file = QDir::cleanPath(root + u'/' + relative);
    // After cleanPath the file must still sit strictly below the root.
    if (!file.startsWith(root + u'/'))
        return {};
    return file;
}

bool ImageLoader::isLoadableAddress(const QString &address)
{
    return isWebAddress(address) || !assetFile(address).isEmpty();
}

QCoro::Task<std::optional<QImage>> ImageLoader::load(QString address)
{
    const auto alive = m_lifetime.token();
    if (!isLoadableAddress(address)) {
        KxLogger::info(
            u"[Images] refused a picture address that is neither http(s) nor an asset"_s);
        co_return std::optional<QImage>();
    }
    const auto known = m_remembered.constFind(address);
    // A remembered empty result also returns here, so a picture that could not be decoded is not
    // asked for again.
    if (known != m_remembered.constEnd())
        co_return *known;

    if (!isWebAddress(address)) {
        // Assets are read synchronously, and a failed read is remembered like a success.
        QImageReader reader(assetFile(address));
        reader.setAllocationLimit(maxDecodedMegabytes);
        const QImage image = reader.read();
        std::optional<QImage> result;
        if (image.isNull())
            KxLogger::info(u"[Images] asset not readable: "_s + address);
        else
            result = image;
        remember(address, result);
        co_return result;
    }

    std::shared_ptr<Fetch> shared = m_fetches.value(address);
    if (!shared) {
        shared = std::make_shared<Fetch>();
        m_fetches.insert(address, shared);
    }
    std::function<QCoro::Task<std::optional<QImage>>()> start = [this, address] {
        return fetch(address);
    };
    QCoro::Task<std::optional<QImage>> waiting = shared->run(std::move(start));
    const std::optional<QImage> image = co_await waiting;
    // The entry is removed only if the loader still exists, the shared run has ended and the table
    // still holds this same object rather than a newer fetch.
    if (alive && !shared->isRunning() && m_fetches.value(address) == shared)
        m_fetches.remove(address);
    co_return image;
}

QCoro::Task<std::optional<QImage>> ImageLoader::fetch(QString address)
{
    const auto alive = m_lifetime.token();
    const QUrl url(address, QUrl::StrictMode);
    HttpRequest request;
    request.url = url;
    request.timeout = requestTimeout;
    request.maxBodyBytes = maxImageBytes;
    // A local reference is taken before the first suspension.
    HttpClient &http = m_http;
    try {
        QCoro::Task<HttpResponse> sending = http.send(std::move(request));
        const HttpResponse response = co_await sending;
        std::optional<QImage> image;
        // The body is decoded only for a successful status; any other answer yields no picture.
        if (response.isSuccess())
            image = decode(response.body);
        if (!image)
            KxLogger::info(
                u"[Images] no picture from %1 (status %2)"_s.arg(url.host()).arg(response.status));
        // An answer, picture or not, stands for this run; a passing failure does not.
        if (alive &&
            (image || (response.status >= 400 && response.status < 500) || response.isSuccess()))
            remember(address, image);
        co_return image;
    } catch (...) {
        // Any exception is logged and gives no picture without remembering it, so the next load
        // tries again.
        KxLogger::dropped(u"[Images] picture not loaded from "_s + url.host());
    }
    co_return std::optional<QImage>();
}

void ImageLoader::remember(const QString &address, const std::optional<QImage> &image)
{
    // A full table is emptied as a whole rather than losing one entry: the insert after 256
    // entries leaves just that one.
    if (m_remembered.size() >= maxRemembered)
        m_remembered.clear();
    m_remembered.insert(address, image);
}

} // namespace quorrel::core
