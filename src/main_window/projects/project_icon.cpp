/*
 * Builds project icons and the small helpers around them: initials taken from the name or slug, an
 * icon address looked up in the session's project list, and a test of whether a remote project
 * must be cloned. The placeholder paints a rounded tinted square with the initials, or a folders
 * icon when there is no project. The tile owns a placeholder child and starts a detached load
 * through ImageLoader. When an image arrives, the tile hides the placeholder and paints the image
 * clipped to the same rounded shape. buildProjectIconTile creates a tile only when the address is
 * not blank.
 */
#include "main_window/projects/project_icon.h"

#include "account/auth_session_service.h"

#include "core/async/detached_task.h"
#include "core/ui/app_colors.h"
#include "core/ui/app_icons.h"
#include "core/ui/image_loader.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorrel::main_window {

namespace {

qreal cornerRadius(int size)
{
    // Corner radius is 22% of the side, so a 46 px tile gets 10.12 px; the placeholder and the
    // tile both use it, so their outlines match.
    return 0.22 * size;
}

} // namespace

QString projectInitials(const QString &name, const QString &slug)
{
    // A blank name falls back to the slug; a non-blank name is split as given.
    const QString source = name.trimmed().isEmpty() ? slug : name;
    // Any run of characters outside ASCII letters and digits separates parts, so "Café Bar" splits
    // into "Caf" and "Bar", giving "CB". The static regex is compiled only once.
    static const QRegularExpression separators(u"[^A-Za-z0-9]+"_s);
    const QStringList parts = source.split(separators, Qt::SkipEmptyParts);
    // When nothing is left after splitting, for example "---", a fixed two-letter text is
    // returned.
    if (parts.isEmpty())
        return u"ZV"_s;
    // With a single part the first two characters are used ("quorrel" gives "QU"); a one-letter
    // part gives a single character.
    if (parts.size() == 1)
        return parts.first().left(2).toUpper();
    // With two or more parts only the first letters of the first two count, so "open source tool"
    // gives "OS".
    return (parts.at(0).left(1) + parts.at(1).left(1)).toUpper();
}

