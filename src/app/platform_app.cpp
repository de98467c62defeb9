/*
 * Builds the root widget by installing the UI language and picking a brightness source. It then
 * creates the navigator, the snack-bar host and the toast overlay as children, attaches the first
 * two to the root keys, applies the matching theme and shows the initial route. A change signalled
 * by the brightness source re-themes the app under a fading snapshot of the old look. Resizes keep
 * the children and any snapshot filling the widget. ToastLayerHost masks itself to its children so
 * that clicks elsewhere reach the routes beneath, and it hides when it has nothing to show.
 */
#include "platform_app.h"

#include "app_routes.h"

#include "core/l10n/app_locale.h"
#include "core/notifications/platform_notifications.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/system_brightness.h"
#include "core/service_registry.h"
#include "core/ui/app_colors.h"
#include "core/ui/frame_callbacks.h"
#include "core/ui/platform_toast_layer.h"
#include "core/ui/root_keys.h"
#include "core/ui/snack_bar_host.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPropertyAnimation>
#include <QTranslator>

namespace quorrel::app {

QString installUiLocale()
{
    const QLocale locale = core::resolveQuorrelLocale();
    QLocale::setDefault(locale);
    const core::AppLocalizations &table = core::lookupAppLocalizations(locale);
    core::AppLocalizations::setCurrent(table);

    // Qt's own dialogs and context menus speak the same language.
    static QTranslator *qtTranslator = nullptr;
    // Without an application object no translator is touched, but the locale and the text table
    // are still set.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        // A later call removes and deletes the translator that an earlier call installed, so
        // repeated calls never stack translators.
        if (qtTranslator) {
            QCoreApplication::removeTranslator(qtTranslator);
            delete qtTranslator;
            qtTranslator = nullptr;
        }
        auto translator = std::make_unique<QTranslator>(application);
        // When no qtbase file exists for the locale, the unique_ptr deletes the new translator and
        // none is installed; the previous one is already gone.
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            // The application, as parent, owns it from here; the static pointer only remembers it
            // for the next call.
            qtTranslator = translator.release();
            QCoreApplication::installTranslator(qtTranslator);
        }
    }
    return table.localeName();
}

// Lies over the routes and takes clicks only where it has children, so the route below stays
// usable around the notifications; with no child on show it hides itself.
class PlatformApp::ToastLayerHost final : public QWidget
{
public:
    explicit ToastLayerHost(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("toast-layer-host"));
        // Starts hidden; it appears only once a child gives it a non-empty region.
        hide();
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // Each widget child is watched, so its own moves, resizes, shows and hides reshape the
            // mask through eventFilter.
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                child->installEventFilter(this);
            refresh();
            break;
        case QEvent::ChildRemoved:
        case QEvent::Resize:
            refresh();
            break;
        default:
            break;
        }
        // The event still goes on to QWidget, so the default handling of children and resizes is
        // unchanged.
        return QWidget::event(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            refresh();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void refresh()
    {
        // The region its children occupy; the mask limits painting and clicks to it, and raise
        // keeps the layer above siblings created earlier.
        const QRegion region = childrenRegion();
        // With no child region the mask is dropped and the layer hides, so every click goes
        // straight to the route.
        if (region.isEmpty()) {
            clearMask();
            hide();
            return;
        }
        setMask(region);
        show();
        raise();
    }
};

PlatformApp::PlatformApp(QWidget *parent)
    : PlatformApp(AppRoutes::builders(), parent)
{}

// Uses the registry's brightness reader when one is registered; otherwise it builds one and keeps
// it in m_ownBrightness, so the pointer stays valid for this widget's lifetime.
PlatformApp::PlatformApp(RouteTable routes, QWidget *parent)
    : QWidget(parent)
{
    core::ServiceRegistry &registry = core::ServiceRegistry::instance();
    if (registry.isRegistered<core::SystemBrightness>()) {
        m_systemBrightness = &registry.get<core::SystemBrightness>();
    } else {
        m_ownBrightness = core::createSystemBrightness();
        m_systemBrightness = m_ownBrightness.get();
    }
    setUp(std::move(routes));
}

PlatformApp::PlatformApp(core::SystemBrightness &brightness, QWidget *parent)
    : PlatformApp(brightness, AppRoutes::builders(), parent)
{}

// The caller's brightness object is only referenced and must outlive this widget.
PlatformApp::PlatformApp(core::SystemBrightness &brightness, RouteTable routes, QWidget *parent)
    : QWidget(parent)
    , m_systemBrightness(&brightness)
{
    setUp(std::move(routes));
}

PlatformApp::~PlatformApp()
{
    // Detached first, so the root keys stop handing out the navigator and snack-bar host before
    // these are destroyed.
    core::rootNavigatorKey().detach(m_navigator);
    core::rootScaffoldMessengerKey().detach(m_snackBars);
    // The routes go before the keys' views are gone from under them.
    delete m_navigator;
    m_navigator = nullptr;
}

