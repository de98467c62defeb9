#include "gitlab_access.h"

#include "core/json.h"

#include <nlohmann/json.hpp>

namespace quorrel::workspace {

NativeAppGitTokenResult NativeAppGitTokenResult::fromJson(const core::Json &object)
{
    // Read for its kind only: a wrong kind is a broken answer.
    (void)core::optionalBool(object, "patExists");
    return NativeAppGitTokenResult{
        .patName = core::optionalString(object, "patName").value_or(QString()),
        .action = core::optionalString(object, "action").value_or(QStringLiteral("unchanged")),
        .token = core::optionalString(object, "token"),
    };
}

} // namespace quorrel::workspace
