@echo off
rem Uninstalls VostrelanVirtualCamera, for both architectures: removes the registrations that
rem install.cmd made and deletes the installed folder under Program Files.
rem   uninstall.cmd [/quiet]     (run as administrator; /quiet never waits for a key at the end)
call "%~dp0install.cmd" /uninstall %*
exit /b %errorlevel%
