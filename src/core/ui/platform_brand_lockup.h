#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QSvgRenderer;

namespace quorrel::core {

// The asset of the brand lockup for the context's theme: the "_on_dark" drawing on a dark theme,
// the "_on_light" one otherwise.
QString platformBrandLockupAsset(const QWidget *context);

// The brand mark, drawn from its vector picture at the given height with the width of the
// picture's aspect ratio, optionally followed by the caption "Trelvix". It follows the theme:
// when the window's palette turns dark it loads the drawing for dark backgrounds. Until the
// picture has loaded (or when it cannot be), an empty box of the same height holds its place.
class PlatformBrandLockup final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultHeight = 36;

    explicit PlatformBrandLockup(QWidget *parent = nullptr);
    PlatformBrandLockup(int height, bool showCaption, QWidget *parent = nullptr);
    ~PlatformBrandLockup() override;

    int markHeight() const { return m_height; }
    // The asset name the mark shows now, and whether its picture loaded.
    QString assetName() const { return m_assetName; }
    bool isPictureLoaded() const;
    bool showsCaption() const { return m_caption != nullptr; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Mark;

    void loadPicture();
    void styleCaption();

    int m_height;
    Mark *m_mark = nullptr;
    QLabel *m_caption = nullptr;
    QString m_assetName;
};

} // namespace quorrel::core
