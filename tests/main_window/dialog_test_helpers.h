#pragma once

// What the tests of dialogs over a bare window share: the built assets, the theme, the overlays
// still open, a click on the dimmed area and the light and dark screenshots.

#include "core/ui/app_colors.h"
#include "core/ui/modal_overlay.h"
#include "core/ui/platform_theme.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

namespace quorrel::test {

// The application's assets as the build copies them beside the program; empty when the test
// runs outside CTest.
inline QString builtAssetsFolder()
{
    const QString helpers = qEnvironmentVariable("QUORREL_TEST_HELPERS");
    if (helpers.isEmpty())
        return {};
    return QDir(helpers).absoluteFilePath(QStringLiteral("../../bin/data/app_assets"));
}

inline void applyTheme(core::Brightness brightness)
{
    const core::PlatformTheme theme = core::platformTheme(brightness);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    core::AppColors::recordBrightness(brightness);
}

// The window's mark first: the palette changes that follow recolour by it.
inline void themeWindow(QWidget *window, core::Brightness brightness)
{
    core::AppColors::markThemeBrightness(window, brightness);
    applyTheme(brightness);
    window->setPalette(core::platformTheme(brightness).palette);
    window->setAutoFillBackground(true);
}

// The rows "light" and "dark" of a screenshot test's table, in the column "brightness".
inline void addBrightnessRows()
{
    QTest::addColumn<core::Brightness>("brightness");
    QTest::newRow("light") << core::Brightness::Light;
    QTest::newRow("dark") << core::Brightness::Dark;
}

// A bare window of `size` in the light theme, shown, for dialogs to open over.
inline std::unique_ptr<QWidget> shownLightWindow(QSize size)
{
    applyTheme(core::Brightness::Light);
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    core::AppColors::markThemeBrightness(window.get(), core::Brightness::Light);
    window->show();
    return window;
}

inline QString themeSuffix(core::Brightness brightness)
{
    return brightness == core::Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Saved as "<name>_light.png" or "<name>_dark.png" in the working folder (the build folder).
inline bool saveScreenshot(QWidget *window, const QString &name, core::Brightness brightness)
{
    return window->grab().save(name + u'_' + themeSuffix(brightness) + QStringLiteral(".png"));
}

// The overlays still open over the window, by the id of their content.
inline QStringList openDialogs(QWidget *window)
{
    QStringList names;
    for (auto *overlay :
         window->findChildren<core::ModalOverlay *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!overlay->isDismissed() && overlay->content())
            names.append(overlay->content()->objectName());
    }
    return names;
}

// Clicks the dimmed area beside the dialog; false when no dialog is open.
inline bool clickOutside(QWidget *window)
{
    auto *overlay = window->findChild<core::ModalOverlay *>();
    if (!overlay)
        return false;
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
    return true;
}

} // namespace quorrel::test
