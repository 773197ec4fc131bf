@echo off
rem Registers VostrelanVirtualCamera with DirectShow for 64-bit and 32-bit applications alike
rem (on 32-bit Windows for 32-bit applications only), or removes that registration again.
rem
rem   install.cmd [/quiet]              register the camera
rem   install.cmd /uninstall [/quiet]   unregister it (what uninstall.cmd does)
rem
rem Run it as administrator from the folder the release zip was extracted to. Windows loads the
rem camera from where its files are: keep that folder, and run uninstall.cmd before moving or
rem deleting it. Started from Explorer the window waits for a key at the end; /quiet never waits.
rem Exit code 0 on success, 1 on any failure; the message says exactly what failed.

setlocal EnableExtensions DisableDelayedExpansion
set "mode=install"
set "quiet="
set "script=install.cmd"

:parse_arguments
if "%~1"=="" goto arguments_parsed
if /i "%~1"=="/uninstall" set "mode=uninstall" & set "script=uninstall.cmd" & shift & goto parse_arguments
if /i "%~1"=="/quiet" set "quiet=1" & shift & goto parse_arguments
echo Unknown option "%~1". Usage: %script% [/quiet]
set "result=1"
goto finish
:arguments_parsed

set "camera=VostrelanVirtualCamera"
set "dll_name=VostrelanVirtualCamera.dll"
set "here=%~dp0"
set "dll64=%here%x64\%dll_name%"
set "dll32=%here%x86\%dll_name%"

rem A 32-bit cmd on 64-bit Windows sees SysWOW64 under the name System32; Sysnative is the real
rem (64-bit) System32 for it.
set "native_system=%SystemRoot%\System32"
if defined PROCESSOR_ARCHITEW6432 set "native_system=%SystemRoot%\Sysnative"
set "os_arch=%PROCESSOR_ARCHITECTURE%"
if defined PROCESSOR_ARCHITEW6432 set "os_arch=%PROCESSOR_ARCHITEW6432%"
if /i "%os_arch%"=="AMD64" goto windows_64
if /i "%os_arch%"=="x86" goto windows_32
echo This package is for x86 and x64 Windows; this computer reports the processor architecture "%os_arch%".
set "result=1"
goto finish

:windows_64
set "regsvr32_64=%native_system%\regsvr32.exe"
set "regsvr32_32=%SystemRoot%\SysWOW64\regsvr32.exe"
goto architecture_known
:windows_32
set "regsvr32_64="
set "regsvr32_32=%SystemRoot%\System32\regsvr32.exe"
:architecture_known

set "result=1"
call :check_administrator
if errorlevel 1 goto finish
if "%mode%"=="uninstall" goto uninstall

rem ---- install ---------------------------------------------------------------------------------
rem (Results are tested with "if errorlevel" on a line of their own: Wine's cmd does not honour
rem the exit code of "call :label" in "||" and "&&".)
if not defined regsvr32_64 goto check_32
call :require_file "%dll64%"
if errorlevel 1 goto finish
:check_32
call :require_file "%dll32%"
if errorlevel 1 goto finish

if not defined regsvr32_64 goto install_32
set "arch=64-bit" & set "dll=%dll64%" & set "regsvr32=%regsvr32_64%"
call :run_regsvr32 register
if errorlevel 1 goto finish
echo Registered the 64-bit camera for 64-bit applications.
:install_32
set "arch=32-bit" & set "dll=%dll32%" & set "regsvr32=%regsvr32_32%"
call :run_regsvr32 register
if not errorlevel 1 goto installed
if not defined regsvr32_64 goto finish
rem Leave nothing half-installed: take the 64-bit registration back.
set "arch=64-bit" & set "dll=%dll64%" & set "regsvr32=%regsvr32_64%"
call :run_regsvr32 unregister
if not errorlevel 1 echo The 64-bit registration was undone again; nothing is installed.
goto finish

