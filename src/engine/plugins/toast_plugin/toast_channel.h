// The requests, replies and events of the toast channel, the same on every system: no Qt, no
// Win32. The plug-ins differ only in what shows the toasts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorrel::engine::toast {

enum class DismissalReason { UserCanceled, ApplicationHidden, TimedOut };

// The longest tag or group a toast may carry, in UTF-16 units, as Windows counts them.
inline constexpr std::size_t maxTagLength = 64;

struct ToastRequest
{
    enum class Method { Initialize, Show, Clear };

    Method method = Method::Clear;
    // initialize; a field that is missing or no string is empty.
    std::string appUserModelId;
    std::string displayName;
    std::string iconPath;
    std::string activatorClassId;
    // show
    std::string xml;
    std::string tag;
    std::string group;
};

// A request, or the error its failure reply carries.
struct ParsedToastRequest
{
    std::optional<ToastRequest> request;
    std::string error;
};
ParsedToastRequest parseToastRequest(std::string_view message);

std::string okReply();
std::string failureReply(std::string_view error);
std::string activationEvent(std::string_view launch);
std::string dismissalEvent(std::string_view tag, std::string_view group, DismissalReason reason);

} // namespace quorrel::engine::toast
