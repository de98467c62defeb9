#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "system_brightness.h"

namespace quorrel::core {

// The user's "AppsUseLightTheme" (0 is dark) under the Personalize key, read at construction and
// again whenever Windows announces a theme or palette change to the application.
class RegistrySystemBrightness final : public SystemBrightness
{
    Q_OBJECT
public:
    explicit RegistrySystemBrightness(QObject *parent = nullptr);
    ~RegistrySystemBrightness() override;

    bool isDark() const override { return m_dark; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool readIsDark();

    bool m_dark = false;
};

} // namespace quorrel::core

#endif
