/*
 * Keeps the markup for each of the section's own line icons and renders it with the shared
 * stroke-icon painter, so these icons match the shared ones. A RemoteButtonIcon is resolved to a
 * pixmap from whichever of its two optional sources is set. Callers give colour, size and device
 * pixel ratio at draw time, so one icon value serves every theme and screen.
 */
#include "main_window/remote_development/remote_icons.h"

#include <QColor>

namespace quorrel::main_window {

namespace {

// Strokes on a 24-unit grid, as the shared icons are drawn.
const char *iconSource(RemoteIcon icon)
{
    switch (icon) {
    case RemoteIcon::otherDevices:
        return R"(<rect x="2.5" y="4.5" width="13" height="10" rx="1.5"/><path d="M6 19h6M9 14.5V19"/><rect x="17" y="8" width="5" height="11" rx="1.2"/><path d="M19.5 16.5h.01"/>)";
    case RemoteIcon::laptop:
        return R"(<rect x="5" y="5" width="14" height="10" rx="1.5"/><path d="M2.5 18.5h19"/>)";
    case RemoteIcon::localNetwork:
        return R"(<rect x="9" y="3" width="6" height="5" rx="1"/><rect x="3" y="16" width="6" height="5" rx="1"/><rect x="15" y="16" width="6" height="5" rx="1"/><path d="M12 8v4M6 16v-4h12v4"/>)";
    case RemoteIcon::cloud:
        return R"(<path d="M7 18.5h10.5a4 4 0 0 0 .5-8 6 6 0 0 0-11.5 1.5A3.3 3.3 0 0 0 7 18.5z"/>)";
    case RemoteIcon::stop:
        return R"(<rect x="6.5" y="6.5" width="11" height="11" rx="1.5"/>)";
    case RemoteIcon::power:
        return R"(<path d="M12 3.5v8"/><path d="M7 6.5a7.5 7.5 0 1 0 10 0"/>)";
    }
    // Every case above returns, so this is reached only for a value outside the listed
    // enumerators.
    return "";
}

} // namespace

QPixmap remoteIconPixmap(RemoteIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    return core::strokeIconPixmap(iconSource(icon), color, size, devicePixelRatio);
}

QPixmap RemoteButtonIcon::pixmap(const QColor &color, int size, qreal devicePixelRatio) const
{
    // The section's own icon takes precedence when both are set; with neither set, a null pixmap
    // is returned.
    if (own)
        return remoteIconPixmap(*own, color, size, devicePixelRatio);
    if (shared)
        return core::appIconPixmap(*shared, color, size, devicePixelRatio);
    return {};
}

} // namespace quorrel::main_window
