/*
 * Draws the brand mark from an SVG chosen by theme brightness, with an optional letter-spaced
 * caption beneath it in a margin-less column. The inner Mark widget holds the renderer, keeps a
 * fixed height and fixes its width from the picture's aspect ratio, falling back to a square box
 * when nothing loads. loadPicture() reloads only when the chosen asset changes or the last load
 * failed, and it runs at construction, on palette and parent changes and on every show.
 */
#include "platform_brand_lockup.h"

#include "app_assets.h"
#include "app_colors.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace quorrel::core {

QString platformBrandLockupAsset(const QWidget *context)
{
    return AppColors::brightnessOf(context) == Brightness::Dark
               ? QStringLiteral("assets/branding/trelvix_lockup_on_dark.svg")
               : QStringLiteral("assets/branding/trelvix_lockup_on_light.svg");
}

// The picture itself: a box of the lockup's height whose width follows the drawing.
class PlatformBrandLockup::Mark final : public QWidget
{
public:
    Mark(int height, QWidget *parent)
        : QWidget(parent)
        , m_height(height)
    {
        setObjectName(QStringLiteral("brand-lockup-mark"));
        setAccessibleName(QStringLiteral("Trelvix"));
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setPicture(const QString &file)
    {
        // The old renderer goes first, so a failed load leaves the mark empty instead of showing
        // the previous picture.
        m_renderer.reset();
        // A missing or invalid file yields no renderer; isLoaded() then reports false and
        // loadPicture() retries on its next trigger.
        if (!file.isEmpty() && QFile::exists(file)) {
            auto renderer = std::make_unique<QSvgRenderer>(file);
            if (renderer->isValid())
                m_renderer = std::move(renderer);
        }
        // The width is fixed again on each load, since the two drawings may differ in aspect
        // ratio.
        setFixedWidth(widthForHeight());
        update();
    }

    bool isLoaded() const { return m_renderer != nullptr; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_renderer)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(rect());
        // Fit inside the box, keep the drawing's proportions, centre it.
        QSizeF picture = m_renderer->viewBoxF().size();
        // A picture without a view box falls back to its default size.
        if (picture.isEmpty())
            picture = QSizeF(m_renderer->defaultSize());
        const QSizeF fitted = picture.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0,
                            fitted.width(), fitted.height());
        m_renderer->render(&painter, target);
    }

private:
    int widthForHeight() const
    {
        // With no picture the placeholder is a square of the lockup's height.
        if (!m_renderer)
            return m_height;
        QSizeF picture = m_renderer->viewBoxF().size();
        if (picture.isEmpty())
            picture = QSizeF(m_renderer->defaultSize());
        if (picture.height() <= 0)
            return m_height;
        // Example: height 72 and a 300 x 100 view box give qRound(72 * 300 / 100) = 216 px wide.
        return qRound(m_height * picture.width() / picture.height());
    }

    int m_height;
    std::unique_ptr<QSvgRenderer> m_renderer;
};

PlatformBrandLockup::PlatformBrandLockup(QWidget *parent)
    : PlatformBrandLockup(defaultHeight, false, parent)
{}

PlatformBrandLockup::PlatformBrandLockup(int height, bool showCaption, QWidget *parent)
    : QWidget(parent)
    , m_height(height > 0 ? height : defaultHeight)
{
    setObjectName(QStringLiteral("platform-brand-lockup"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_mark = new Mark(m_height, this);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    if (showCaption) {
        m_caption = new QLabel(QStringLiteral("Trelvix"), this);
        m_caption->setObjectName(QStringLiteral("brand-lockup-caption"));
        m_caption->setAlignment(Qt::AlignCenter);
        QFont font = m_caption->font();
        font.setPixelSize(12);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
        m_caption->setFont(font);
        column->addWidget(m_caption, 0, Qt::AlignHCenter);
    }
    // Fixed vertically, so the lockup never grows taller than mark plus caption.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    loadPicture();
}

PlatformBrandLockup::~PlatformBrandLockup() = default;

bool PlatformBrandLockup::isPictureLoaded() const
{
    return m_mark->isLoaded();
}

void PlatformBrandLockup::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ParentChange:
        loadPicture();
        break;
    default:
        break;
    }
}

void PlatformBrandLockup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window it landed in decides the theme.
    loadPicture();
}

void PlatformBrandLockup::loadPicture()
{
    const QString asset = platformBrandLockupAsset(this);
    // Skips reloading the same file on repeated palette or show events, but retries a failed load
    // every time.
    if (asset != m_assetName || !m_mark->isLoaded()) {
        m_assetName = asset;
        m_mark->setPicture(resolveAppAsset(asset));
    }
    // The caption is recoloured on every call, even when the picture stays the same.
    styleCaption();
}

void PlatformBrandLockup::styleCaption()
{
    if (!m_caption)
        return;
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(this).textMuted);
    m_caption->setPalette(palette);
}

} // namespace quorrel::core
