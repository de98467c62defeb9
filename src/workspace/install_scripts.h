#pragma once

#include <QString>

namespace quorrel::workspace {

// The Git Bash scripts of the install steps. Each begins with windowsRefreshPathScript() and
// reaches Windows through cygpath, powershell.exe and Windows programs. PowerShell commands are
// constant texts: folders and values reach them in environment variables, never spliced in.
// Downloads go through curl over https only, redirects included.

// SHA-256 digests of one release file per processor architecture, lower-case hexadecimal. An
// empty digest matches nothing, so a download without a pinned digest is refused.
struct ReleaseDigests
{
    QString amd64;
    QString arm64;
};

// The pinned digests of the release files the scripts download and run.
ReleaseDigests hvmReleaseDigests();
ReleaseDigests pvmReleaseDigests(); // PVM ships an x64 build only
QString androidCommandLineToolsDigest();

// A Posix shell word that stands for the text literally: single quotes, each ' as '\''.
QString posixShellQuoted(const QString &text);

// The bash definition of `_windows_refresh_path`, which puts the usual tool folders in front of
// PATH, followed by a call of it; ends with a line feed.
QString windowsRefreshPathScript();
// `_windows_verify_sha256 FILE DIGEST`: 0 when the file's SHA-256 is the digest, else a German
// line and 1.
QString windowsVerifySha256Function();
// `_windows_prepend_user_path FOLDER` (the user-scope Path gets the folder in front unless one of
// its ";" entries already names it) and `_windows_set_user_env NAME VALUE`.
QString windowsUserEnvironmentFunctions();

// The shell functions that find nvm-windows (setting NVM_CMD) and the Dart SDK, as the install
// and the removal of their tools share them.
QString windowsResolveNvmFunction();
QString windowsResolveDartFunction();

QString fvmInstallScript();
QString nvmPathScript();
QString nodeInstallScript();
// The npm install of an AI command-line tool's package ("@openai/codex").
QString npmCliInstallScript(const QString &npmPackage);
QString hvmInstallScript(const ReleaseDigests &digests = hvmReleaseDigests());
QString pvmInstallScript(const ReleaseDigests &digests = pvmReleaseDigests());

// `_zv_cli_ensure_shell_path` with its helpers: appends the tool's PATH block to the start-up
// files of the default shell, chosen by the same five shell kinds as the inventory's check.
QString zvCliShellPathFunctions();
// Reads the manifest at the address (https only), downloads the executable it names, checks
// the manifest's SHA-256 when it names one, swaps it in with a rollback and puts the folder on
// the user's Path and the default shell's PATH.
QString zvCliInstallScript(const QString &manifestUrl);
QString zvCliShellPathScript();

} // namespace quorrel::workspace
