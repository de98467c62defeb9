/*
 * Keeps the Windows light or dark answer by reading the user's AppsUseLightTheme value once at
 * construction and again whenever the application receives a theme or palette change, through an
 * event filter installed on the application object. changed() is emitted only when a re-read
 * answer differs from the stored one.
 */
#include "registry_system_brightness.h"

#ifdef Q_OS_WIN

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>

namespace quorrel::core {

RegistrySystemBrightness::RegistrySystemBrightness(QObject *parent)
    : SystemBrightness(parent)
    , m_dark(readIsDark())
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

RegistrySystemBrightness::~RegistrySystemBrightness()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool RegistrySystemBrightness::readIsDark()
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                       "Themes\\Personalize"),
        QSettings::NativeFormat);
    // A missing value reads as 1, which is light, so isDark() stays false until the registry holds
    // 0.
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
}

bool RegistrySystemBrightness::eventFilter(QObject *watched, QEvent *event)
{
    // Our own palette changes come through here too; re-reading then finds nothing new.
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ThemeChange ||
         event->type() == QEvent::ApplicationPaletteChange)) {
        const bool dark = readIsDark();
        if (dark != m_dark) {
            m_dark = dark;
            emit changed();
        }
    }
    // Gives back the base filter's answer, so these events still reach the application.
    return SystemBrightness::eventFilter(watched, event);
}

} // namespace quorrel::core

#endif
