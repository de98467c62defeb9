/*
 * Merges changes into another program's JSON settings file and disturbs it no more than needed.
 * mergeJsonSettingsFile creates the parent folder and reads and parses the file if there is one.
 * It hands the object to the caller's merge function and writes the result atomically only when it
 * changed. setJsonMembers is a merge step that reports whether it changed anything.
 */
#include "json_settings_file.h"

#include "core/logging/kx_logger.h"
#include "core/platform/file_system.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorrel::core {

namespace {

QString parentFolderOf(const QString &path)
{
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    // A separator at index 0, as in "/settings.json", or no separator at all gives an empty
    // folder, which the caller skips.
    return separator > 0 ? path.left(separator) : QString();
}

} // namespace

bool setJsonMembers(Json &object, const Json &members)
{
    bool changed = false;
    for (auto it = members.begin(); it != members.end(); ++it) {
        const auto existing = object.find(it.key());
        // Equality of the JSON values decides; when every member is already equal, changed stays
        // false and the object is untouched.
        if (existing != object.end() && *existing == it.value())
            continue;
        // ordered_json's operator[] keeps an existing key in place and appends a new one.
        object[it.key()] = it.value();
        changed = true;
    }
    return changed;
}

SettingsFileMerge mergeJsonSettingsFile(FileSystem &files, const QString &path,
                                        const std::function<Json(Json)> &merge,
                                        const QString &logTag)
{
    if (const QString folder = parentFolderOf(path); !folder.isEmpty())
        files.createFolders(folder);

    Json current = Json::object();
    // The folder was created before this check, so it exists even when the file is then left
    // alone.
    const bool existed = files.exists(path);
    if (existed) {
        try {
            current = parseJson(files.readFile(path));
        } catch (...) {
            // Broken, with comments, unreadable: whatever it is, the owner's settings stay.
            KxLogger::dropped(logTag + QStringLiteral(" settings left alone: ") + path);
            return SettingsFileMerge::LeftAlone;
        }
        if (!current.is_object()) {
            KxLogger::warning(logTag + QStringLiteral(" settings left alone, no JSON object: ") +
                              path);
            return SettingsFileMerge::LeftAlone;
        }
    }
    const Json merged = merge(current);
    // A file that did not exist is always written, even when merge returns the empty object it was
    // given.
    if (existed && merged == current)
        return SettingsFileMerge::Unchanged;
    files.writeFileAtomically(path, dumpJson(merged, 2) + '\n');
    return SettingsFileMerge::Written;
}

} // namespace quorrel::core
