#pragma once

#include "core/ui/app_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorrel::workspace {
struct DeveloperToolStatus;
}

namespace quorrel::main_window {

// The line icon of a tool by its executable key (the whole key, exactly). A key without an icon
// of its own shows a check circle, or an error circle when installedFallback is false.
core::AppIcon toolIconForExecutable(const QString &executable, bool installedFallback = true);
// The tool's picture, "assets/tech-icons/<name>.png", or none for a key without one.
std::optional<QString> toolAssetPathForExecutable(const QString &executable);

// The icon of the status's key, falling back by its installed flag.
core::AppIcon toolIcon(const workspace::DeveloperToolStatus &status);
std::optional<QString> toolAssetPath(const workspace::DeveloperToolStatus &status);

// A square of `size` showing the asset when one is given (nothing when it cannot be read), else
// the icon in the colour.
class AssetOrIcon final : public QWidget
{
    Q_OBJECT
public:
    AssetOrIcon(std::optional<QString> assetPath, core::AppIcon icon, int size, const QColor &color,
                QWidget *parent = nullptr);
    ~AssetOrIcon() override;

    const std::optional<QString> &assetPath() const { return m_assetPath; }
    core::AppIcon icon() const { return m_icon; }
    const QColor &color() const { return m_color; }
    // An image was read from the asset.
    bool showsAsset() const { return !m_image.isNull(); }
    void setColor(const QColor &color);

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_assetPath;
    core::AppIcon m_icon;
    int m_size;
    QColor m_color;
    QImage m_image;
};

} // namespace quorrel::main_window
