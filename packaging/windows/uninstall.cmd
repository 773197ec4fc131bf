@echo off
rem Uninstalls VostrelanVirtualCamera, for both architectures: removes the Windows 11 camera (on
rem 64-bit Windows, with vcam-camera.exe --remove) and the registrations that install.cmd made, and
rem deletes the installed folder under Program Files. It runs only the programs and DLLs installed
rem there, and the system's regsvr32, never those beside it in the package.
rem   uninstall.cmd [/quiet]     (run as administrator; /quiet never waits for a key at the end)
call "%~dp0install.cmd" /uninstall %*
exit /b %errorlevel%
