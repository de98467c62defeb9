#pragma once

#include "developer_tool_status.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorrel::workspace {

struct WorkspaceProject;

// Whether a backend slug may become a folder below the workspace root: a plain file name
// (core::isPlainFileName) that no program reads as an option (no leading "-") and that cmd.exe
// cannot expand (no "%").
bool isUsableFolderSlug(const QString &slug);

// The path below the root with forward slashes; the path's last segment when it does not lie
// below the root (compared case-sensitively, both read with forward slashes).
QString repositoryRelativePath(const QString &root, const QString &path);

// Latest opening first (an opened project before one never opened), then latest creation, then
// the name in lower case.
void sortWorkspaceProjects(QList<WorkspaceProject> &projects);

// "2026-03-04T10:11:12.345": local time without a zone, three fraction digits (six when the
// time carries microseconds, which QDateTime never does).
QString formatLastOpenedTime(const QDateTime &localTime);
// Reads what formatLastOpenedTime and earlier versions (six fraction digits) wrote; none for
// anything else.
std::optional<QDateTime> parseLastOpenedTime(const QString &text);

// The tools with the status at every place of its executable key, or appended when the key is
// not there; hidden tools left out.
QList<DeveloperToolStatus> toolsWithPatchedStatus(const QList<DeveloperToolStatus> &tools,
                                                  const DeveloperToolStatus &status);

} // namespace quorrel::workspace
