#pragma once

class QWidget;

namespace quorrel::core {

// The automation anchor that the macOS build puts around the sign-in screen for its end-to-end
// driver. This platform has no such driver: the child goes through unchanged, so the screen's
// widget tree is the same with and without it.
class MacosE2eSemanticsAnchor final
{
public:
    MacosE2eSemanticsAnchor() = delete;

    static QWidget *wrap(QWidget *child) { return child; }
};

} // namespace quorrel::core
