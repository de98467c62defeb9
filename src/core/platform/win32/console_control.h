#pragma once

// Stopping a Windows console program politely. A console program never sees WM_CLOSE; it sees
// console control events, and one of them can be aimed at a single child only when that child
// leads a process group of its own. Qt-free, so the cross-built Windows tree tests it as well.
// Compiled on Windows only.

#include <cstdint>

namespace quorrel::core::win32 {

// The process creation flags that make a new child lead a process group of its own
// (CREATE_NEW_PROCESS_GROUP). Windows turns CTRL+C off in such a group, and Ctrl+C typed in this
// program's console no longer reaches the child; CTRL+BREAK still does when sent to it.
std::uint32_t consoleControlCreationFlags();

// Sends CTRL+BREAK to the process group the process `processId` leads, which must have been
// started with consoleControlCreationFlags(). Works whether this program shares the child's
// console or has none (then it attaches to the child's console for the moment of sending).
// False when the event could not be sent: no such process, no console, or this program sits on
// another console than the child.
bool sendConsoleBreak(std::uint32_t processId);

} // namespace quorrel::core::win32
