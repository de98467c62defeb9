#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>

class QLabel;
class QTimer;

namespace quorrel::core {

// Shows short messages as floating bars at the bottom of the widget it covers, one at a time:
// a message shown while another is up waits for it to end. The bar follows the snack-bar row of
// the theme (colours, 12 px corners, a hairline border, a soft shadow) and keeps
// snackBarInsetPadding() from the edges. Outside the bar, clicks reach the widgets below.
//
//     if (SnackBarHost *host = rootScaffoldMessengerKey().current())
//         host->showSnackBar(text, std::chrono::seconds(10));
class SnackBarHost final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};
    // Bars never grow wider than this; narrower hosts get the full width minus the insets.
    static constexpr int maximumBarWidth = 560;

    // Covers the parent and follows its size.
    explicit SnackBarHost(QWidget *parent);
    ~SnackBarHost() override;

    void showSnackBar(const QString &text, std::chrono::milliseconds duration = defaultDuration);
    // Ends the bar that is up now; the next waiting one follows.
    void hideCurrentSnackBar();
    // Removes the bar that is up and every waiting one.
    void clearSnackBars();

    // The text of the bar that is up, or "" when none is.
    QString currentText() const;
    int queuedCount() const { return int(m_queue.size()); }
    // The bar's area in the host, empty when none is up.
    QRect barGeometry() const;

signals:
    void snackBarShown(const QString &text);
    void snackBarHidden(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Bar;
    struct Pending
    {
        QString text;
        std::chrono::milliseconds duration;
    };

    void showNext();
    void layoutBar();

    std::deque<Pending> m_queue;
    Bar *m_bar = nullptr;
    QTimer *m_timer;
};

} // namespace quorrel::core
