#pragma once

#include "core/ui/app_icons.h"

#include <QPixmap>

#include <optional>

class QColor;

namespace quorrel::main_window {

// The line icons only the remote-development section uses, drawn like the shared ones.
enum class RemoteIcon {
    otherDevices, // a monitor beside a phone
    laptop,
    localNetwork, // three joined boxes
    cloud,
    stop,  // a square
    power, // a broken ring with a bar
};

QPixmap remoteIconPixmap(RemoteIcon icon, const QColor &color, int size,
                         qreal devicePixelRatio = 1.0);

// Either a shared icon or one of the section's own.
struct RemoteButtonIcon
{
    std::optional<core::AppIcon> shared;
    std::optional<RemoteIcon> own;

    QPixmap pixmap(const QColor &color, int size, qreal devicePixelRatio) const;
};

} // namespace quorrel::main_window
