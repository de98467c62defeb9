/*
 * Keeps one card per toast id in m_cards and the display order in m_order, rebuilding both each
 * time the controller emits changed. Cards whose toast is gone are detached and deleted later;
 * surviving cards are reused, so their life keeps running, and only new ids get new cards. The
 * layer sizes itself to its column and sits at the host's top-right corner, following resizes
 * through an event filter and raising itself when the host gains children.
 */
#include "platform_toast_layer.h"

#include "platform_toast_card.h"

#include "core/notifications/platform_notifications.h"
#include "core/notifications/platform_toast.h"

#include <QEvent>
#include <QVBoxLayout>

#include <QSet>

namespace quorrel::core {

PlatformToastLayer::PlatformToastLayer(PlatformToastController &controller, Clock &clock,
                                       QWidget *host)
    : QWidget(host)
    , m_controller(&controller)
    , m_clock(clock)
    , m_host(host)
{
    setObjectName(QStringLiteral("platform-toast-layer"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(cardSpacing);
    // A fixed-size constraint makes the layer take its layout's size hint, so it covers only the
    // cards.
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    if (host)
        host->installEventFilter(this);
    connect(&controller, &PlatformToastController::changed, this, &PlatformToastLayer::rebuild);
    // Picks up toasts that exist before the layer does.
    rebuild();
}

PlatformToastLayer::~PlatformToastLayer() = default;

QList<PlatformToastCard *> PlatformToastLayer::cards() const
{
    QList<PlatformToastCard *> cards;
    for (const QPointer<PlatformToastCard> &card : m_order) {
        if (card)
            cards << card.data();
    }
    return cards;
}

void PlatformToastLayer::rebuild()
{
    const QList<PlatformToastPtr> toasts =
        m_controller ? m_controller->toasts() : QList<PlatformToastPtr>();
    QSet<QString> shown;
    for (const PlatformToastPtr &toast : toasts)
        shown.insert(toast->id());

    // A card may be in the middle of its own click when its toast goes, so it leaves later.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        if (PlatformToastCard *card = it.value()) {
            m_column->removeWidget(card);
            card->hide();
            card->deleteLater();
        }
        // The entry is erased even when its card was already destroyed.
        it = m_cards.erase(it);
    }

    m_order.clear();
    for (const PlatformToastPtr &toast : toasts) {
        // operator[] inserts a null pointer for an unseen id, so the new card is created in place.
        QPointer<PlatformToastCard> &card = m_cards[toast->id()];
        if (!card)
            card = new PlatformToastCard(toast, *m_controller, m_clock, this);
        // Removing and re-adding moves reused cards into the controller's current order.
        m_column->removeWidget(card);
        m_column->addWidget(card, 0, Qt::AlignRight);
        m_order << card;
    }

    if (m_order.isEmpty()) {
        hide();
        return;
    }
    for (const QPointer<PlatformToastCard> &card : m_order)
        card->show();
    place();
    show();
    raise();
}

void PlatformToastLayer::place()
{
    if (!m_host)
        return;
    // Activating first makes sizeHint() reflect cards added or removed just now. Example: a 1000
    // px host and a 300 px layer give x = 1000 − 16 − 300 = 684.
    m_column->activate();
    const QSize size = sizeHint();
    resize(size);
    move(m_host->width() - edgeInset - size.width(), edgeInset);
}

bool PlatformToastLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            place();
        else if (event->type() == QEvent::ChildAdded && isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

PlatformToastLayer *installPlatformToastLayer(PlatformNotifications *notifications, QWidget *host)
{
    if (!host || !notifications)
        return nullptr;
    return new PlatformToastLayer(notifications->controller(), notifications->clock(), host);
}

} // namespace quorrel::core
