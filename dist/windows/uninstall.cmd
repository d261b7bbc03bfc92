@echo off
rem Takes away what install.cmd put in place, for the current user: the
rem context menu entry of folders and the program, and what older versions
rem put on a folder's background and in Send To. Paths stay in quotes: a
rem profile path may hold &.
setlocal EnableExtensions DisableDelayedExpansion
reg delete "HKCU\Software\Classes\Directory\shell\binit" /f >nul 2>&1
reg delete "HKCU\Software\Classes\Directory\Background\shell\binit" /f >nul 2>&1
del "%APPDATA%\Microsoft\Windows\SendTo\Empty into the Recycle Bin.lnk" >nul 2>&1
del "%LOCALAPPDATA%\Programs\binit\binit.exe" >nul 2>&1
rmdir "%LOCALAPPDATA%\Programs\binit" >nul 2>&1
echo binit is uninstalled.
exit /b 0
