$ErrorActionPreference = 'Stop'
$resultFolder = 'C:\Users\dev\AppData\Local\Temp\platform-app-updates'
$resultLog = Join-Path $resultFolder 'platform-app-update-result.log'
$failedMarker = Join-Path $resultFolder 'platform-app-update-failed.json'
$successMarker = Join-Path $resultFolder 'platform-app-update-success.json'
$installLog = Join-Path $env:TEMP 'platform-app-update-install.log'
$uacCancelledCode = 1223
$appPath = 'C:\Program Files\Trelvix Quorrel\trelvix_quorrel.exe'
$installDir = 'C:\Program Files\Trelvix Quorrel'
$processId = 5120
$exeName = 'trelvix_quorrel.exe'
$installerPath = 'C:\Users\dev\AppData\Local\Temp\platform-app-update-Ab12Cd\trelvix-quorrel-0.27.0-210.exe'
$expectedSha256 = '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08'
$expectedVersion = '0.27.0.210'
$requiresElevation = $true
$scopeArg = ''
$installerArgs = '/VERYSILENT /SUPPRESSMSGBOXES ' + $scopeArg + '/FORCECLOSEAPPLICATIONS /NORESTART /LOG="' + $installLog + '" /DIR="' + $installDir + '"'

function Write-ResultLine([string]$message, [long]$exitCode) {
    $line = '[' + (Get-Date).ToString('o') + '] ' + $message + ' (exit=' + $exitCode + ')'
    Add-Content -LiteralPath $resultLog -Value $line -Encoding UTF8
}

function Write-FailedMarker([string]$message, [long]$exitCode) {
    $marker = [ordered]@{
        exitCode = $exitCode
        message = $message
        installLog = $installLog
        timestamp = (Get-Date).ToString('o')
    }
    $marker | ConvertTo-Json | Set-Content -LiteralPath $failedMarker -Encoding UTF8
}

function Write-SuccessMarker([string]$executable) {
    $marker = [ordered]@{
        applicationExecutable = $executable
        installDir = (Split-Path -Parent $executable)
        timestamp = (Get-Date).ToString('o')
    }
    $marker | ConvertTo-Json | Set-Content -LiteralPath $successMarker -Encoding UTF8
}

function Test-ElevationCancelled([string]$message) {
    if ([string]::IsNullOrWhiteSpace($message)) { return $false }
    $text = $message.ToLowerInvariant()
    $needles = @('canceled by the user', 'cancelled by the user', 'operation was canceled',
        'operation was cancelled', 'the operation was canceled', 'durch den benutzer abgebrochen',
        'vom benutzer abgebrochen', '1223')
    foreach ($needle in $needles) {
        if ($text.Contains($needle)) { return $true }
    }
    return $false
}

function Test-ExpectedVersion([string]$path) {
    if ([string]::IsNullOrWhiteSpace($expectedVersion) -or [string]::IsNullOrWhiteSpace($path)) {
        return $false
    }
    if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { return $false }
    try {
        $productVersion = (Get-Item -LiteralPath $path).VersionInfo.ProductVersion
    } catch {
        return $false
    }
    if ([string]::IsNullOrWhiteSpace($productVersion)) { return $false }
    $version = $productVersion.Replace('+', '.').Trim()
    if ($version -eq $expectedVersion) { return $true }
    return $version.StartsWith($expectedVersion + '.', [System.StringComparison]::Ordinal)
}

function Find-UpdatedExecutable {
    $candidates = @(Join-Path $installDir $exeName)
    if ($env:ProgramFiles) {
        $candidates += Join-Path (Join-Path $env:ProgramFiles 'Trelvix Quorrel') $exeName
    }
    if ($env:LOCALAPPDATA) {
        $programs = Join-Path $env:LOCALAPPDATA 'Programs'
        $candidates += Join-Path (Join-Path $programs 'Trelvix Quorrel') $exeName
    }
    $candidates += $appPath
    foreach ($candidate in $candidates) {
        if (Test-ExpectedVersion $candidate) { return $candidate }
    }
    return $null
}

if ($processId -gt 0) {
    $deadline = (Get-Date).AddSeconds(60)
    while (((Get-Date) -lt $deadline) -and (Get-Process -Id $processId -ErrorAction SilentlyContinue)) {
        Start-Sleep -Milliseconds 300
    }
}
Get-Process -Name 'trelvix_quorrel', 'brinmoor_application' -ErrorAction SilentlyContinue |
    Stop-Process -Force -ErrorAction SilentlyContinue
Start-Sleep -Seconds 2

try {
    $actualSha256 = (Get-FileHash -LiteralPath $installerPath -Algorithm SHA256).Hash.ToLowerInvariant()
    if ($actualSha256 -ne $expectedSha256) {
        Write-ResultLine 'Installer checksum mismatch' 1
        Write-FailedMarker 'Installer checksum mismatch' 1
        exit 1
    }
    $startInfo = New-Object System.Diagnostics.ProcessStartInfo
    $startInfo.FileName = $installerPath
    $startInfo.Arguments = $installerArgs
    $startInfo.UseShellExecute = $true
    if ($requiresElevation) { $startInfo.Verb = 'RunAs' }
    $installer = [System.Diagnostics.Process]::Start($startInfo)
    if ($null -eq $installer) {
        Write-ResultLine 'UAC cancelled' $uacCancelledCode
        Write-FailedMarker 'UAC cancelled' $uacCancelledCode
        exit $uacCancelledCode
    }
    $installer.WaitForExit()
    $installerExitCode = 0
    try { $installerExitCode = $installer.ExitCode } catch { $installerExitCode = 0 }
    if ($installerExitCode -ne 0) {
        Write-ResultLine ('Installer failed with exit code ' + $installerExitCode) $installerExitCode
        Write-FailedMarker 'Installer failed' $installerExitCode
        exit $installerExitCode
    }
    $found = Find-UpdatedExecutable
    $deadline = (Get-Date).AddSeconds(90)
    while (($null -eq $found) -and ((Get-Date) -lt $deadline)) {
        Start-Sleep -Seconds 1
        $found = Find-UpdatedExecutable
    }
    if ($null -eq $found) {
        Write-ResultLine 'Installer finished but the application version did not change' 1
        Write-FailedMarker 'Installer did not replace the application' 1
        exit 1
    }
    Write-ResultLine 'Update installed successfully' 0
    Write-SuccessMarker $found
    Start-Process -FilePath $found
    exit 0
} catch {
    $message = $_.Exception.Message
    if (Test-ElevationCancelled $message) {
        Write-ResultLine 'UAC cancelled' $uacCancelledCode
        Write-FailedMarker 'UAC cancelled' $uacCancelledCode
        exit $uacCancelledCode
    }
    Write-ResultLine ('Update script error: ' + $message) 1
    Write-FailedMarker 'Update script error' 1
    exit 1
}
