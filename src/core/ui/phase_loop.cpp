/*
 * startPhaseLoop() builds a repeating 0-to-1 QVariantAnimation owned by a given object and
 * forwards each value to a callback; ShownPhaseLoop holds at most one such animation, creating or
 * deleting it as the watched widget is shown or hidden and as setWanted() changes.
 */
#include "phase_loop.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace quorrel::core {

QVariantAnimation *startPhaseLoop(QObject *owner, int cycleMilliseconds,
                                  std::function<void(qreal)> onPhase)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(cycleMilliseconds);
    // -1 loops until the animation is stopped or deleted.
    animation->setLoopCount(-1);
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, owner,
        [onPhase = std::move(onPhase)](const QVariant &value) { onPhase(value.toReal()); });
    animation->start();
    return animation;
}

ShownPhaseLoop::ShownPhaseLoop(QWidget *widget, int cycleMilliseconds,
                               std::function<void(qreal)> onPhase)
    : QObject(widget)
    , m_widget(widget)
    , m_cycleMilliseconds(cycleMilliseconds)
    , m_onPhase(std::move(onPhase))
{
    widget->installEventFilter(this);
    follow(widget->isVisible());
}

void ShownPhaseLoop::setWanted(bool wanted)
{
    m_wanted = wanted;
    follow(m_widget->isVisible());
}

bool ShownPhaseLoop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        follow(event->type() == QEvent::Show);
    // Never consumes the event, so the widget still receives its own show and hide events.
    return false;
}

void ShownPhaseLoop::follow(bool shown)
{
    const bool run = m_wanted && shown;
    // Nothing to do when the running state already matches, so repeated Show events do not restart
    // the phase from 0.
    if (run == (m_animation != nullptr))
        return;
    if (run) {
        m_animation = startPhaseLoop(this, m_cycleMilliseconds, m_onPhase);
    } else {
        delete m_animation;
        m_animation = nullptr;
    }
}

} // namespace quorrel::core
