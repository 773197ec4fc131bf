@echo off
rem Installs VostrelanVirtualCamera for 64-bit and 32-bit applications alike (on 32-bit Windows for
rem 32-bit applications only), or removes it again.
rem
rem   install.cmd [/quiet]              install the camera
rem   install.cmd /uninstall [/quiet]   uninstall it (what uninstall.cmd does)
rem
rem Run it as administrator from the folder the release zip was extracted to. It copies x64\ and
rem x86\ into "%ProgramFiles%\VostrelanVirtualCamera" (the 64-bit Program Files on 64-bit Windows),
rem where only administrators may change files, and registers the camera from there: the camera
rem runs inside other users' and elevated applications, so it must never load from a folder that a
rem user can write. The extracted folder is not needed afterwards.
rem
rem Upgrades: Windows cannot replace a DLL that running applications have loaded. Each install
rem therefore copies the DLL under a name of its own version (VostrelanVirtualCamera-<version>.dll,
rem with -2, -3, ... when that name is in use) and registers that one; the applications keep the
rem old copy until they end, new ones load the new copy, and each install and uninstall deletes
rem the old copies that nobody uses any more. A running vcam-producer.exe is renamed aside (Windows
rem lets a running program be renamed, not overwritten) and deleted the same way. The settings
rem file and the placeholder picture live beside the DLLs in the installed folder; an install
rem keeps both.
rem
rem Windows 11: on 64-bit Windows the install ends by running x64\vcam-camera.exe --setup, which
rem makes the camera a Windows 11 camera as well, for the applications that list only those (the
rem Camera app, packaged apps, WebView2-based clients): one for each user, which only that user's
rem applications see. It registers the camera of the user at the console and the sign-in entry
rem (x64\vcam-camera-logon.exe) that makes each registered user's camera when they sign in, makes
rem the installing account's own, and removes the camera earlier versions made for all users; the
rem media source's class comes with the 64-bit DLL's registration. Before Windows 11 no camera is
rem made, with a note; uninstalling runs --teardown first.
rem
rem Started from Explorer the window waits for a key at the end; /quiet never waits.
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
set "version=@VCAM_VERSION@"
rem The DirectShow camera's class, whose registration an uninstall without DLL copies looks for.
set "class_id=@VCAM_FILTER_CLASS@"
set "apps_entry=Software\Microsoft\Windows\CurrentVersion\Uninstall\VostrelanVirtualCamera"
set "dll_name=VostrelanVirtualCamera.dll"
set "placeholder=vostrelan_virtual_camera_placeholder.png"
set "producer=vcam-producer.exe"
set "camera_tool=vcam-camera.exe"
set "camera_logon=vcam-camera-logon.exe"
set "here=%~dp0"

rem A 32-bit cmd on 64-bit Windows sees SysWOW64 under the name System32 (Sysnative is the real,
rem 64-bit System32 for it) and the 32-bit Program Files under %ProgramFiles%; %ProgramW6432% is
rem the 64-bit one for 32-bit and 64-bit programs alike.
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
set "program_files=%ProgramW6432%"
set "view_32=/reg:32"
set "view_native=/reg:64"
goto architecture_known
:windows_32
set "regsvr32_64="
set "regsvr32_32=%SystemRoot%\System32\regsvr32.exe"
set "program_files=%ProgramFiles%"
set "view_32="
set "view_native="
:architecture_known
if not defined program_files (
  echo Cannot find the Program Files folder: the environment variable is not set.
  set "result=1"
  goto finish
)
set "target=%program_files%\%camera%"

set "result=1"
call :check_administrator
if errorlevel 1 goto finish
if "%mode%"=="uninstall" goto uninstall

rem ---- install ---------------------------------------------------------------------------------
rem (Results are tested with "if errorlevel" on a line of their own: Wine's cmd does not honour
rem the exit code of "call :label" in "||" and "&&".)
rem Everything is checked and copied before the registration changes, so that a failure up to
rem there leaves an earlier installation as it was.
if not defined regsvr32_64 goto check_32
call :require_package x64
if errorlevel 1 goto finish
call :require_file "%here%x64\%camera_tool%"
if errorlevel 1 goto finish
call :require_file "%here%x64\%camera_logon%"
if errorlevel 1 goto finish
:check_32
call :require_package x86
if errorlevel 1 goto finish

if not defined regsvr32_64 goto copy_32
call :copy_folder x64
if errorlevel 1 goto finish
set "installed64=%installed%"
copy /y "%here%x64\%camera_tool%" "%target%\x64\%camera_tool%" >nul 2>&1
if errorlevel 1 goto camera_tool_not_copied
copy /y "%here%x64\%camera_logon%" "%target%\x64\%camera_logon%" >nul 2>&1
if not errorlevel 1 goto copy_32
echo FAILED to copy %camera_logon% into "%target%\x64".
goto finish
:camera_tool_not_copied
echo FAILED to copy %camera_tool% into "%target%\x64".
goto finish
:copy_32
call :copy_folder x86
if errorlevel 1 goto finish
set "installed32=%installed%"

