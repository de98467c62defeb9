#pragma once

#include "core/notifications/platform_toast.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QAbstractButton;

namespace quorrel::core {

class ClampedText;
class Clock;
class ClockTimer;

// One in-app toast: the message, the title and a life bar on a card in the theme's inverted
// colours, with a close button. The card lives for the toast's duration from the moment it is
// first shown; the life stands still while the mouse is over the card. A click opens the toast,
// the close button closes it, the end of its life closes it after the next frame. Each of these
// goes through the controller, which removes the card's toast.
class PlatformToastCard final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 220;
    static constexpr int maximumWidth = 320;

    PlatformToastCard(PlatformToastPtr toast, PlatformToastController &controller, Clock &clock,
                      QWidget *parent = nullptr);
    ~PlatformToastCard() override;

    const QString &toastId() const { return m_toast->id(); }
    // The life left, from the full duration down to zero.
    std::chrono::milliseconds remainingLife() const;
    // remainingLife() as a share of the duration, what the life bar shows.
    double lifeFraction() const;
    bool isLifeRunning() const { return m_runningSince.has_value(); }

    QColor cardColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void pauseLife();
    void resumeLife();
    void lifeEnded();
    std::chrono::milliseconds elapsedLife() const;
    void applyColors();
    QRect lifeBarRect() const;

    PlatformToastPtr m_toast;
    QPointer<PlatformToastController> m_controller;
    Clock &m_clock;
    ClampedText *m_message = nullptr;
    ClampedText *m_title = nullptr;
    QAbstractButton *m_close = nullptr;
    bool m_lifeStarted = false;
    bool m_lifeOver = false;
    bool m_hovered = false;
    bool m_pressed = false;
    std::chrono::milliseconds m_elapsedBefore{0};
    std::optional<QDateTime> m_runningSince;
    std::unique_ptr<ClockTimer> m_endTimer;
    std::unique_ptr<ClockTimer> m_frameTimer;
};

} // namespace quorrel::core
