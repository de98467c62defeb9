#pragma once

#include "app_icons.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace quorrel::core {

class IconTextButton;

// A row that centres the column and lets it grow up to its maximum width.
QHBoxLayout *centeredRow(QWidget *column);

// A title (20 px, heavy) above a body text, left-aligned.
class EmptyState final : public QWidget
{
    Q_OBJECT
public:
    EmptyState(const QString &title, const QString &body, QWidget *parent = nullptr);
    ~EmptyState() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_title;
    QLabel *m_body;
};

// What a centred empty state shows. The reload button appears when it has a label and an
// action, the action button likewise.
struct CenteredEmptyStateContent
{
    AppIcon icon = AppIcon::folders;
    QString title;
    QString body;
    QString actionLabel;
    std::function<void()> action;
    QString reloadLabel;
    std::function<void()> reload;
    bool reloading = false;
};

// A narrow centred column (at most 420 px): a round badge with the icon, the title, the body and
// a wrapping row of the reload (outlined) and the action (filled) buttons.
class CenteredEmptyState final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumWidth = 420;

    explicit CenteredEmptyState(CenteredEmptyStateContent content, QWidget *parent = nullptr);
    ~CenteredEmptyState() override;

    // While reloading, the reload button shows a spinner and takes no clicks.
    void setReloading(bool reloading);

protected:
    void changeEvent(QEvent *event) override;

private:
    class Badge;
    void applyColors();

    CenteredEmptyStateContent m_content;
    Badge *m_badge;
    QLabel *m_title;
    QLabel *m_body;
    IconTextButton *m_reloadButton = nullptr;
    IconTextButton *m_actionButton = nullptr;
};

// Holds one child stretched across the whole width, without a frame of its own.
class PanelSurface final : public QWidget
{
    Q_OBJECT
public:
    explicit PanelSurface(QWidget *child, QWidget *parent = nullptr);
    ~PanelSurface() override;

    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};

} // namespace quorrel::core
