#pragma once

#include "theme_change.h"

#include <QAnyStringView>
#include <QFrame>
#include <QPointer>

class QEvent;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorrel::core {

class AppColorPalette;
class ModalOverlay;

// The card a modal dialog shows inside its overlay: the theme's dialog surface (background,
// border, 8 px corners) with a bold title and a close button in its header. Subclasses add their
// content to cardLayout(), colour it in applyContentColors() and call applyColors() once their
// widgets exist.
class ModalCard : public QFrame
{
public:
    ModalCard(const QString &objectName, const QString &title, ModalOverlay *overlay);

protected:
    QVBoxLayout *cardLayout() const { return m_layout; }
    QHBoxLayout *headerLayout() const { return m_header; }
    QLabel *titleLabel() const { return m_title; }
    QToolButton *closeButton() const { return m_closeButton; }
    ModalOverlay *overlay() const { return m_overlay; }

    // Ends the dialog; the close button calls it.
    virtual void closeRequested() { dismissOverlay(); }
    void dismissOverlay();
    // A right-aligned filled Close button below the content that ends the dialog.
    QPushButton *addCloseRow(const QString &objectName);
    // A right-aligned answer row below the content: a text Cancel button beside a filled confirm
    // button, both named by their text for assistive tools. The caller connects them.
    struct AnswerRow
    {
        QPushButton *cancel;
        QPushButton *confirm;
    };
    AnswerRow addAnswerRow(QAnyStringView cancelObjectName, const QString &confirmText,
                           QAnyStringView confirmObjectName);

    // Colours the header and, through applyContentColors(), the subclass's widgets.
    void applyColors();
    virtual void applyContentColors(const AppColorPalette &colors) = 0;

    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<ModalOverlay> m_overlay;
    QVBoxLayout *m_layout = nullptr;
    QHBoxLayout *m_header = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_closeButton = nullptr;
    bool m_applyingColors = false;
};

} // namespace quorrel::core
