#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quorrel::core {

class ShownPhaseLoop;

// A placeholder block: a box of the given size filled with the colour, corners rounded by 6.
class ShimmerBox final : public QWidget
{
    Q_OBJECT
public:
    ShimmerBox(const QColor &color, int width, int height, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// Paints its child with a bright band sweeping from left to right once every 1.5 s: the child
// is drawn through a horizontal gradient (surfaceMuted, border, surfaceMuted of
// AppColors::current at 0.25, 0.5, 0.75) blended source-atop, so the band shows only where the
// child paints. The animation exists only while the scope is shown; hiding it releases it.
class ShimmerScope final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cycleMilliseconds = 1500;

    explicit ShimmerScope(QWidget *child, QWidget *parent = nullptr);
    ~ShimmerScope() override;

    QWidget *child() const { return m_child; }
    // Running from 0 to 1 while shown; null while hidden.
    QVariantAnimation *animation() const;

private:
    class Effect;

    QWidget *m_child;
    Effect *m_effect;
    ShownPhaseLoop *m_loop;
};

// The loading placeholder of one action row of the settings screen: an icon box, a title and a
// shorter subtitle bar, and a trailing icon box, shimmering.
class SettingsActionRowLoadingSkeleton final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsActionRowLoadingSkeleton(QWidget *parent = nullptr);

    ShimmerScope *scope() const { return m_scope; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void recolour();

    ShimmerScope *m_scope;
};

} // namespace quorrel::core
