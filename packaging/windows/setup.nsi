; The setup program of VostrelanVirtualCamera: one program for 32-bit and 64-bit Windows (a 32-bit
; program, the only kind that starts on both). scripts/package.sh builds it from the staged release:
;
;   makensis -DVERSION=<x.y.z> -DSTAGE=<staged release folder> -DOUTFILE=<setup program>
;            -DFILTER_CLASS=<{class identifier of the DirectShow camera}> [-DFILE_VERSION=<a.b.c.d>]
;            [-DSIGN=<command>] packaging/windows/setup.nsi
;
; (scripts/lib/make-setup does.) SIGN, a command with %1 for a file, signs the uninstaller before
; it is packed into the setup. The parts, included at the end: setup-shared.nsh (what the setup
; and the uninstaller share), setup-install.nsh (the setup's sections), setup-uninstall.nsh (the
; uninstaller).
; docs/installer.md says what the setup and its uninstaller do and why; in short:
;
; - Everything goes to "<Program Files>\VostrelanVirtualCamera" (the 64-bit Program Files on 64-bit
;   Windows), always: the camera runs inside other users' and elevated applications, so it must
;   never load from a folder that a user can write. There is no folder to choose.
; - The DLLs are copied under names of their version and registered from there, so that an
;   upgrade works while applications keep the old copy loaded; running programs are renamed aside
;   (Windows lets a running program be renamed, not overwritten); old copies are deleted by the
;   next install or uninstall that finds them unused.
; - The install either completes or leaves the computer as it found it: a failed registration
;   restores the earlier installation's registrations, or takes back its own.
; - The uninstaller runs from the install folder and runs nothing but the programs there and the
;   system's regsvr32.
;
; Exit codes: 0 done, 1 cancelled by the user, 2 failed (the message says which step and why).
; Options: /S silent; /LOG=<file> writes every message to that file as well (ANSI text); /SDK (setup
; only) installs the SDK for producers, as choosing it on the components page does.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!macro Require NAME
  !ifndef ${NAME}
    !error "${NAME} must be defined: makensis -D${NAME}=... (see the top of this file)"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require STAGE
!insertmacro Require OUTFILE
!insertmacro Require FILTER_CLASS
; The version resource's four numbers.
!ifndef FILE_VERSION
  !define FILE_VERSION "${VERSION}.0"
!endif

!define PRODUCT "VostrelanVirtualCamera"
!define PUBLISHER "The VostrelanVirtualCamera developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define CLASS_KEY "Software\Classes\CLSID\${FILTER_CLASS}\InprocServer32"
!define DLL_NAME "${PRODUCT}.dll"
!define PLACEHOLDER "vostrelan_virtual_camera_placeholder.png"
!define PRODUCER "vcam-producer.exe"
!define CAMERA_TOOL "vcam-camera.exe"
!define CAMERA_LOGON "vcam-camera-logon.exe"
!define UNINSTALLER "uninstall.exe"

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}. MIT License."

!ifdef SIGN
  !uninstfinalize '${SIGN}'
!endif

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---- state -------------------------------------------------------------------------------------
Var Log            ; the /LOG file's handle, or empty
Var Is64           ; 1 on 64-bit Windows
Var Regsvr32_64    ; the native regsvr32, for the 64-bit DLL (empty on 32-bit Windows)
Var Regsvr32_32    ; the 32-bit regsvr32
Var Failure        ; set by the helpers below: empty on success, else the message
; The arguments of RunRegsvr32 and RunCameraTool.
Var Action         ; register or unregister; install (--setup) or remove (--teardown)
Var Arch           ; "64-bit" or "32-bit"
Var Regsvr32
Var Dll
; The install's record, for a rollback and the clean-up of old copies.
Var HadFolder      ; 1 when the install folder existed before
Var HadEntry       ; 1 when an earlier installation's Apps & Features entry exists, with:
Var PreviousVersion
Var PreviousSize
Var Previous64     ; the DLL copies an earlier installation had registered in the install folder
Var Previous32
Var New64          ; the DLL copies this install put there
Var New32
Var Attempted64    ; 1 once this install has run regsvr32 on its 64-bit copy
Var Attempted32
Var Registered64   ; 1 once that has succeeded
Var Registered32
Var Windows11      ; 1 once vcam-camera.exe --setup has succeeded
Var Kept           ; 1 when old copies stay, in use by running applications
Var Finish         ; uninstaller: 1 when started only to delete the uninstaller itself
Var StartedFor     ; uninstaller: the folder it was started for

!include "${__FILEDIR__}\setup-shared.nsh"
!include "${__FILEDIR__}\setup-install.nsh"
!include "${__FILEDIR__}\setup-uninstall.nsh"
