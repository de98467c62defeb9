/*
 * Answers the channel's JSON requests and routes later links. Before the first listen request,
 * links are queued in m_kept; after it, each link goes straight to the event sender. Answers and
 * events are built as ordered_json and dumped as compact one-line text.
 */
#include "link_relay_core.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace quorrel::engine::deep_links {

namespace {

using Json = nlohmann::ordered_json;

// Links are passed on as they came; a byte that is no UTF-8 must not end the answer.
std::string compact(const Json &object)
{
    // Indent -1 gives a single line without spaces. The replace handler turns invalid UTF-8 into
    // U+FFFD instead of throwing.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string methodOf(std::string_view request)
{
    // The parse runs without exceptions. Malformed input yields a value that is not an object, and
    // the empty method that results falls through to the unknown-method answer.
    const Json parsed = Json::parse(request.begin(), request.end(), nullptr, false);
    if (!parsed.is_object())
        return {};
    const auto method = parsed.find("method");
    if (method == parsed.end() || !method->is_string())
        return {};
    return method->get<std::string>();
}

} // namespace

LinkRelayCore::LinkRelayCore(std::optional<std::string> startLink, EventSender sendEvent)
    : m_startLink(std::move(startLink))
    , m_sendEvent(std::move(sendEvent))
{}

std::string LinkRelayCore::answer(std::string_view request)
{
    const std::string method = methodOf(request);
    if (method == "getInitialLink") {
        Json answer = Json::object();
        answer["link"] = m_startLink ? Json(*m_startLink) : Json(nullptr);
        return compact(answer);
    }
    if (method == "listen") {
        if (!m_listening) {
            m_listening = true;
            // The queue is emptied before sending, so a sender that calls deliver again sends
            // directly instead of touching the vector being walked. With kept links "a" and "b",
            // event a goes out, then b, and only then is the listen answer returned.
            const std::vector<std::string> kept = std::exchange(m_kept, {});
            for (const std::string &link : kept)
                send(link);
        }
        Json answer = Json::object();
        answer["listening"] = true;
        return compact(answer);
    }
    Json answer = Json::object();
    answer["error"] = "unknown method";
    return compact(answer);
}

void LinkRelayCore::deliver(std::string link)
{
    if (m_listening)
        send(link);
    else
        m_kept.push_back(std::move(link));
}

void LinkRelayCore::send(const std::string &link)
{
    // Without a sender the event is dropped.
    if (!m_sendEvent)
        return;
    Json event = Json::object();
    event["event"] = "link";
    event["link"] = link;
    m_sendEvent(compact(event));
}

} // namespace quorrel::engine::deep_links
