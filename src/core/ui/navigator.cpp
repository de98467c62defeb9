/*
 * Resolves widgets against the route stack: of() climbs to the first Navigator above a widget, and
 * isCurrentRoute() matches the top route's widget or any descendant of it.
 */
#include "navigator.h"

namespace quorrel::core {

bool Navigator::isCurrentRoute(const QWidget *widget) const
{
    const QWidget *route = currentRouteWidget();
    if (!route || !widget)
        return false;
    return route == widget || route->isAncestorOf(widget);
}

Navigator *Navigator::of(const QWidget *widget)
{
    // Starts at the parent, so a Navigator passed in finds the one enclosing it, not itself.
    for (QWidget *candidate = widget ? widget->parentWidget() : nullptr; candidate;
         candidate = candidate->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(candidate))
            return navigator;
    }
    return nullptr;
}

} // namespace quorrel::core