if not defined regsvr32_64 goto install_32
set "arch=64-bit" & set "dll=%installed64%" & set "regsvr32=%regsvr32_64%"
call :run_regsvr32 register
if errorlevel 1 goto finish
echo Registered the 64-bit camera for 64-bit applications.
:install_32
set "arch=32-bit" & set "dll=%installed32%" & set "regsvr32=%regsvr32_32%"
call :run_regsvr32 register
if not errorlevel 1 goto installed
if not defined regsvr32_64 goto finish
rem Leave nothing half-installed: take the 64-bit registration back.
set "arch=64-bit" & set "dll=%installed64%" & set "regsvr32=%regsvr32_64%"
call :run_regsvr32 unregister
if not errorlevel 1 echo The 64-bit registration was undone again; nothing is installed.
goto finish

:installed
echo Registered the 32-bit camera for 32-bit applications.
if not defined regsvr32_64 goto windows11_done
call :run_camera_tool install
if errorlevel 1 goto windows11_failed
:windows11_done
set "kept="
if defined regsvr32_64 call :remove_old_copies x64 "%installed64%"
call :remove_old_copies x86 "%installed32%"
echo.
echo %camera% %version% is installed in "%target%".
echo Applications list it among their cameras once they are restarted. The extracted folder
echo "%here:~0,-1%" is not needed any more; keep it (or the zip) to uninstall.
if defined kept echo Older copies of the camera or the producer stay in use by running applications until they end; the next install or uninstall deletes them.
set "result=0"
goto finish
:windows11_failed
echo.
echo The camera is installed for DirectShow applications, but not as a Windows 11 camera (see
echo above). Run install.cmd again once that is mended.
goto finish

rem ---- uninstall -------------------------------------------------------------------------------
:uninstall
set "result=0"
if not defined regsvr32_64 goto uninstall_32
rem The Windows 11 camera first: it names the 64-bit DLL's class. A failure keeps the files.
call :run_camera_tool remove
if errorlevel 1 set "result=1"
set "arch=64-bit" & set "regsvr32=%regsvr32_64%"
call :unregister_one x64 /reg:64
:uninstall_32
set "arch=32-bit" & set "regsvr32=%regsvr32_32%"
call :unregister_one x86 %view_32%
echo.
if not "%result%"=="0" goto uninstall_failed
rem The setup program's entry in Apps & Features, when the camera was installed with it: its
rem uninstaller goes with the folder.
"%SystemRoot%\System32\reg.exe" delete "HKLM\%apps_entry%" /f %view_native% >nul 2>&1
rem The cameras' options (vcam-camera --set) for every user of this computer go with the cameras.
if defined ProgramData if exist "%ProgramData%\%camera%\" rmdir /s /q "%ProgramData%\%camera%" >nul 2>&1
if exist "%target%\" rmdir /s /q "%target%" >nul 2>&1
if exist "%target%\" goto uninstalled_but_in_use
echo %camera% is uninstalled and "%target%" is deleted.
goto finish
:uninstalled_but_in_use
echo %camera% is uninstalled. Running applications still use files in "%target%":
echo close them, then delete that folder (or run uninstall.cmd again).
goto finish
:uninstall_failed
echo Uninstalling %camera% failed; see the messages above. The installed files were left alone.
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
echo %script% needs administrator rights to install or uninstall the camera.
echo Right-click it and choose "Run as administrator", or run it from a Command Prompt that was
echo opened with "Run as administrator".
exit /b 1

:require_file
if exist "%~1" exit /b 0
echo Missing file "%~1".
echo Extract the whole zip archive into a folder first and run %script% from there.
exit /b 1

rem Checks that the package's folder %1 (x64 or x86) holds everything that is installed from it.
:require_package
call :require_file "%here%%~1\%dll_name%"
if errorlevel 1 exit /b 1
call :require_file "%here%%~1\%placeholder%"
if errorlevel 1 exit /b 1
call :require_file "%here%%~1\%producer%"
if errorlevel 1 exit /b 1
exit /b 0

