#pragma once

#include <QString>

#include <optional>

namespace quorrel::core::WorkspaceBackendUrl {

// The built-in backend base address (a build setting), normalised. Empty when it was not
// configured.
QString normalizeBackendBaseUrl();

// The backend base address to use. Outside workspace mode the built-in address; in workspace
// mode the context's address unless it is empty or points at the platform's former web domain.
// Both are normalised: "localhost" becomes "127.0.0.1" and the former API host its successor.
QString resolve(const QString &builtInUrl, const std::optional<QString> &contextUrl,
                bool isWorkspace);

} // namespace quorrel::core::WorkspaceBackendUrl
