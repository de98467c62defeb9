#pragma once

#include "core/json.h"

#include <QString>

#include <functional>

namespace quorrel::core {

class FileSystem;

// Sets each member of `members` on the object: an existing key keeps its place, a new one goes
// last. A member already equal (same JSON kind and value) is left as it is. Whether anything
// changed.
bool setJsonMembers(Json &object, const Json &members);

enum class SettingsFileMerge {
    Unchanged, // the merge changed nothing, so nothing was written
    Written,
    LeftAlone, // the file could not be read or holds no JSON object; it keeps every byte
};

// Merges into the JSON object of a settings file another program owns. The folder is created
// when missing; no file counts as an empty object. The merged object is written back, two blanks
// indented and ending in one newline, only when it differs from what was read. LeftAlone is
// logged as a warning beginning with the tag ("[DockerDesktop]"); a failure to create the folder
// or write the file throws core::Error.
SettingsFileMerge mergeJsonSettingsFile(FileSystem &files, const QString &path,
                                        const std::function<Json(Json)> &merge,
                                        const QString &logTag);

} // namespace quorrel::core
