/*
 * Turns the toast channel's JSON text into a ToastRequest and builds the compact JSON replies and
 * events that go back. parseToastRequest parses the message once, picks the method from its
 * "method" field and copies only that method's string fields. It checks tag and group against
 * maxTagLength in UTF-16 units. Every failure comes back as an empty request plus the error text
 * that a failure reply should carry, and all builders write through compact.
 */
#include "toast_channel.h"

#include <nlohmann/json.hpp>

namespace quorrel::engine::toast {

namespace {

using Json = nlohmann::ordered_json;

// A dump indent of -1 writes the object on one line, and ensure_ascii false keeps non-ASCII text
// as UTF-8 rather than as escapes.
std::string compact(const Json &object)
{
    // Texts from outside may hold broken UTF-8; they must not end the answer.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A field that is absent, or that holds a number, null, array or object, reads as an empty string
// rather than as an error.
std::string textOf(const nlohmann::json &request, const char *name)
{
    const auto found = request.find(name);
    return found != request.end() && found->is_string() ? found->get<std::string>()
                                                        : std::string();
}

// The parser has checked the UTF-8, so every byte that is no continuation starts a character.
std::size_t utf16Length(std::string_view utf8)
{
    std::size_t length = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Each lead byte counts one unit and a lead of 0xf0 or above counts two, for a surrogate
        // pair, so "é" (0xc3 0xa9) gives 1 and any four-byte character gives 2.
        if ((byte & 0xc0) != 0x80)
            length += byte >= 0xf0 ? 2 : 1;
    }
    return length;
}

std::string_view reasonName(DismissalReason reason)
{
    switch (reason) {
    case DismissalReason::UserCanceled:
        return "userCanceled";
    case DismissalReason::ApplicationHidden:
        return "applicationHidden";
    case DismissalReason::TimedOut:
        return "timedOut";
    }
    // Reached only for a value outside the three enumerators.
    return "applicationHidden";
}

} // namespace

ParsedToastRequest parseToastRequest(std::string_view message)
{
    // With allow_exceptions false, malformed text yields a discarded value instead of throwing.
    const nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return {std::nullopt, "request is no JSON object"};
    ToastRequest parsed;
    const std::string method = textOf(request, "method");
    if (method == "initialize") {
        parsed.method = ToastRequest::Method::Initialize;
        parsed.appUserModelId = textOf(request, "appUserModelId");
        parsed.displayName = textOf(request, "displayName");
        parsed.iconPath = textOf(request, "iconPath");
        parsed.activatorClassId = textOf(request, "activatorClassId");
    } else if (method == "show") {
        parsed.method = ToastRequest::Method::Show;
        parsed.xml = textOf(request, "xml");
        parsed.tag = textOf(request, "tag");
        parsed.group = textOf(request, "group");
        if (utf16Length(parsed.tag) > maxTagLength)
            return {std::nullopt, "tag longer than 64 characters"};
        if (utf16Length(parsed.group) > maxTagLength)
            return {std::nullopt, "group longer than 64 characters"};
    } else if (method == "clear") {
        parsed.method = ToastRequest::Method::Clear;
    } else {
        return {std::nullopt, "unknown method"};
    }
    return {std::move(parsed), std::string()};
}

std::string okReply()
{
    return compact(Json{{"ok", true}});
}

std::string failureReply(std::string_view error)
{
    return compact(Json{{"ok", false}, {"error", error}});
}

std::string activationEvent(std::string_view launch)
{
    return compact(Json{{"event", "activated"}, {"launch", launch}});
}

std::string dismissalEvent(std::string_view tag, std::string_view group, DismissalReason reason)
{
    return compact(Json{{"event", "dismissed"},
                        {"tag", tag},
                        {"group", group},
                        {"reason", reasonName(reason)}});
}

} // namespace quorrel::engine::toast
