/*
 * Maps a tool's executable key to how it is drawn: a line icon from one static table, a bundled
 * picture path from another, and the AssetOrIcon widget that shows either. Both tables are built
 * once on first use and matched on the whole key, so a key missing from a table gets the icon
 * fallback or no asset. AssetOrIcon reads its image once in the constructor, so painting only
 * draws it. When a path is given the widget never falls back to the icon, even if the read fails.
 */
#include "main_window/dev_setup/tool_icons.h"

#include "core/ui/app_assets.h"
#include "workspace/developer_tool_status.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace quorrel::main_window {

namespace {

using core::AppIcon;

// A function-local static, built on the first call and shared after that; lookups match the key
// exactly, case included.
const QHash<QString, AppIcon> &iconTable()
{
    // Several keys share one icon. A key missing here gets toolIconForExecutable's check or error
    // circle instead.
    static const QHash<QString, AppIcon> table{
        {QStringLiteral("git"), AppIcon::mergeType},
        {QStringLiteral("brew"), AppIcon::cup},
        {QStringLiteral("gitlab-token"), AppIcon::hub},
        {QStringLiteral("docker"), AppIcon::box},
        {QStringLiteral("asdf"), AppIcon::layers},
        {QStringLiteral("fvm"), AppIcon::bird},
        {QStringLiteral("nvm"), AppIcon::script},
        {QStringLiteral("hvm"), AppIcon::globe},
        {QStringLiteral("pvm"), AppIcon::code},
        {QStringLiteral("claude"), AppIcon::chatBubble},
        {QStringLiteral("claude-desktop"), AppIcon::chatBubble},
        {QStringLiteral("codex"), AppIcon::sparkles},
        {QStringLiteral("codex-desktop"), AppIcon::sparkles},
        {QStringLiteral("cursor"), AppIcon::pointerClick},
        {QStringLiteral("antigravity"), AppIcon::rocket},
        {QStringLiteral("code"), AppIcon::code},
        {QStringLiteral("code-server"), AppIcon::code},
        {QStringLiteral("idea"), AppIcon::developerMode},
        {QStringLiteral("android-sdk"), AppIcon::android},
        {QStringLiteral("xcode-clt"), AppIcon::phone},
        {QStringLiteral("xcode"), AppIcon::phone},
        {QStringLiteral("pod"), AppIcon::inventory},
        {QStringLiteral("olmuth-extension"), AppIcon::extension},
        {QStringLiteral("zv"), AppIcon::terminal},
    };
    return table;
}

const QHash<QString, QString> &assetTable()
{
    // Built by a lambda that runs once, so each row only names the file and the folder and ".png"
    // are added in one place: a row {key, name} becomes "assets/tech-icons/<name>.png".
    static const QHash<QString, QString> table = [] {
        // The rows are Latin-1 literals and become QStrings on insert; every key in them is
        // distinct, so no row replaces another.
        const std::initializer_list<std::pair<const char *, const char *>> rows{
            {"git", "git"},
            {"bash", "git"},
            {"brew", "homebrew"},
            {"gitlab-token", "gitlab"},
            {"docker", "docker"},
            {"chrome", "chrome"},
            {"nginx", "nginx"},
            {"claude", "claude-code"},
            {"claude-desktop", "claude-code"},
            {"codex", "codex"},
            {"codex-desktop", "codex"},
            {"cursor", "cursor"},
            {"antigravity", "antigravity"},
            {"code", "vscode"},
            {"code-server", "vscode"},
            {"olmuth-extension", "vscode"},
            {"idea", "intellij-idea"},
            {"fvm", "flutter"},
            {"asdf-plugin-flutter", "flutter"},
            {"nvm", "nodejs"},
            {"asdf-plugin-nodejs", "nodejs"},
            {"asdf-plugin-python", "nodejs"},
            {"hvm", "hugo"},
            {"asdf-plugin-hugo", "hugo"},
            {"pvm", "php"},
            {"asdf-plugin-php", "php"},
            {"asdf-plugin-java", "java"},
            {"asdf-plugin-ruby", "ruby"},
            {"zv", "zv-cli"},
            {"asdf", "asdf"},
            {"pod", "cocoapods"},
            {"xcode", "xcode"},
            {"xcode-clt", "xcode"},
        };
        QHash<QString, QString> byKey;
        for (const auto &[key, name] : rows)
            byKey.insert(QString::fromLatin1(key),
                         QStringLiteral("assets/tech-icons/%1.png").arg(QLatin1String(name)));
        return byKey;
    }();
    return table;
}

} // namespace

// The table alone decides the icon for known keys. installedFallback only matters for unknown
// keys: an unlisted key gives checkCircle with true and errorCircle with false.
AppIcon toolIconForExecutable(const QString &executable, bool installedFallback)
{
    const auto found = iconTable().constFind(executable);
    if (found != iconTable().constEnd())
        return *found;
    return installedFallback ? AppIcon::checkCircle : AppIcon::errorCircle;
}

// Returns the relative path as stored. Turning it into a file is up to the caller; AssetOrIcon
// does this through core::resolveAppAsset.
std::optional<QString> toolAssetPathForExecutable(const QString &executable)
{
    const auto found = assetTable().constFind(executable);
    if (found == assetTable().constEnd())
        return std::nullopt;
    return *found;
}

// Passes the key on, with the installed flag choosing the fallback icon.
AppIcon toolIcon(const workspace::DeveloperToolStatus &status)
{
    return toolIconForExecutable(status.executable, status.installed);
}

std::optional<QString> toolAssetPath(const workspace::DeveloperToolStatus &status)
{
    return toolAssetPathForExecutable(status.executable);
}

AssetOrIcon::AssetOrIcon(std::optional<QString> assetPath, core::AppIcon icon, int size,
                         const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_assetPath(std::move(assetPath))
    , m_icon(icon)
    , m_size(size)
    , m_color(color)
{
    // A fixed square, so layouts cannot stretch the picture.
    setFixedSize(size, size);
    // Clicks pass through to the parent, so a card or button that holds the picture still gets
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The image is read once here. An empty resolved path or an unreadable file leaves m_image
    // null, and showsAsset() reports that.
    if (m_assetPath) {
        const QString file = core::resolveAppAsset(*m_assetPath);
        if (!file.isEmpty()) {
            QImageReader reader(file);
            m_image = reader.read();
        }
    }
}

AssetOrIcon::~AssetOrIcon() = default;

// Only the icon branch uses the colour; an asset image ignores it.
void AssetOrIcon::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void AssetOrIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Smooths the scaling of an asset image into the m_size square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_assetPath) {
        // The picture alone; one that cannot be read leaves the square empty.
        if (!m_image.isNull())
            painter.drawImage(QRect(0, 0, m_size, m_size), m_image);
        return;
    }
    // The icon is rendered at the widget's device pixel ratio so it stays sharp on high-density
    // screens.
    painter.drawPixmap(0, 0, core::appIconPixmap(m_icon, m_color, m_size, devicePixelRatioF()));
}

} // namespace quorrel::main_window
