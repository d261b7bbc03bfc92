@echo off
rem Installs binit for the current user only, without administrator rights:
rem copies binit.exe for this Windows to %LOCALAPPDATA%\Programs\binit and
rem adds "Empty into the Recycle Bin" to the context menu of folders.
rem uninstall.cmd takes all of it away. What an older version put on a
rem folder's background (it shows on the desktop's too) and in Send To (it
rem hands every selected folder to one run) is taken away here.
rem Every path is used in quotes, or as a FOR variable where quotes nest,
rem with delayed expansion off: a profile path holding &, ^, ! or letters
rem outside ASCII stays one path. A profile that this cmd does not reach
rem by its path is refused: Wine's cmd expands a % that an expansion put
rem in the line, Windows' does not. Each step is
rem checked by errorlevel on a line of its own: Wine's cmd runs what
rem follows || even after a success.
setlocal EnableExtensions DisableDelayedExpansion
set "self=%~f0"
call :find_explorer_start
rem A cmd that expands a % in a value again reaches another folder.
if not exist "%LOCALAPPDATA%\" goto unreachable
if not exist "%APPDATA%\" goto unreachable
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

set "key=HKCU\Software\Classes\Directory\shell\binit"
reg add "%key%" /ve /d "Empty into the Recycle Bin" /f >nul
if errorlevel 1 goto failed
reg add "%key%" /v Icon /d "%exe%,0" /f >nul
if errorlevel 1 goto failed
rem Inside \" the quotes no longer hold & in: the path goes in as a FOR
rem variable, put in after the line is read.
for %%e in ("%exe%") do reg add "%key%\command" /ve /d "\"%%~e\" \"%%1\"" /f >nul
if errorlevel 1 goto failed

reg delete "HKCU\Software\Classes\Directory\Background\shell\binit" /f >nul 2>&1
del "%APPDATA%\Microsoft\Windows\SendTo\Empty into the Recycle Bin.lnk" >nul 2>&1
if exist "%APPDATA%\Microsoft\Windows\SendTo\Empty into the Recycle Bin.lnk" goto failed

echo binit is installed for you: right-click a folder and choose
echo "Empty into the Recycle Bin".
call :pause_if_explorer
exit /b 0

:unreachable
echo binit cannot be installed by this script: it does not reach your
echo profile folder by its path (one holding a %% can do that). The
echo installer (binit-VERSION-x64.msi or -x86.msi) can install it.
call :pause_if_explorer
exit /b 1

:failed
echo binit could not be installed: is binit.exe running, or the archive
echo not unpacked whole? The installer (binit-VERSION-x64.msi or -x86.msi)
echo installs the same for you alone.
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
