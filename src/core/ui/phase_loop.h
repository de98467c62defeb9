#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class QVariantAnimation;

namespace quorrel::core {

// Starts an endless animation that runs its phase from 0 to 1 once per cycle and reports every
// step. The animation is a child of `owner`; deleting it stops the loop.
QVariantAnimation *startPhaseLoop(QObject *owner, int cycleMilliseconds,
                                  std::function<void(qreal)> onPhase);

} // namespace quorrel::core
