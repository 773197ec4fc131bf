; Included by setup.nsi: the uninstaller that the setup writes into the install folder.

Function un.onInit
  ; The uninstaller removes the camera from the one folder the setup installs to, and nothing else.
  StrCpy $StartedFor $INSTDIR
  Call un.Setup
  ${If} $Failure != ""
    !insertmacro Fail "un."
  ${EndIf}
  ${If} $StartedFor != $INSTDIR
    StrCpy $Failure "This uninstaller removes ${PRODUCT} from $\"$INSTDIR$\"; it was started for $\"$StartedFor$\"."
    !insertmacro Fail "un."
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/FINISH" $R1
  StrCpy $Finish 0
  ${IfNot} ${Errors}
    StrCpy $Finish 1
  ${EndIf}
FunctionEnd

; un.Unregister FOLDER ARCH: unregisters the ARCH camera with a DLL copy of the install folder's
; FOLDER: the registered one, else any of them. Not registered at all: nothing to do.
!macro Unregister FOLDER ARCH
  StrCpy $Arch "${ARCH}-bit"
  StrCpy $R0 ${FOLDER}
  Call un.RegisteredCopy
  Pop $Dll
  ${If} $Dll == ""
    FindFirst $R3 $R4 "$INSTDIR\${FOLDER}\${PRODUCT}-*.dll"
    FindClose $R3
    ${If} $R4 != ""
      StrCpy $Dll "$INSTDIR\${FOLDER}\$R4"
    ${EndIf}
  ${EndIf}
  ${If} $Dll == ""
    ${If} ${ARCH} == 32
      SetRegView 32
    ${EndIf}
    ClearErrors
    ReadRegStr $R1 HKLM "${CLASS_KEY}" ""
    ${If} $Is64 == 1
      SetRegView 64
    ${EndIf}
    ${IfNot} ${Errors}
      StrCpy $Failure "FAILED to unregister the ${ARCH}-bit camera: $\"$INSTDIR\${FOLDER}$\" holds no copy of its DLL (registered: $R1). Run the setup again, then uninstall."
      !insertmacro Fail "un."
    ${EndIf}
    Push "The ${ARCH}-bit camera is not registered."
    Call un.Say
  ${Else}
    StrCpy $Action unregister
    StrCpy $Regsvr32 $Regsvr32_${ARCH}
    Call un.RunRegsvr32
    ${If} $Failure != ""
      StrCpy $Failure "$Failure The installed files were left alone."
      !insertmacro Fail "un."
    ${EndIf}
    Push "Unregistered the ${ARCH}-bit camera."
    Call un.Say
  ${EndIf}
!macroend

; un.RemoveFolder FOLDER: deletes the install folder's FOLDER. A file that a running application
; uses cannot be deleted now: it is renamed aside (so that no later install takes its name) and
; deleted at the next restart. $Kept is then set.
!macro RemoveFolder FOLDER
  RMDir /r "$INSTDIR\${FOLDER}"
  ${If} ${FileExists} "$INSTDIR\${FOLDER}\*.*"
    FindFirst $R3 $R4 "$INSTDIR\${FOLDER}\*.*"
    ${DoWhile} $R4 != ""
      ${If} $R4 != "."
      ${AndIf} $R4 != ".."
        StrCpy $R5 "$INSTDIR\${FOLDER}\$R4"
        ${If} ${FileExists} "$R5\*.*"
          RMDir /r /REBOOTOK $R5
        ${Else}
          StrCpy $R6 $R5 "" -12
          ${If} $R6 != ".uninstalled"
            Rename $R5 "$R5.uninstalled"
            StrCpy $R5 "$R5.uninstalled"
          ${EndIf}
          Delete /REBOOTOK $R5
        ${EndIf}
        StrCpy $Kept 1
      ${EndIf}
      FindNext $R3 $R4
    ${Loop}
    FindClose $R3
    RMDir /REBOOTOK "$INSTDIR\${FOLDER}"
  ${EndIf}
!macroend

; un.RemoveUninstaller: deletes the uninstaller and the install folder. The uninstaller run from
; there cannot delete its own file: this runs in a copy of it that Windows starts from the
; temporary folder, and waits (up to half a minute) for the one in the install folder to end.
Function un.RemoveUninstaller
  ${ForEach} $R0 1 300 + 1
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  Delete /REBOOTOK "$INSTDIR\${UNINSTALLER}"
  RMDir /REBOOTOK $INSTDIR
FunctionEnd

Section "Uninstall"
  SetDetailsPrint both
  ${If} $Finish == 1
    Call un.RemoveUninstaller
    Return
  ${EndIf}
  ; The Windows 11 camera first: it names the 64-bit DLL's class. A failure keeps the files.
  ${If} $Is64 == 1
    ${If} ${FileExists} "$INSTDIR\x64\${CAMERA_TOOL}"
      StrCpy $Action remove
      Call un.RunCameraTool
      ${If} $Failure != ""
        StrCpy $Failure "$Failure The installed files were left alone."
        !insertmacro Fail "un."
      ${EndIf}
    ${Else}
      Push "Note: no $INSTDIR\x64\${CAMERA_TOOL} to remove a Windows 11 camera with; skipped."
      Call un.Say
    ${EndIf}
    !insertmacro Unregister x64 64
  ${EndIf}
  !insertmacro Unregister x86 32

  StrCpy $Kept 0
  !insertmacro RemoveFolder x64
  !insertmacro RemoveFolder x86
  !insertmacro RemoveFolder sdk
  ; The cameras' options (vcam-camera --set) for every user go with the cameras: $APPDATA is
  ; ProgramData for all users (SetShellVarContext all). An upgrade keeps them.
  RMDir /r "$APPDATA\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} $Kept == 1
    Push "${PRODUCT} is uninstalled. Running applications still use files in $\"$INSTDIR$\": they are deleted when Windows restarts."
  ${Else}
    Push "${PRODUCT} is uninstalled and $\"$INSTDIR$\" is deleted."
  ${EndIf}
  Call un.Say

  ${If} $EXEDIR == $INSTDIR
    ; Started in place (the Apps & Features entry does that, so that its caller can wait for the
    ; result): a copy of the uninstaller deletes it once this process has ended.
    Exec '"$INSTDIR\${UNINSTALLER}" /S /FINISH'
  ${Else}
    Call un.RemoveUninstaller
  ${EndIf}
SectionEnd
