#pragma once

#include "core/ui/navigator.h"

#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>

#include <functional>
#include <map>

namespace quorrel::app {

// Makes the widget of one route; the navigator takes ownership.
using RouteBuilder = std::function<QWidget *()>;
using RouteTable = std::map<QString, RouteBuilder>;

// The root route stack: one route on screen at a time, on the page background. Replacing a route
// fades the new one in over the old one, which is destroyed when the fade ends (or when the next
// replacement cuts the fade short).
class RootNavigator final : public core::Navigator
{
    Q_OBJECT
public:
    static constexpr int defaultFadeMilliseconds = 300;

    explicit RootNavigator(RouteTable routes, QWidget *parent = nullptr);
    ~RootNavigator() override;

    QString currentRouteName() const override { return m_currentName; }
    QWidget *currentRouteWidget() const override { return m_current; }
    void replaceRoute(const QString &name) override;
    // The first route: shown at once, without a fade.
    void showInitialRoute(const QString &name);

    void setTransition(int milliseconds, const QEasingCurve &curve);
    bool isTransitionRunning() const { return m_fade != nullptr; }
    // The route that is fading out, or null.
    QWidget *leavingRouteWidget() const { return m_leaving; }
    QStringList routeNames() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *build(const QString &name);
    void finishTransition();
    void enter(const QString &name, QWidget *widget);

    RouteTable m_routes;
    QString m_currentName;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    QPointer<QPropertyAnimation> m_fade;
    int m_fadeMilliseconds = defaultFadeMilliseconds;
    QEasingCurve m_curve{QEasingCurve::OutCubic};
};

} // namespace quorrel::app
