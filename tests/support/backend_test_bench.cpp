#include "backend_test_bench.h"

#include "core/build_settings.h"

namespace quorrel::test {

BackendTestBench::BackendTestBench(Browser withBrowser)
{
    pointBackendAt(backend.backendUrl());
    if (withBrowser == Browser::Fake)
        browser = std::make_unique<FakeBrowser>(backend);
}

BackendTestBench::~BackendTestBench() = default;

void BackendTestBench::pointBackendAt(const QString &url)
{
    // The old override goes first, so that the new one restores what was there before the bench.
    m_settings.reset();
    m_settings = std::make_unique<core::BuildSettingsOverride>(
        core::BuildSettings::current().with(core::kBackendBaseUrlKey, url));
}

} // namespace quorrel::test