rem Copies the package's folder %1 (x64 or x86) into the installed folder; sets installed to the
rem full name of the DLL copy to register.
:copy_folder
set "folder=%target%\%~1"
set "source=%here%%~1"
if not exist "%folder%\" mkdir "%folder%" >nul 2>&1
if exist "%folder%\" goto folder_made
echo FAILED to create the folder "%folder%".
exit /b 1
:folder_made
rem A placeholder picture of the user's own (or the one an earlier install put there) stays.
if exist "%folder%\%placeholder%" goto placeholder_placed
copy /y "%source%\%placeholder%" "%folder%\%placeholder%" >nul 2>&1
if not errorlevel 1 goto placeholder_placed
echo FAILED to copy %placeholder% into "%folder%".
exit /b 1
:placeholder_placed
copy /y "%source%\%producer%" "%folder%\%producer%" >nul 2>&1
if not errorlevel 1 goto producer_placed
rem A running producer's program cannot be overwritten, but it can be renamed: it goes aside
rem under %producer%.old<n>, and is deleted like an old DLL copy once it has ended.
for %%n in (1 2 3 4 5 6 7 8 9) do if exist "%folder%\%producer%" ren "%folder%\%producer%" "%producer%.old%%n" >nul 2>&1
copy /y "%source%\%producer%" "%folder%\%producer%" >nul 2>&1
if not errorlevel 1 goto producer_placed
echo FAILED to copy %producer% into "%folder%".
exit /b 1
:producer_placed
rem The first of the DLL's names that can be written: a name that a running application has
rem loaded cannot.
set "installed="
for %%n in (1 2 3 4 5 6 7 8 9) do if not defined installed call :copy_dll %%n
if defined installed exit /b 0
echo FAILED to copy %dll_name% into "%folder%": every name for this version is in use. Close the
echo applications that use the camera and run %script% again.
exit /b 1

rem Copies the DLL from %source% to %folder% under the version's name with attempt %1.
:copy_dll
set "copy_name=%folder%\%camera%-%version%.dll"
if not "%~1"=="1" set "copy_name=%folder%\%camera%-%version%-%~1.dll"
copy /y "%source%\%dll_name%" "%copy_name%" >nul 2>&1
if errorlevel 1 exit /b 1
set "installed=%copy_name%"
exit /b 0

rem Deletes the DLL copies in the installed folder %1 (x64 or x86) except %2, the registered one,
rem and the producer programs put aside. A file that a running application uses cannot be
rem deleted: kept is then set. (The wildcards are matched in the current folder: Wine's "for"
rem matches none with a folder in them.)
:remove_old_copies
if not exist "%target%\%~1\" exit /b 0
pushd "%target%\%~1"
for %%f in (%camera%-*.dll) do if /i not "%%~ff"=="%~f2" del /f /q "%%~ff" >nul 2>&1
for %%f in (%producer%.old*) do del /f /q "%%~ff" >nul 2>&1
for %%f in (%camera%-*.dll) do if /i not "%%~ff"=="%~f2" set "kept=1"
for %%f in (%producer%.old*) do set "kept=1"
popd
exit /b 0

rem Unregisters the %arch% camera with a copy of its DLL in the installed folder %1 (x64 or x86),
rem with the registry view %2. Only what an install put there, where only administrators may
rem change files, is run as administrator: never a file of the package, which its user can write.
rem With no copy left there, a camera that is no longer registered needs nothing, and one that
rem still is cannot be unregistered. A failure sets result to 1.
:unregister_one
set "unregistered="
set "tried="
if not exist "%target%\%~1\" goto no_installed_copy
pushd "%target%\%~1"
for %%f in (%camera%-*.dll) do if not defined unregistered call :try_unregister "%%~ff"
popd
if defined unregistered goto unregistered_one
if defined tried goto unregister_failed
:no_installed_copy
"%SystemRoot%\System32\reg.exe" query "HKLM\Software\Classes\CLSID\%class_id%\InprocServer32" %~2 >nul 2>&1
if errorlevel 1 goto not_registered
echo FAILED to unregister the %arch% camera: "%target%\%~1" holds no copy of its DLL to unregister it with. Run install.cmd again, then uninstall.cmd.
:unregister_failed
set "result=1"
exit /b 1
:not_registered
echo The %arch% camera is not registered.
exit /b 0
:unregistered_one
echo Unregistered the %arch% camera.
exit /b 0

:try_unregister
set "dll=%~1"
set "tried=1"
call :run_regsvr32 unregister
if not errorlevel 1 set "unregistered=1"
exit /b 0

rem Runs the installed vcam-camera.exe with --setup (%1 install) or --teardown (%1 remove); never
rem the package's, which its user can write. Before Windows 11 it makes no camera (exit code 3): a
rem note, no failure.
:run_camera_tool
set "tool=%target%\x64\%camera_tool%"
set "option=--teardown"
if "%~1"=="install" set "option=--setup"
if exist "%tool%" goto camera_tool_found
if "%~1"=="install" echo FAILED to install the Windows 11 camera: "%tool%" is missing.
if "%~1"=="install" exit /b 1
echo Note: no %camera_tool% to remove a Windows 11 camera with; skipped.
exit /b 0
:camera_tool_found
"%tool%" %option%
set "code=%errorlevel%"
if "%code%"=="0" exit /b 0
if "%code%"=="3" goto camera_tool_unavailable
set "why=unknown failure"
if "%code%"=="1" set "why=a system call failed"
if "%code%"=="4" set "why=administrator rights are missing, or the camera privacy setting denies access"
if "%code%"=="5" set "why=the 64-bit DLL did not register the camera's class"
echo FAILED to %~1 the Windows 11 camera: "%tool%" %option% exited with code %code% (%why%).
exit /b 1
:camera_tool_unavailable
echo Note: no Windows 11 camera on this Windows (see the line above); the camera serves DirectShow applications.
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
