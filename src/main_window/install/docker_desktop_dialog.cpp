/*
 * Shows the Docker Desktop waiting request in two forms: a modal card on a ModalOverlay that the
 * caller awaits until it closes, and a banner placed inside another dialog. Both carry the same
 * body text, a progress bar and an open button built by shared helpers; the button calls the given
 * callback when one is set and leaves the dialog open. closeDockerDesktopWaitingDialog dismisses
 * Docker cards from the top of the window's overlays down and stops at the first other dialog. The
 * card follows the theme through ModalCard's applyContentColors, the banner through its own
 * changeEvent.
 */
#include "main_window/install/docker_desktop_dialog.h"

#include "main_window/install/install_dialog_ids.h"
#include "main_window/install/install_progress_widgets.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/app_colors.h"
#include "core/ui/clamped_text.h"
#include "core/ui/icon_text_button.h"
#include "core/ui/modal_card.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/theme_change.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace ids = install_ids;

namespace {

constexpr int kDialogWidth = 480;

core::IconTextButton *makeOpenButton(const std::function<void()> &openDockerDesktop,
                                     QWidget *parent)
{
    auto *button = new core::IconTextButton(
        core::AppIcon::openExternal,
        core::AppLocalizations::current().local_docker_desktop_confirm_open(),
        core::IconTextButton::Variant::filled, parent);
    button->setObjectName(ids::dockerOpen);
    // The lambda copies the callback, so the button keeps it after the caller's copy is gone, and
    // the connection ends with the button. An empty callback makes the click do nothing.
    QObject::connect(button, &QPushButton::clicked, button, [openDockerDesktop] {
        if (openDockerDesktop)
            openDockerDesktop();
    });
    return button;
}

QLabel *makeBody(QWidget *parent, int pixelSize)
{
    auto *body =
        new QLabel(core::AppLocalizations::current().local_docker_desktop_confirm_body(), parent);
    body->setObjectName(u"body"_s);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    // A size of zero or less keeps the inherited font; the card passes 0.
    if (pixelSize > 0) {
        QFont font = body->font();
        font.setPixelSize(pixelSize);
        body->setFont(font);
    }
    return body;
}

class DockerDesktopConfirmCard final : public core::ModalCard
{
public:
    DockerDesktopConfirmCard(const std::function<void()> &openDockerDesktop,
                             core::ModalOverlay *overlay)
        : core::ModalCard(ids::dockerDialog,
                          core::AppLocalizations::current().local_docker_desktop_confirm_title(),
                          overlay)
    {
        m_body = makeBody(this, 0);
        cardLayout()->addWidget(m_body);
        auto *bar = new LinearProgressBar(4, this);
        bar->setObjectName(u"progress"_s);
        cardLayout()->addWidget(bar);
        // With stretch 0 and left alignment, the button keeps its own width instead of filling the
        // row.
        cardLayout()->addWidget(makeOpenButton(openDockerDesktop, this), 0, Qt::AlignLeft);
        applyColors();
    }

protected:
    void applyContentColors(const core::AppColorPalette &colors) override
    {
        setLabelColor(m_body, colors.textSecondary);
    }

private:
    QLabel *m_body;
};

class DockerDesktopWaitingBanner final : public QWidget
{
public:
    DockerDesktopWaitingBanner(const std::function<void()> &openDockerDesktop, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(ids::dockerBanner);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 14);
        column->setSpacing(8);
        m_title = new QLabel(core::AppLocalizations::current().local_docker_desktop_confirm_title(),
                             this);
        m_title->setObjectName(u"title"_s);
        QFont titleFont = m_title->font();
        titleFont.setPixelSize(14);
        titleFont.setWeight(QFont::Bold);
        m_title->setFont(titleFont);
        column->addWidget(m_title);
        // Paints its own lines, so its height follows the banner's width inside a scrolling
        // column, where a wrapped label is given the height of another width.
        m_body = new core::ClampedText(8, this);
        m_body->setObjectName(u"body"_s);
        m_body->setText(core::AppLocalizations::current().local_docker_desktop_confirm_body());
        QFont bodyFont = m_body->font();
        bodyFont.setPixelSize(12);
        m_body->setFont(bodyFont);
        column->addWidget(m_body);
        auto *bar = new LinearProgressBar(4, this);
        bar->setObjectName(u"progress"_s);
        column->addWidget(bar);
        column->addWidget(makeOpenButton(openDockerDesktop, this), 0, Qt::AlignLeft);
        // The accessible name is taken from the title text.
        setAccessibleName(m_title->text());
        applyColors();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // The base class handles the event first; then a theme change recolours both texts.
        QWidget::changeEvent(event);
        if (core::isThemeChange(event))
            applyColors();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only a rounded fill of radius 8 is painted, in the primary color at 10% opacity, with no
        // border; the children paint over it.
        QColor tint = core::AppColors::of(this).primary;
        tint.setAlphaF(0.1);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(box, tint);
    }

private:
    void applyColors()
    {
        const core::AppColorPalette &colors = core::AppColors::of(this);
        setLabelColor(m_title, colors.textPrimary);
        m_body->setColor(colors.textSecondary);
    }

    QLabel *m_title;
    core::ClampedText *m_body;
};

bool isDockerDialog(const core::ModalOverlay *overlay)
{
    // The content may be null. A Docker card is recognised by its object name, ids::dockerDialog,
    // the id the card hands to ModalCard.
    return overlay->content() && overlay->content()->objectName() == ids::dockerDialog;
}

} // namespace

QCoro::Task<> showDockerDesktopConfirmDialog(QWidget *context,
                                             std::function<void()> openDockerDesktop)
{
    QPointer<QWidget> caller(context);
    // A null context completes at once without showing anything.
    if (!caller)
        co_return;
    QPointer<core::ModalOverlay> overlay = new core::ModalOverlay(caller, kDialogWidth);
    overlay->setContent(new DockerDesktopConfirmCard(openDockerDesktop, overlay));
    overlay->open();
    // The QPointer lets the awaited close be followed even if the overlay is deleted when it
    // closes.
    co_await core::ModalOverlay::closed(overlay);
}

void closeDockerDesktopWaitingDialog(QWidget *context)
{
    // A null context does nothing.
    if (!context)
        return;
    QWidget *window = context->window();
    // Overlays are children of the window in the order they were made; the last is on top.
    const QList<core::ModalOverlay *> layers =
        window->findChildren<core::ModalOverlay *>(QString(), Qt::FindDirectChildrenOnly);
    // The list is walked from the last child. Example with [settings, Docker, Docker already
    // dismissed]: the dismissed one is skipped, the open Docker card is dismissed, and the
    // settings dialog stops the loop.
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        core::ModalOverlay *layer = *it;
        if (layer->isDismissed())
            continue;
        if (!isDockerDialog(layer))
            return;
        layer->dismiss();
    }
}

QWidget *buildDockerDesktopWaitingBanner(std::function<void()> openDockerDesktop, QWidget *parent)
{
    // The parent owns the banner.
    return new DockerDesktopWaitingBanner(openDockerDesktop, parent);
}

} // namespace quorrel::main_window
