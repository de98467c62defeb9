/*
 * Implements the organisation logo widget. The constructor resolves the logo address and starts a
 * detached fetch, but only for an http(s) address that the image loader accepts. When the fetch
 * ends it stores the decoded image, repaints and signals whether an image arrived. Painting draws
 * the image cropped into a rounded square. Without an image it draws a muted rounded square with a
 * centred building icon.
 */
#include "organization_logo.h"

#include "account/auth_session_service.h"
#include "core/ui/app_icons.h"

#include "core/async/detached_task.h"
#include "core/ui/app_colors.h"
#include "core/ui/image_loader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorrel::account {

OrganizationLogo::OrganizationLogo(const AuthSessionService &session, UserOrganization organization,
                                   int size, core::HttpClient &http, QWidget *parent)
    : QWidget(parent)
    , m_organization(std::move(organization))
    , m_size(size)
    , m_url(session.resolveBackendMediaUrl(m_organization.logoUrl))
{
    setObjectName(u"organization-logo"_s);
    setFixedSize(size, size);
    setAccessibleName(m_organization.name);
    // The scheme test ignores case, so an upper-case HTTPS address passes. Any other address
    // leaves m_loading false and the placeholder showing for good.
    if (m_url.startsWith("http"_L1, Qt::CaseInsensitive) &&
        core::ImageLoader::isLoadableAddress(m_url)) {
        m_loading = true;
        core::detach(load(http, m_url));
    }
}

OrganizationLogo::~OrganizationLogo() = default;

QCoro::Task<> OrganizationLogo::load(core::HttpClient &http, QString url)
{
    // The widget can be destroyed while the fetch is suspended. The guard is checked after the
    // await, before any member is used.
    QPointer<OrganizationLogo> self(this);
    // The window's loader is not reachable from here; a loader of its own reads the same way.
    core::ImageLoader loader(http);
    QCoro::Task<std::optional<QImage>> loading = loader.load(url);
    const std::optional<QImage> image = co_await loading;
    if (!self)
        co_return;
    self->m_loading = false;
    // A failed load stores a null image, which paintEvent takes as the signal to draw the
    // placeholder.
    self->m_image = image.value_or(QImage());
    self->update();
    emit self->loadFinished(image.has_value());
}

void OrganizationLogo::paintEvent(QPaintEvent *)
{
    const core::AppColorPalette &colors = core::AppColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal radius = 0.22 * m_size;
    const QRectF box = QRectF(0, 0, m_size, m_size);
    QPainterPath shape;
    // The half-pixel inset keeps the 1-pixel border stroke inside the widget. The radius is 22% of
    // the side, e.g. 8.8 for a 40-pixel logo.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    if (!m_image.isNull()) {
        painter.setClipPath(shape);
        // Fill the square, cropping what lies beyond it.
        const QSizeF scaled =
            QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the expanded image. For example, an 80x40 image in a 40-pixel square keeps
        // 80x40, so x is (40 - 80) / 2 = -20 and 20 pixels are clipped on each side.
        const QRectF target((box.width() - scaled.width()) / 2,
                            (box.height() - scaled.height()) / 2, scaled.width(), scaled.height());
        painter.drawImage(target, m_image);
        return;
    }
    painter.fillPath(shape, colors.surfaceMuted);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(shape);
    const int iconSize = qRound(0.52 * m_size);
    const QPixmap icon = core::appIconPixmap(core::AppIcon::business, colors.textSecondary,
                                             iconSize, devicePixelRatioF());
    painter.drawPixmap(QPointF((m_size - iconSize) / 2.0, (m_size - iconSize) / 2.0), icon);
}

} // namespace quorrel::account
