// The native plug-in libraries beside the executable, loaded once and kept for the process.
#pragma once

// An export of the plug-in library <name>.dll; null when the library or the export is missing.
void *nativePluginSymbol(const char *pluginName, const char *symbolName);
