/*
 * Keeps one route widget on screen at a time and swaps it. replaceRoute builds the new route from
 * the route table, raises it over the current one and fades it in, while the old one waits in
 * m_leaving. finishTransition ends the swap by dropping the opacity effect and deleting the
 * leaving route later. It runs when the animation finishes, at the next replacement, or at once
 * when there is nothing to fade. A route that is unknown or fails to build leaves the current
 * route as it was.
 */
#include "root_navigator.h"

#include "core/logging/kx_logger.h"
#include "core/ui/app_colors.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

namespace quorrel::app {

RootNavigator::RootNavigator(RouteTable routes, QWidget *parent)
    : core::Navigator(parent)
    , m_routes(std::move(routes))
{
    setObjectName(QStringLiteral("root-navigator"));
}

RootNavigator::~RootNavigator()
{
    // Routes may look for their navigator while they go; let them find none.
    if (m_fade)
        m_fade->stop();
    // QPointer members are null if a route was already deleted, so these deletes are harmless
    // then.
    delete m_leaving;
    delete m_current;
}

QStringList RootNavigator::routeNames() const
{
    QStringList names;
    // std::map iterates in key order, so names come out sorted, e.g. "/home" before "/settings".
    for (const auto &[name, builder] : m_routes)
        names.append(name);
    return names;
}

void RootNavigator::setTransition(int milliseconds, const QEasingCurve &curve)
{
    // Read at the next replaceRoute; zero or a negative value makes replacements instant.
    m_fadeMilliseconds = milliseconds;
    m_curve = curve;
}

QWidget *RootNavigator::build(const QString &name)
{
    const auto route = m_routes.find(name);
    if (route == m_routes.end()) {
        // Logged as an error (so it reaches the crash reports) rather than asserted: the
        // navigator promises to change nothing, in debug builds too.
        core::KxLogger::error(QStringLiteral("[Navigator] Unknown route ") + name);
        return nullptr;
    }
    try {
        // A builder that returns null has the same effect as an unknown route: the caller changes
        // nothing.
        return route->second();
    } catch (...) {
        core::KxLogger::error(QStringLiteral("[Navigator] Route ") + name +
                                  QStringLiteral(" could not be built"),
                              std::current_exception());
        return nullptr;
    }
}

void RootNavigator::showInitialRoute(const QString &name)
{
    // Clears any half-done fade before the old route is dropped.
    finishTransition();
    QWidget *widget = build(name);
    if (!widget)
        return;
    // No fade for the first route: any earlier route is deleted at once.
    delete m_current;
    enter(name, widget);
}

void RootNavigator::replaceRoute(const QString &name)
{
    // A replacement during a fade ends that fade first: its leaving route goes now.
    finishTransition();
    QWidget *widget = build(name);
    if (!widget)
        return;
    // The old route stays visible beneath the new one until the fade ends.
    m_leaving = m_current;
    enter(name, widget);
    // With no previous route, or a duration such as 0 ms, the old route goes at once. With the
    // default 300 ms it stays for 300 ms.
    if (!m_leaving || m_fadeMilliseconds <= 0) {
        finishTransition();
        return;
    }

    // The effect and the animation are parented to the new widget and to the navigator, so either
    // one's destruction takes them along.
    auto *opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(0.0);
    widget->setGraphicsEffect(opacity);
    auto *fade = new QPropertyAnimation(opacity, "opacity", this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(m_fadeMilliseconds);
    fade->setEasingCurve(m_curve);
    m_fade = fade;
    connect(fade, &QPropertyAnimation::finished, this, &RootNavigator::finishTransition);
    fade->start();
}

void RootNavigator::enter(const QString &name, QWidget *widget)
{
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    // Keeps the entering route above the leaving one, so the fade draws over it.
    widget->raise();
    m_current = widget;
    m_currentName = name;
    emit routeChanged(name);
}

void RootNavigator::finishTransition()
{
    if (m_fade) {
        // m_fade is cleared before anything else, so a nested call finds no fade to end.
        QPropertyAnimation *fade = m_fade;
        m_fade = nullptr;
        // Disconnected first so stopping cannot call back in here; deleteLater because this may
        // run inside the animation's own finished signal.
        fade->disconnect(this);
        fade->stop();
        fade->deleteLater();
    }
    // The effect only serves the fade; a route drawn through one is slower and blurs nothing.
    if (m_current && m_current->graphicsEffect())
        m_current->setGraphicsEffect(nullptr);
    if (m_leaving) {
        QWidget *leaving = m_leaving;
        m_leaving = nullptr;
        // Hidden at once but deleted later: the leaving route may be the one whose handler asked
        // for the replacement and is still on the stack.
        leaving->hide();
        leaving->deleteLater();
    }
}

void RootNavigator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the area behind the routes, which shows through while a route fades in.
    painter.fillRect(rect(), core::AppColors::of(this).background);
}

void RootNavigator::resizeEvent(QResizeEvent *event)
{
    core::Navigator::resizeEvent(event);
    // Both the current and the leaving route track the navigator's size during a fade.
    for (QWidget *route : {m_current.data(), m_leaving.data()}) {
        if (route)
            route->setGeometry(rect());
    }
}

} // namespace quorrel::app
