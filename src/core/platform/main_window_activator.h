#pragma once

namespace quorrel::core {

// Brings the program's top-level window to the front. The desktop implementation lives with the
// application, which owns the window; tests use a fake.
class MainWindowActivator
{
public:
    virtual ~MainWindowActivator() = default;
    // Shows the current top-level window (restored when minimised), raises and activates it.
    // False when the program has no window to show.
    virtual bool activateMainWindow() = 0;
};

} // namespace quorrel::core
