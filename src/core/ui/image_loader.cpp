#include "core/ui/image_loader.h"

namespace quorrel::core {

ImageLoader::ImageLoader(HttpClient &http)
    : m_http(http)
{}

ImageLoader::~ImageLoader() = default;

bool ImageLoader::isLoadableAddress(const QString &)
{
    return false;
}

QCoro::Task<std::optional<QImage>> ImageLoader::load(QString)
{
    co_return std::optional<QImage>();
}

} // namespace quorrel::core
