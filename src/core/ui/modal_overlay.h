#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

namespace quorrel::core {

// A modal layer over a window: it dims the window, holds one content widget in its middle and
// keeps clicks and keys away from what lies below. A click on the dimmed area or Escape
// dismisses it, as does the content when it is done; a layer that must be answered ignores both
// and ends only through its content. It deletes itself once dismissed.
//
//     auto *overlay = new ModalOverlay(context, 480);
//     overlay->setContent(new Card(overlay));
//     overlay->open();
//     co_await overlay->closed();
class ModalOverlay final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int horizontalInset = 40;
    static constexpr int verticalInset = 24;

    enum class Dismissal {
        byOutsideClickOrEscape,
        byContentOnly,
    };

    // Covers the window of the context (the context itself when it is a window).
    ModalOverlay(QWidget *context, int maximumContentWidth,
                 Dismissal dismissal = Dismissal::byOutsideClickOrEscape);
    ~ModalOverlay() override;

    // Takes the content; it becomes a child of the overlay.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    Dismissal dismissal() const { return m_dismissal; }

    // Shows the layer above everything else in the window and focuses the content.
    void open();
    // Ends the layer: finished() once, then the layer goes away.
    void dismiss();
    bool isDismissed() const { return m_dismissed; }

    // Completes once the layer was dismissed or destroyed, from the event loop. `overlay` may
    // be null.
    static QCoro::Task<> closed(QPointer<ModalOverlay> overlay);

signals:
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeContent();
    // Whether the widget lies in a layer opened after this one, which then holds the focus.
    bool inLaterLayer(const QWidget *widget) const;

    int m_maximumContentWidth;
    Dismissal m_dismissal;
    QPointer<QWidget> m_content;
    bool m_dismissed = false;
    // When open() ran, in the order of all layers; 0 before.
    quint64 m_openOrder = 0;
};

} // namespace quorrel::core
