@echo off
rem Installs binit for the current user only, without administrator rights:
rem copies binit.exe for this Windows to %LOCALAPPDATA%\Programs\binit and
rem adds "Empty into the Recycle Bin" to the context menu of folders and to
rem Send To. uninstall.cmd takes all of it away again.
setlocal
set "arch=x86"
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "arch=x64"
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set "arch=x64"
if not exist "%~dp0%arch%\binit.exe" set "arch=x86"
set "target=%LOCALAPPDATA%\Programs\binit"
if not exist "%target%" mkdir "%target%"
copy /y "%~dp0%arch%\binit.exe" "%target%\binit.exe" >nul
if not exist "%target%\binit.exe" goto failed

set "key=HKCU\Software\Classes\Directory\shell\binit"
reg add "%key%" /ve /d "Empty into the Recycle Bin" /f >nul
if errorlevel 1 goto failed
reg add "%key%" /v Icon /d "%SystemRoot%\System32\shell32.dll,31" /f >nul
reg add "%key%\command" /ve /d "\"%target%\binit.exe\" \"%%1\"" /f >nul
if errorlevel 1 goto failed

rem Send To takes shortcuts; Windows Script Host makes one.
set "sendto=%APPDATA%\Microsoft\Windows\SendTo"
if not exist "%sendto%" mkdir "%sendto%"
set "maker=%TEMP%\binit-shortcut.vbs"
> "%maker%" echo Set shell = CreateObject("WScript.Shell")
>> "%maker%" echo Set link = shell.CreateShortcut("%sendto%\Empty into the Recycle Bin.lnk")
>> "%maker%" echo link.TargetPath = "%target%\binit.exe"
>> "%maker%" echo link.Description = "Empty the folder into the Recycle Bin"
>> "%maker%" echo link.Save
cscript //nologo "%maker%" >nul
del "%maker%"
echo binit is installed for %USERNAME%: right-click a folder, or use Send To.
exit /b 0

:failed
echo binit could not be installed.
exit /b 1
