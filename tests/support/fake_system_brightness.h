#pragma once

#include "core/platform/system_brightness.h"

namespace quorrel::test {

// The operating system's light or dark setting, switched by the test.
class FakeSystemBrightness final : public core::SystemBrightness
{
    Q_OBJECT
public:
    explicit FakeSystemBrightness(bool dark = false, QObject *parent = nullptr)
        : core::SystemBrightness(parent)
        , m_dark(dark)
    {}

    bool isDark() const override { return m_dark; }

    // Emits changed() when the setting really changes, as the system does.
    void setDark(bool dark)
    {
        if (m_dark == dark)
            return;
        m_dark = dark;
        emit changed();
    }

private:
    bool m_dark;
};

} // namespace quorrel::test
