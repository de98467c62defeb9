#pragma once

#include "core/platform/directory_picker.h"

#include <QPointer>
#include <QWidget>

namespace quorrel::app {

// The desktop's folder picker: a Qt folder dialog, opened window-modal over the application's
// window and awaited without a nested event loop.
class DialogDirectoryPicker final : public core::DirectoryPicker
{
public:
    // The dialog sits over the parent's window; without a parent it is a window of its own.
    explicit DialogDirectoryPicker(QWidget *parent = nullptr);

    QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath, QString prompt) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace quorrel::app
