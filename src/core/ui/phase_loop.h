#pragma once

#include <QObject>

#include <functional>

class QVariantAnimation;
class QWidget;

namespace quorrel::core {

// Starts an endless animation that runs its phase from 0 to 1 once per cycle and reports every
// step. The animation is a child of `owner`; deleting it stops the loop.
QVariantAnimation *startPhaseLoop(QObject *owner, int cycleMilliseconds,
                                  std::function<void(qreal)> onPhase);

// A phase loop that runs only while its widget is shown (and wanted): hidden, the widget keeps
// no animation. A child of the widget, which it watches for showing and hiding.
class ShownPhaseLoop final : public QObject
{
public:
    ShownPhaseLoop(QWidget *widget, int cycleMilliseconds, std::function<void(qreal)> onPhase);

    // Whether the widget wants the loop at all (an indeterminate bar does, a filled one not).
    void setWanted(bool wanted);
    // Running from 0 to 1 while shown and wanted; null otherwise.
    QVariantAnimation *animation() const { return m_animation; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(bool shown);

    QWidget *m_widget;
    int m_cycleMilliseconds;
    std::function<void(qreal)> m_onPhase;
    bool m_wanted = true;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace quorrel::core
