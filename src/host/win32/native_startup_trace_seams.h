// Test builds of the trace (NATIVE_STARTUP_TRACE_SEAMS) let a driver program reach what wine
// cannot stage: another thread inside a mark, a drive of another type, a link on the path. They
// also count the file-system calls the recorder makes.
#pragma once

#include <string>

namespace NativeStartupTrace::seams {

// Takes and releases the recorder's lock, as a mark on another thread would.
void holdLock();
void releaseLock();
// GetDriveTypeW answers this for every drive; 0 asks the system again.
void setDriveType(unsigned type);
// verifyHandlePath sees a link at this path (compared without regard to case); empty: none.
void setLinkAt(const std::wstring &path);
// File-system calls the recorder made so far.
unsigned long fileSystemCalls();

} // namespace NativeStartupTrace::seams
