#pragma once

#include <QStringView>

#include <array>

// The fixed German texts of a developer tool's status. The workspace service writes them into
// its tool statuses and LocalClientMessages matches them exactly to give the UI its localised
// wording, so both sides must use these constants.
namespace quorrel::core::tool_status_text {

// Version labels, each shown through its own localised text.
inline constexpr QStringView notInstalled = u"Nicht installiert";
inline constexpr QStringView asdfMissing = u"asdf fehlt";
inline constexpr QStringView shellPathMissing = u"Shell-PATH fehlt";
inline constexpr QStringView homebrewMissing = u"Homebrew fehlt";
inline constexpr QStringView gitBashMissing = u"Git Bash fehlt";
inline constexpr QStringView identityMissing = u"Name und E-Mail fehlen";
inline constexpr QStringView pluginInstalled = u"Plugin installiert";
inline constexpr QStringView pluginMissing = u"Plugin fehlt";
inline constexpr QStringView notFound = u"Nicht gefunden";
inline constexpr QStringView sdkIncomplete = u"SDK unvollständig";
inline constexpr QStringView dockerDesktopNotRunning = u"Docker Desktop nicht gestartet";
inline constexpr QStringView dockerCliOnly = u"Nur Docker-CLI installiert";
inline constexpr QStringView extensionAllEditors = u"In allen Editoren installiert";
inline constexpr QStringView extensionNoEditors = u"Keine Editoren gefunden";
inline constexpr QStringView manageVersions = u"Versionen verwalten";
inline constexpr QStringView versionInstalledInactive = u"Version installiert, nicht aktiv";
inline constexpr QStringView oneVersionInstalled = u"1 Version installiert";
inline constexpr QStringView installed = u"Installiert";

inline constexpr std::array<QStringView, 18> fixedVersionLabels = {
    notInstalled,
    asdfMissing,
    shellPathMissing,
    homebrewMissing,
    gitBashMissing,
    identityMissing,
    pluginInstalled,
    pluginMissing,
    notFound,
    sdkIncomplete,
    dockerDesktopNotRunning,
    dockerCliOnly,
    extensionAllEditors,
    extensionNoEditors,
    manageVersions,
    versionInstalledInactive,
    oneVersionInstalled,
    installed,
};

// A number of versions: the number, then this suffix ("3 Versionen installiert").
inline constexpr QStringView versionsInstalledSuffix = u" Versionen installiert";
// Some editors have the extension: the prefix, then the count and ")" ("... (2/3)").
inline constexpr QStringView partiallyInstalled = u"Teilweise installiert";
inline constexpr QStringView partiallyInstalledPrefix = u"Teilweise installiert (";

// Install labels (the action button). Docker's is matched exactly; for other tools the label is
// matched in lower case by its last word.
inline constexpr QStringView dockerDesktopStart = u"Docker Desktop starten";
inline constexpr QStringView startWord = u"starten";
inline constexpr QStringView updateWord = u"aktualisieren";
inline constexpr QStringView configureWord = u"konfigurieren";

// Fragments that a tool's German info text contains to select a localised explanation.
inline constexpr QStringView gitForWindowsInfo = u"Git for Windows";
inline constexpr QStringView gitMustBeInstalledInfo = u"Git muss installiert";
inline constexpr QStringView gitBashInstalledInfo = u"Git Bash sind installiert";
inline constexpr QStringView gitConfigureInfo = u"Konfigurieren";
inline constexpr QStringView asdfPluginInfo = u"asdf Plugin";

// Values of the metadata "platformUnavailableReason".
inline constexpr QStringView unavailableAsdfWindows = u"asdf-windows";
inline constexpr QStringView unavailableDesktopApp = u"desktop-app";

} // namespace quorrel::core::tool_status_text
