#pragma once

#include "root_navigator.h"

#include "core/ui/platform_theme.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorrel::core {
class SnackBarHost;
class SystemBrightness;
} // namespace quorrel::core

namespace quorrel::app {

// The root view that fills the engine's view: the route stack (from "/startup" on), the theme
// that follows the operating system's light or dark setting, the UI language, the snack-bar host
// and, above everything, the layer for in-app notifications. It attaches its navigator and its
// snack-bar host to the root keys for as long as it lives.
//
// Made once by the application; it sets the language (QLocale default, the text tables and Qt's
// own translations) and the application's palette and style sheet.
class PlatformApp final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto initialRoute = "/startup";
    static constexpr int themeAnimationMilliseconds = 200;

    // Follows the SystemBrightness of the service registry, or the platform's own reader when
    // none is registered; shows the program's routes.
    explicit PlatformApp(QWidget *parent = nullptr);
    // The same with another route table, which must hold the initial route.
    explicit PlatformApp(RouteTable routes, QWidget *parent = nullptr);
    PlatformApp(core::SystemBrightness &brightness, QWidget *parent = nullptr);
    // With another route table, which must hold the initial route.
    PlatformApp(core::SystemBrightness &brightness, RouteTable routes, QWidget *parent = nullptr);
    ~PlatformApp() override;

    RootNavigator &navigator() const { return *m_navigator; }
    core::SnackBarHost &snackBarHost() const { return *m_snackBars; }
    // The overlay above every route for in-app notifications. Put the notification layer in it;
    // where none of its children is, clicks reach the route below.
    QWidget *toastLayerHost() const { return m_toastLayerHost; }

    void replaceRoute(const QString &name);
    // See core::afterNextFrame.
    void afterNextFrame(QObject *context, std::function<void()> callback);

    core::Brightness brightness() const { return m_theme.brightness; }
    const core::PlatformTheme &theme() const { return m_theme; }
    // True while the old look fades out after a change of the system setting.
    bool isThemeTransitionRunning() const { return m_themeSnapshot != nullptr; }

signals:
    void themeChanged(core::Brightness brightness);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class ToastLayerHost;

    void setUp(RouteTable routes);
    void followSystemBrightness();
    void applyTheme(core::Brightness brightness, bool animate);
    void applyWindowTitle();

    std::unique_ptr<core::SystemBrightness> m_ownBrightness;
    core::SystemBrightness *m_systemBrightness = nullptr;
    core::PlatformTheme m_theme;
    RootNavigator *m_navigator = nullptr;
    core::SnackBarHost *m_snackBars = nullptr;
    QWidget *m_toastLayerHost = nullptr;
    QPointer<QLabel> m_themeSnapshot;
};

// The UI language of the operating system (German for languages without a table), made the
// default locale and the current text table, with Qt's translations of its own controls
// installed when this Qt has them. Returns the language code.
QString installUiLocale();

} // namespace quorrel::app
