#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quorrel::core {

class Clock;
class PlatformToastCard;
class PlatformToastController;

// The in-app toasts over a window: a right-aligned column of cards, newest on top, 16 px from
// the host's top and right edges with 8 px between cards. It covers only the cards, so the rest
// of the window stays clickable, and it is hidden while there are no toasts. Each card belongs
// to its toast's id, so a card keeps its life while others come and go.
class PlatformToastLayer final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int edgeInset = 16;
    static constexpr int cardSpacing = 8;

    // Becomes a child of the host, above its other children, and follows its size.
    PlatformToastLayer(PlatformToastController &controller, Clock &clock, QWidget *host);
    ~PlatformToastLayer() override;

    // The cards on screen, top to bottom.
    QList<PlatformToastCard *> cards() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void place();

    QPointer<PlatformToastController> m_controller;
    Clock &m_clock;
    QPointer<QWidget> m_host;
    QVBoxLayout *m_column = nullptr;
    QHash<QString, QPointer<PlatformToastCard>> m_cards;
    QList<QPointer<PlatformToastCard>> m_order;
};

class PlatformNotifications;

// Puts the toast layer of the notifications over the host (the root view's overlay). Returns the
// layer, which the host owns; null, and no layer, without notifications (root views built by
// tests without services).
PlatformToastLayer *installPlatformToastLayer(PlatformNotifications *notifications, QWidget *host);

} // namespace quorrel::core
