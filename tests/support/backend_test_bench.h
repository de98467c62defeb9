#pragma once

#include "fake_browser.h"
#include "fixture_platform_backend.h"
#include "manual_clock.h"
#include "memory_credential_store.h"
#include "memory_preferences_store.h"

#include "core/platform/http_client.h"

#include <QString>

#include <memory>

namespace quorrel::core {
class BuildSettingsOverride;
}

namespace quorrel::test {

// The loopback backend and the collaborators a real session is built from, with the built-in
// backend address pointed at that backend. A test keeps one (usually per test function) and
// builds its own session on these parts; the session must go before the bench.
//
//     m_bench = std::make_unique<BackendTestBench>(BackendTestBench::Browser::Fake);
//     AuthSessionService session(m_bench->http, m_bench->credentials, m_bench->preferences,
//                                m_bench->clock, *m_bench->browser);
//
// Members are destroyed in reverse order: the browser and the clients go before the settings
// they read, the settings before the server whose address they hold.
struct BackendTestBench final
{
    enum class Browser {
        None, // the test brings its own opener
        Fake, // a FakeBrowser on the backend's login page, following its redirect
    };

    explicit BackendTestBench(Browser withBrowser = Browser::None);
    ~BackendTestBench();
    BackendTestBench(const BackendTestBench &) = delete;
    BackendTestBench &operator=(const BackendTestBench &) = delete;

    // Points the built-in backend address somewhere else, e.g. at a closed port; the address in
    // force before the bench comes back when the bench goes. Build the session again afterwards
    // when it read the address on construction.
    void pointBackendAt(const QString &url);

    FixtureHttpServer &server() { return backend.server(); }
    const FixtureHttpServer &server() const { return backend.server(); }

    FixturePlatformBackend backend;

private:
    std::unique_ptr<core::BuildSettingsOverride> m_settings;

public:
    core::NetworkHttpClient http;
    MemoryCredentialStore credentials;
    MemoryPreferencesStore preferences;
    ManualClock clock;
    std::unique_ptr<FakeBrowser> browser; // only with Browser::Fake
};

} // namespace quorrel::test
