#pragma once

#include <QString>
#include <QWidget>

namespace quorrel::core {

// The route stack of a window, seen from the screens it shows. A screen asks of(this) for the
// navigator it lives in; code whose screen has gone asks rootNavigatorKey() instead.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The name of the route on top ("" before the first one).
    virtual QString currentRouteName() const = 0;
    // The widget of the route on top, or null.
    virtual QWidget *currentRouteWidget() const = 0;
    // Puts the named route in place of the current one. An unknown name is a programming
    // error: logged, nothing changes.
    virtual void replaceRoute(const QString &name) = 0;

    // True when the widget is, or lies inside, the route on top.
    bool isCurrentRoute(const QWidget *widget) const;

    // The nearest navigator above the widget, or null.
    static Navigator *of(const QWidget *widget);

signals:
    void routeChanged(const QString &name);
};

} // namespace quorrel::core
