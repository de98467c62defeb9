#include "phase_loop.h"

#include <QVariantAnimation>

namespace quorrel::core {

QVariantAnimation *startPhaseLoop(QObject *owner, int cycleMilliseconds,
                                  std::function<void(qreal)> onPhase)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(cycleMilliseconds);
    animation->setLoopCount(-1);
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, owner,
        [onPhase = std::move(onPhase)](const QVariant &value) { onPhase(value.toReal()); });
    animation->start();
    return animation;
}

} // namespace quorrel::core
