@echo off
rem Takes away what install.cmd put in place, for the current user: the
rem context menu entries of folders and of a folder's background, the Send
rem To shortcut and the program. Paths stay in quotes: a profile path may
rem hold &.
setlocal EnableExtensions DisableDelayedExpansion
reg delete "HKCU\Software\Classes\Directory\shell\binit" /f >nul 2>&1
reg delete "HKCU\Software\Classes\Directory\Background\shell\binit" /f >nul 2>&1
del "%APPDATA%\Microsoft\Windows\SendTo\Empty into the Recycle Bin.lnk" >nul 2>&1
del "%LOCALAPPDATA%\Programs\binit\binit.exe" >nul 2>&1
rmdir "%LOCALAPPDATA%\Programs\binit" >nul 2>&1
echo binit is uninstalled.
exit /b 0