std::optional<QString> projectIconUrlForProject(const QString &projectId,
                                                const QList<account::UserProject> &projects)
{
    // The first listed project with a matching id wins.
    const auto found =
        std::find_if(projects.cbegin(), projects.cend(),
                     [&](const account::UserProject &p) { return p.id == projectId; });
    if (found == projects.cend())
        return std::nullopt;
    const QString address = found->iconUrl.value_or(QString()).trimmed();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

std::optional<QString> projectIconUrlForProject(const QString &projectId,
                                                const account::AuthSessionService &session)
{
    // Only a listed, non-blank address is passed on to be resolved against the backend.
    const std::optional<QString> address = projectIconUrlForProject(projectId, session.projects());
    if (!address)
        return std::nullopt;
    return session.resolveBackendMediaUrl(address);
}

bool remoteProjectNeedsClone(const workspace::WorkspaceProject &project)
{
    // A blank or missing folder always needs a clone. An existing folder holding any Git
    // repository never does, whatever its health says; otherwise the answer depends only on health
    // being needsClone.
    const QString folder = project.workspaceRoot.trimmed();
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return true;
    const bool hasGit =
        std::any_of(project.repositories.cbegin(), project.repositories.cend(),
                    [](const workspace::WorkspaceRepository &r) { return r.isGitRepository; });
    if (hasGit)
        return false;
    return project.health == workspace::WorkspaceHealth::needsClone;
}

// --- placeholder --------------------------------------------------------------------------------

ProjectIconPlaceholder::ProjectIconPlaceholder(const workspace::WorkspaceProject *project, int size,
                                               QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_initials(project ? projectInitials(project->name, project->slug) : QString())
{
    setObjectName(u"project-icon-placeholder"_s);
    setFixedSize(size, size);
    // Mouse events pass through to the widget underneath, so the icon never takes clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ProjectIconPlaceholder::~ProjectIconPlaceholder() = default;

void ProjectIconPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::AppColorPalette &colors = core::AppColors::of(this);
    QColor edge = colors.primary;
    edge.setAlphaF(0.18f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(colors.primarySoft);
    const qreal radius = cornerRadius(m_size);
    // The 1 px edge is the primary colour at 18% alpha. Insetting by half a pixel keeps the
    // antialiased line inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Without a project a folders icon is drawn at half the side and centred: a 46 px side gives a
    // 23 px icon at offset 11.
    if (m_initials.isEmpty()) {
        const int icon = std::max(1, m_size / 2);
        painter.drawPixmap(
            (m_size - icon) / 2, (m_size - icon) / 2,
            core::appIconPixmap(core::AppIcon::folders, colors.primary, icon, devicePixelRatioF()));
        return;
    }
    QFont font = painter.font();
    // The text is 34% of the side and at least 1 px: 46 gives qRound(15.64) = 16 px.
    font.setPixelSize(std::max(1, qRound(0.34 * m_size)));
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(colors.primary);
    painter.drawText(rect(), Qt::AlignCenter, m_initials);
}

// --- tile ---------------------------------------------------------------------------------------

ProjectIconTile::ProjectIconTile(const workspace::WorkspaceProject *project, QString iconUrl,
                                 int size, core::ImageLoader *loader, QWidget *parent)
    : QWidget(parent)
    , m_url(iconUrl.trimmed())
    , m_size(size)
    , m_placeholder(new ProjectIconPlaceholder(project, size, this))
{
    setObjectName(u"project-icon-tile"_s);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A load starts only when there is both an address and a loader; otherwise the placeholder
    // stays and isLoading stays false.
    if (!m_url.isEmpty() && loader) {
        m_loading = true;
        // The task is detached and the tile does not hold it, so load protects itself with a
        // QPointer.
        core::detach(load(*loader));
    }
}

ProjectIconTile::~ProjectIconTile() = default;

QCoro::Task<> ProjectIconTile::load(core::ImageLoader &loader)
{
    // If the tile is deleted while the load is awaited, self reads null after resuming and no
    // member is touched.
    QPointer<ProjectIconTile> self(this);
    const QString address = m_url;
    QCoro::Task<std::optional<QImage>> loading = loader.load(address);
    const std::optional<QImage> image = co_await loading;
    if (!self)
        co_return;
    m_loading = false;
    if (image && !image->isNull()) {
        // Scaled once here rather than on every paint.
        const qreal side = m_size * devicePixelRatioF();
        m_image = image->scaled(QSizeF(side, side).toSize(), Qt::KeepAspectRatioByExpanding,
                                Qt::SmoothTransformation);
        m_placeholder->hide();
        update();
    }
    // Also emitted after a failed load, with false; the placeholder then stays visible.
    emit loadFinished(!m_image.isNull());
}

void ProjectIconTile::paintEvent(QPaintEvent *)
{
    // Nothing is painted without an image; the placeholder child shows instead.
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    QPainterPath shape;
    const qreal radius = cornerRadius(m_size);
    shape.addRoundedRect(box, radius, radius);
    painter.setClipPath(shape);
    // Cover the square, cropping what lies beyond it.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((box.width() - scaled.width()) / 2,
                             (box.height() - scaled.height()) / 2, scaled.width(), scaled.height()),
                      m_image);
}

QWidget *buildProjectIconPlaceholder(const workspace::WorkspaceProject *project, int size,
                                     QWidget *parent)
{
    return new ProjectIconPlaceholder(project, size, parent);
}

QWidget *buildProjectIconTile(const workspace::WorkspaceProject *project,
                              const std::optional<QString> &iconUrl, int size,
                              core::ImageLoader *loader, QWidget *parent)
{
    // A missing or blank address skips the tile and its load entirely and returns a bare
    // placeholder.
    const QString address = iconUrl.value_or(QString()).trimmed();
    if (address.isEmpty())
        return buildProjectIconPlaceholder(project, size, parent);
    return new ProjectIconTile(project, address, size, loader, parent);
}

} // namespace quorrel::main_window
