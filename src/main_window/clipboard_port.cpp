/*
 * Puts copied text on the application's clipboard, and does nothing when QGuiApplication has none.
 */
#include "main_window/clipboard_port.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quorrel::main_window {

void SystemClipboard::setText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace quorrel::main_window
