#pragma once

#include "core/platform/url_opener.h"

#include <memory>

namespace quorrel::app {

class EngineChannel;

// Opens addresses through the engine's URL plug-in, which hands http and https addresses to the
// desktop's browser and refuses everything else.
class PluginUrlOpener final : public core::UrlOpener
{
public:
    explicit PluginUrlOpener(std::shared_ptr<const EngineChannel> channel);
    ~PluginUrlOpener() override;

    // False when the plug-in refused or could not open the address, when no plug-in answered,
    // or when its answer is not the expected one. Never throws.
    QCoro::Task<bool> openUrl(QUrl url) override;

private:
    std::shared_ptr<const EngineChannel> m_channel;
};

} // namespace quorrel::app
