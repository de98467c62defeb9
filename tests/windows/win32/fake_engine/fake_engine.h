// Internals of the stand-in qengine.dll that the wine tests put beside the host. It speaks qe.h in
// plain Win32: fake_engine.cpp is the engine, its view controller and view window; fake_channels.cpp
// the plug-in registrars, plug-in loading, the channels and the scripted application side.
// Everything it does goes to the call log.
#pragma once

#include "qe.h"

#include <string>

namespace fake_engine {

// One line into the call log (the file QUORREL_FAKE_ENGINE_LOG names; nothing without it),
// written through at once so a test reads it even after the process was killed.
void log(const std::string &line);
// A test setting: the environment variable QUORREL_FAKE_ENGINE_<name>; empty when unset.
std::string setting(const char *name);

// The engine's view (fake_engine.cpp); NULL before the view controller exists.
QeView *viewOf(QeEngine *engine);
// The view controller ran the application's entry (fake_channels.cpp starts the scripted
// application side), and the engine ends (pending replies are answered with NULL).
void applicationStarted(QeEngine *engine);
void engineEnding(QeEngine *engine);

} // namespace fake_engine
