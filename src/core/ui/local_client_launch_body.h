#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace quorrel::core {

class PlatformBrandLockup;
class ProgressSpinner;

// The launch view of the start-up screen and of the main window while it prepares: the page
// background with a narrow centred column of the brand lockup (72 px, no caption), a spinner and
// the status line. A status text that is blank after trimming shows no line.
class LocalClientLaunchBody final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int lockupHeight = 72;

    explicit LocalClientLaunchBody(const QString &statusText = {}, QWidget *parent = nullptr);
    ~LocalClientLaunchBody() override;

    void setStatusText(const QString &text);
    // The line as shown (trimmed); empty when no line shows.
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void styleStatus();

    PlatformBrandLockup *m_lockup;
    ProgressSpinner *m_spinner;
    QWidget *m_statusBox;
    QLabel *m_status;
};

} // namespace quorrel::core
