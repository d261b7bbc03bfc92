@echo off
rem Installs binit for the current user only, without administrator rights:
rem copies binit.exe for this Windows to %LOCALAPPDATA%\Programs\binit and
rem adds "Empty into the Recycle Bin" to the context menu of folders, of a
rem folder's background and to Send To. uninstall.cmd takes all of it away.
rem Every path is used in quotes or through delayed expansion, so that a
rem profile path holding & or ^ stays one path. Each step is checked by
rem errorlevel on a line of its own: Wine's cmd runs what follows || even
rem after a success.
setlocal EnableExtensions DisableDelayedExpansion
set "self=%~f0"
call :find_explorer_start
set "arch=x86"
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "arch=x64"
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set "arch=x64"
if not exist "%~dp0%arch%\binit.exe" set "arch=x86"
set "source=%~dp0%arch%\binit.exe"
set "target=%LOCALAPPDATA%\Programs\binit"
set "exe=%target%\binit.exe"
if not exist "%source%" goto failed
if not exist "%target%\" mkdir "%target%"
if not exist "%target%\" goto failed
copy /y "%source%" "%exe%" >nul
if errorlevel 1 goto failed
rem A copy over a binit.exe that is running fails or leaves the old one:
rem both must show.
fc /b "%source%" "%exe%" >nul
if errorlevel 1 goto failed
for %%f in ("%source%") do set "source_size=%%~zf"
for %%f in ("%exe%") do set "copied_size=%%~zf"
if not "%source_size%"=="%copied_size%" goto failed

setlocal EnableDelayedExpansion
rem A folder, and the background of an open folder (%%V is that folder).
for %%k in (Directory Directory\Background) do (
    set "key=HKCU\Software\Classes\%%k\shell\binit"
    if "%%k"=="Directory" (set "argument=%%1") else (set "argument=%%V")
    reg add "!key!" /ve /d "Empty into the Recycle Bin" /f >nul
    if errorlevel 1 goto failed
    reg add "!key!" /v Icon /d "!exe!,0" /f >nul
    if errorlevel 1 goto failed
    reg add "!key!\command" /ve /d "\"!exe!\" \"!argument!\"" /f >nul
    if errorlevel 1 goto failed
)

rem Send To takes shortcuts; Windows Script Host makes one.
set "sendto=!APPDATA!\Microsoft\Windows\SendTo"
if not exist "!sendto!\" mkdir "!sendto!"
if not exist "!sendto!\" goto failed
set "maker=!TEMP!\binit-shortcut.vbs"
> "!maker!" echo Set shell = CreateObject("WScript.Shell")
>> "!maker!" echo Set link = shell.CreateShortcut("!sendto!\Empty into the Recycle Bin.lnk")
>> "!maker!" echo link.TargetPath = "!exe!"
>> "!maker!" echo link.IconLocation = "!exe!,0"
>> "!maker!" echo link.Description = "Empty the folder into the Recycle Bin"
>> "!maker!" echo link.Save
cscript //nologo "!maker!" >nul
set "made=%errorlevel%"
del "!maker!" >nul 2>&1
if not "!made!"=="0" goto failed
if not exist "!sendto!\Empty into the Recycle Bin.lnk" goto failed
echo binit is installed for !USERNAME!: right-click a folder or the
echo background of an open folder, or use Send To.
endlocal
call :pause_if_explorer
exit /b 0

:failed
echo binit could not be installed: is binit.exe running, or the archive
echo not unpacked whole?
call :pause_if_explorer
exit /b 1

rem Sets explorer_start when cmd was started for this script alone, as a
rem double-click does (cmd /c ""...install.cmd" "): its window then closes
rem at the end, so the message waits for a key. The command line is looked
rem at through a file, since it may hold & or quotes.
:find_explorer_start
set "explorer_start="
set "started=%TEMP%\binit-started-%RANDOM%.txt"
setlocal EnableDelayedExpansion
> "!started!" echo.!cmdcmdline!
endlocal
find "%self%" "%started%" >nul 2>&1
if not errorlevel 1 set "explorer_start=1"
del "%started%" >nul 2>&1
exit /b 0

:pause_if_explorer
if defined explorer_start pause
exit /b 0
