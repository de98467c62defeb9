#pragma once

#include <QString>

namespace quorrel::main_window {

// Where the main window puts copied text; tests record it instead of touching the system's.
class ClipboardPort
{
public:
    virtual ~ClipboardPort() = default;
    virtual void setText(const QString &text) = 0;
};

// The system clipboard of the running application.
class SystemClipboard final : public ClipboardPort
{
public:
    void setText(const QString &text) override;
};

} // namespace quorrel::main_window
