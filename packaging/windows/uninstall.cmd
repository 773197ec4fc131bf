@echo off
rem Removes the VostrelanVirtualCamera registration that install.cmd made, for both architectures.
rem   uninstall.cmd [/quiet]     (run as administrator; /quiet never waits for a key at the end)
call "%~dp0install.cmd" /uninstall %*
exit /b %errorlevel%