void PlatformApp::setUp(RouteTable routes)
{
    setObjectName(QStringLiteral("platform-app"));
    // The language and the colour source are set before any child is built.
    installUiLocale();
    core::AppColors::setSystemBrightnessSource(m_systemBrightness);

    m_navigator = new RootNavigator(std::move(routes), this);
    m_snackBars = new core::SnackBarHost(this);
    m_toastLayerHost = new ToastLayerHost(this);
    core::ServiceRegistry &registry = core::ServiceRegistry::instance();
    // The registry's notifications are passed when registered, otherwise null.
    core::installPlatformToastLayer(registry.isRegistered<core::PlatformNotifications>()
                                        ? &registry.get<core::PlatformNotifications>()
                                        : nullptr,
                                    m_toastLayerHost);
    core::rootNavigatorKey().attach(m_navigator);
    core::rootScaffoldMessengerKey().attach(m_snackBars);

    // The first theme is applied without a fade; only after this does followSystemBrightness start
    // listening.
    applyTheme(m_systemBrightness->isDark() ? core::Brightness::Dark : core::Brightness::Light,
               false);
    followSystemBrightness();
    // Every route is a new build of what the root view shows.
    connect(m_navigator, &RootNavigator::routeChanged, this,
            [this] { core::AppColors::recordBrightness(m_theme.brightness); });
    // Reads the transition from m_theme, which applyTheme has just filled.
    m_navigator->setTransition(m_theme.pageTransitionMilliseconds, m_theme.pageTransitionCurve);
    applyWindowTitle();
    // The initial route comes last, once the theme, the transition and the title are in place.
    m_navigator->showInitialRoute(QString::fromLatin1(initialRoute));
}

void PlatformApp::followSystemBrightness()
{
    connect(m_systemBrightness, &core::SystemBrightness::changed, this, [this] {
        const auto brightness =
            m_systemBrightness->isDark() ? core::Brightness::Dark : core::Brightness::Light;
        // A change signal that brings no new brightness is ignored, so no fade runs without a real
        // switch.
        if (brightness != m_theme.brightness)
            applyTheme(brightness, true);
    });
}

void PlatformApp::applyTheme(core::Brightness brightness, bool animate)
{
    // The old look, frozen, fades out above the new one.
    if (animate && isVisible() && !size().isEmpty()) {
        // A snapshot still fading from an earlier switch is deleted, so only one overlay exists;
        // the QPointer reads null after either deletion.
        delete m_themeSnapshot;
        auto *snapshot = new QLabel(this);
        snapshot->setObjectName(QStringLiteral("theme-transition-snapshot"));
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *opacity = new QGraphicsOpacityEffect(snapshot);
        opacity->setOpacity(1.0);
        snapshot->setGraphicsEffect(opacity);
        snapshot->show();
        snapshot->raise();
        // The animation is a child of the snapshot, and finished deletes the snapshot together
        // with its effect and animation, which ends isThemeTransitionRunning.
        auto *fade = new QPropertyAnimation(opacity, "opacity", snapshot);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(themeAnimationMilliseconds);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        m_themeSnapshot = snapshot;
        fade->start();
    }

    // The mark and the record first: views re-read their colours on the palette and style
    // events that follow.
    m_theme = core::platformTheme(brightness);
    core::AppColors::markThemeBrightness(this, brightness);
    core::AppColors::recordBrightness(brightness);
    setPalette(m_theme.palette);
    // Only in a widgets application; the palette and style sheet apply application-wide, not just
    // to this widget.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QApplication::setPalette(m_theme.palette);
        application->setStyleSheet(m_theme.styleSheet);
    }
    update();
    emit themeChanged(brightness);
}

void PlatformApp::applyWindowTitle()
{
    // window() is this widget itself until it has a parent, so a parent change or a show sets the
    // title again on the real top-level.
    window()->setWindowTitle(core::AppLocalizations::current().local_app_window_title());
}

void PlatformApp::replaceRoute(const QString &name)
{
    m_navigator->replaceRoute(name);
}

void PlatformApp::afterNextFrame(QObject *context, std::function<void()> callback)
{
    core::afterNextFrame(context, std::move(callback));
}

void PlatformApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The children are sized by hand, not by a layout, so each must be resized here, including a
    // snapshot that is still fading.
    m_navigator->setGeometry(rect());
    m_snackBars->setGeometry(rect());
    m_toastLayerHost->setGeometry(rect());
    if (m_themeSnapshot)
        m_themeSnapshot->setGeometry(rect());
}

void PlatformApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        applyWindowTitle();
}

void PlatformApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyWindowTitle();
}

} // namespace quorrel::app
