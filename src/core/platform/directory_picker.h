#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {

// Lets the user choose a folder in a dialog of the platform. Waits until the dialog is closed
// without blocking the event loop.
class DirectoryPicker
{
public:
    virtual ~DirectoryPicker() = default;
    // The chosen folder; none when the user cancelled or the dialog failed. The dialog starts at
    // the initial path when it is not empty and shows the prompt. Never throws.
    virtual QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath,
                                                              QString prompt) = 0;
};

} // namespace quorrel::core
