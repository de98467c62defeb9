#include "app_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace quorrel::core {

namespace {

// Strokes on a 24-unit grid; "currentColor" is replaced by the requested colour.
const char *iconSource(AppIcon icon)
{
    switch (icon) {
    case AppIcon::close:
        return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case AppIcon::download:
        return R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19h14"/>)";
    case AppIcon::install:
        return R"(<path d="M12 3v10M8 9l4 4 4-4"/><path d="M8 6H5a1 1 0 0 0-1 1v12a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1V7a1 1 0 0 0-1-1h-3"/>)";
    case AppIcon::search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case AppIcon::business:
        return R"(<path d="M3 21h18M5 21V5a1 1 0 0 1 1-1h7a1 1 0 0 1 1 1v16M14 9h4a1 1 0 0 1 1 1v11"/><path d="M8 8h2M8 12h2M8 16h2M16.5 13h.01M16.5 17h.01"/>)";
    case AppIcon::check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case AppIcon::folders:
        return R"(<path d="M7 8V6a1 1 0 0 1 1-1h4l2 2h6a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-2"/><path d="M3 10a1 1 0 0 1 1-1h4l2 2h6a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/>)";
    case AppIcon::terminal:
        return R"(<rect x="3" y="4.5" width="18" height="15" rx="2"/><path d="M7 10l3 2.5L7 15M12.5 15.5H17"/>)";
    case AppIcon::build:
        return R"(<path d="M14.5 6.5a4 4 0 0 0 5 5l-8.5 8.5a2.1 2.1 0 0 1-3-3l8.5-8.5a4 4 0 0 0-2-2zM14.5 6.5a4 4 0 0 1 5-3l-2.5 2.5.5 2 2 .5 2.5-2.5a4 4 0 0 1-3 5"/>)";
    case AppIcon::gear:
        return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/><circle cx="12" cy="12" r="6.5"/>)";
    case AppIcon::openExternal:
        return R"(<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>)";
    case AppIcon::help:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01"/>)";
    case AppIcon::refresh:
        return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4h-4"/>)";
    case AppIcon::logOut:
        return R"(<path d="M10 4H6a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h4M15 8l4 4-4 4M19 12H9.5"/>)";
    case AppIcon::add:
        return R"(<path d="M12 5v14M5 12h14"/>)";
    case AppIcon::addOrganization:
        return R"(<path d="M3 21h11M5 21V5a1 1 0 0 1 1-1h7a1 1 0 0 1 1 1v16"/><path d="M8 8h2M8 12h2M8 16h2M19 12v7M15.5 15.5h7"/>)";
    case AppIcon::chevron:
        return R"(<path d="M7 10l5 5 5-5"/>)";
    case AppIcon::info:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5M12 7.5h.01"/>)";
    case AppIcon::folder:
        return R"(<path d="M3 7a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/>)";
    case AppIcon::trash:
        return R"(<path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 12a1 1 0 0 0 1 1h7a1 1 0 0 0 1-1l1-12M10 11v5.5M14 11v5.5"/>)";
    case AppIcon::warning:
        return R"(<path d="M10.3 4.7L2.9 17.5a2 2 0 0 0 1.7 3h14.8a2 2 0 0 0 1.7-3L13.7 4.7a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4.5M12 17h.01"/>)";
    }
    return "";
}

} // namespace

QPixmap appIconPixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    const QByteArray svg =
        QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                   R"(stroke="currentColor" stroke-width="1.8" stroke-linecap="round" )"
                   R"(stroke-linejoin="round">)") +
        iconSource(icon) + "</svg>";
    QByteArray coloured = svg;
    coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon appIcon(AppIcon icon, const QColor &color, int size)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(appIconPixmap(icon, color, size, ratio));
    return result;
}

} // namespace quorrel::core