:installed
echo Registered the 32-bit camera for 32-bit applications.
echo.
echo %camera% is installed. Applications list it among their cameras once they are restarted.
echo Windows loads it from "%here:~0,-1%": keep this folder, and run uninstall.cmd before moving or deleting it.
set "result=0"
goto finish

rem ---- uninstall -------------------------------------------------------------------------------
:uninstall
set "result=0"
if not defined regsvr32_64 goto uninstall_32
set "arch=64-bit" & set "dll=%dll64%" & set "regsvr32=%regsvr32_64%"
call :unregister_one
:uninstall_32
set "arch=32-bit" & set "dll=%dll32%" & set "regsvr32=%regsvr32_32%"
call :unregister_one
echo.
if "%result%"=="0" (echo %camera% is uninstalled. This folder can be deleted now.) else (echo Uninstalling %camera% failed; see the messages above.)
goto finish

rem ---- helpers ---------------------------------------------------------------------------------

rem fltmc, the filter manager's control program on every Windows since Vista, answers only an
rem administrator (an elevated one, with User Account Control). Unlike "net session" it does not
rem depend on the Server service running.
:check_administrator
if not exist "%native_system%\fltmc.exe" (
  echo Cannot check for administrator rights: "%native_system%\fltmc.exe" is missing.
  exit /b 1
)
"%native_system%\fltmc.exe" >nul 2>&1
if "%errorlevel%"=="0" exit /b 0
echo %script% needs administrator rights to change the camera registration.
echo Right-click it and choose "Run as administrator", or run it from a Command Prompt that was
echo opened with "Run as administrator".
exit /b 1

:require_file
if exist "%~1" exit /b 0
echo Missing file "%~1".
if "%mode%"=="install" echo Extract the whole zip archive into a folder first and run %script% from there.
if "%mode%"=="uninstall" echo Without it the %arch% registration cannot be removed: put the folder back where the camera was installed from and run %script% there.
exit /b 1

rem Unregisters the %arch% camera at %dll%; a failure sets result to 1.
:unregister_one
call :require_file "%dll%"
if errorlevel 1 (set "result=1" & exit /b 1)
call :run_regsvr32 unregister
if errorlevel 1 (set "result=1" & exit /b 1)
echo Unregistered the %arch% camera.
exit /b 0

rem Runs regsvr32 silently on %dll% with %regsvr32% (for %arch%); %1 is register or unregister.
rem regsvr32 gives no message with /s, so its exit code is turned into one here.
:run_regsvr32
set "switches=/s"
if "%~1"=="unregister" set "switches=/s /u"
if not exist "%regsvr32%" (
  echo FAILED to %~1 the %arch% camera: "%regsvr32%" is missing.
  exit /b 1
)
"%regsvr32%" %switches% "%dll%"
set "code=%errorlevel%"
if "%code%"=="0" exit /b 0
set "why=unknown failure"
if "%code%"=="1" set "why=regsvr32 did not accept its arguments"
if "%code%"=="2" set "why=COM could not be initialised"
if "%code%"=="3" set "why=Windows could not load the DLL: the file is damaged, of the wrong architecture, or blocked"
if "%code%"=="4" set "why=the DLL lacks the entry point regsvr32 calls"
if "%code%"=="5" set "why=the DLL could not change its registration, for example for want of administrator rights"
echo FAILED to %~1 the %arch% camera: "%regsvr32%" %switches% "%dll%" exited with code %code% (%why%).
exit /b 1

:finish
if defined quiet goto leave
rem Started from Explorer (cmd /c with this script) the window would close before the message
rem can be read. From a Command Prompt cmdcmdline holds no /c and nothing waits.
setlocal EnableDelayedExpansion
set "launch=!cmdcmdline!"
if defined launch if /i not "!launch:/c =!"=="!launch!" (echo. & pause)
endlocal
:leave
exit /b %result%
