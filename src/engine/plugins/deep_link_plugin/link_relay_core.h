// The plug-in's state between the application and the links, in plain C++ for the plug-in's
// Linux and Windows forms: answers the application's requests (UTF-8 JSON, see
// deep_link_plugin.h) and passes later links on once the application listens.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::engine::deep_links {

class LinkRelayCore final
{
public:
    // Sends one event (UTF-8 JSON) to the application.
    using EventSender = std::function<void(const std::string &event)>;

    LinkRelayCore(std::optional<std::string> startLink, EventSender sendEvent);

    // The answer to one request of the channel.
    std::string answer(std::string_view request);
    // A later link: sent at once while the application listens, kept until then otherwise.
    void deliver(std::string link);

    const std::optional<std::string> &startLink() const { return m_startLink; }
    bool isListening() const { return m_listening; }

private:
    void send(const std::string &link);

    std::optional<std::string> m_startLink;
    EventSender m_sendEvent;
    bool m_listening = false;
    std::vector<std::string> m_kept;
};

} // namespace quorrel::engine::deep_links
