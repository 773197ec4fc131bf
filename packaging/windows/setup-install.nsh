; Included by setup.nsi: the setup's sections and the helpers of the install, its rollback and the
; clean-up of old copies.

; ReplaceProgram FOLDER NAME: installs the program NAME of the release's FOLDER (x64 or x86). A
; running program cannot be overwritten, but it can be renamed: it goes aside as NAME.old<n> and
; is deleted, like an old DLL copy, once it has ended.
!macro ReplaceProgram FOLDER NAME
  ClearErrors
  File "/oname=$INSTDIR\${FOLDER}\${NAME}" "${STAGE}\${FOLDER}\${NAME}"
  ${If} ${Errors}
    ${ForEach} $R0 1 9 + 1
      ${IfNot} ${FileExists} "$INSTDIR\${FOLDER}\${NAME}"
        ${Break}
      ${EndIf}
      Rename "$INSTDIR\${FOLDER}\${NAME}" "$INSTDIR\${FOLDER}\${NAME}.old$R0"
    ${Next}
    ClearErrors
    File "/oname=$INSTDIR\${FOLDER}\${NAME}" "${STAGE}\${FOLDER}\${NAME}"
    ${If} ${Errors}
      StrCpy $Failure "FAILED to copy ${NAME} into $\"$INSTDIR\${FOLDER}$\"."
      !insertmacro Fail ""
    ${EndIf}
  ${EndIf}
!macroend

; InstallFolder FOLDER RESULT: copies the release's FOLDER (x64 or x86) into the install folder;
; RESULT is the full name of the DLL copy to register: the first of the version's names
; (<product>-<version>.dll, then -2 ... -9) that can be written, as a name that a running
; application has loaded cannot.
!macro InstallFolder FOLDER RESULT
  CreateDirectory "$INSTDIR\${FOLDER}"
  ${IfNot} ${FileExists} "$INSTDIR\${FOLDER}\*.*"
    StrCpy $Failure "FAILED to create the folder $\"$INSTDIR\${FOLDER}$\": the setup needs administrator rights."
    !insertmacro Fail ""
  ${EndIf}
  ; A placeholder picture of the user's own (or the one an earlier install put there) stays.
  ${IfNot} ${FileExists} "$INSTDIR\${FOLDER}\${PLACEHOLDER}"
    ClearErrors
    File "/oname=$INSTDIR\${FOLDER}\${PLACEHOLDER}" "${STAGE}\${FOLDER}\${PLACEHOLDER}"
    ${If} ${Errors}
      StrCpy $Failure "FAILED to copy ${PLACEHOLDER} into $\"$INSTDIR\${FOLDER}$\"."
      !insertmacro Fail ""
    ${EndIf}
  ${EndIf}
  !insertmacro ReplaceProgram ${FOLDER} ${PRODUCER}
  StrCpy ${RESULT} ""
  StrCpy $R0 1
  ${Do}
    StrCpy $R1 "$INSTDIR\${FOLDER}\${PRODUCT}-${VERSION}.dll"
    ${If} $R0 > 1
      StrCpy $R1 "$INSTDIR\${FOLDER}\${PRODUCT}-${VERSION}-$R0.dll"
    ${EndIf}
    ClearErrors
    File "/oname=$R1" "${STAGE}\${FOLDER}\${DLL_NAME}"
    ${IfNot} ${Errors}
      StrCpy ${RESULT} $R1
      ${Break}
    ${EndIf}
    IntOp $R0 $R0 + 1
  ${LoopUntil} $R0 > 9
  ${If} ${RESULT} == ""
    StrCpy $Failure "FAILED to copy ${DLL_NAME} into $\"$INSTDIR\${FOLDER}$\": every name for this version is in use. Close the applications that use the camera and run the setup again."
    !insertmacro Fail ""
  ${EndIf}
!macroend

; Register ARCH: runs regsvr32 on this install's copy for the ARCH (64 or 32) camera.
!macro Register ARCH
  StrCpy $Action register
  StrCpy $Arch "${ARCH}-bit"
  StrCpy $Dll $New${ARCH}
  StrCpy $Regsvr32 $Regsvr32_${ARCH}
  StrCpy $Attempted${ARCH} 1
  Call RunRegsvr32
  ${If} $Failure != ""
    !insertmacro Fail ""
  ${EndIf}
  StrCpy $Registered${ARCH} 1
  Push "Registered the ${ARCH}-bit camera for ${ARCH}-bit applications: $New${ARCH}"
  Call Say
!macroend

; Restore ARCH: after a failure, gives the ARCH (64 or 32) camera back its registration from
; before this install: the earlier installation's copy again (a registration that failed may have
; removed its keys), or none (a registration that failed removed what it wrote itself).
!macro Restore ARCH
  StrCpy $R0 ""
  ${If} $Previous${ARCH} != ""
  ${AndIf} $Attempted${ARCH} == 1
    StrCpy $R0 register
    StrCpy $Dll $Previous${ARCH}
  ${ElseIf} $Registered${ARCH} == 1
    StrCpy $R0 unregister
    StrCpy $Dll $New${ARCH}
  ${EndIf}
  ${If} $R0 != ""
    StrCpy $Action $R0
    StrCpy $Arch "${ARCH}-bit"
    StrCpy $Regsvr32 $Regsvr32_${ARCH}
    Push $Failure
    Call RunRegsvr32
    ${If} $Failure != ""
      Push "$Failure The ${ARCH}-bit camera's registration could not be restored."
    ${ElseIf} $Action == register
      Push "Restored the ${ARCH}-bit camera's registration from before this install."
    ${Else}
      Push "Took back this install's registration of the ${ARCH}-bit camera."
    ${EndIf}
    Call Say
    Pop $Failure
  ${EndIf}
  ${If} $New${ARCH} != ""
  ${AndIf} $New${ARCH} != $Previous${ARCH}
    Delete $New${ARCH}
  ${EndIf}
!macroend

; Rollback: puts the computer back as this install found it, as far as it has got; $Failure, the
; reason, stays as it is.
Function Rollback
  ${If} $Is64 == 1
    !insertmacro Restore 64
  ${EndIf}
  !insertmacro Restore 32
  ${If} $Windows11 == 1
  ${AndIf} $Previous64 == ""
    Push $Failure
    StrCpy $Action remove
    Call RunCameraTool
    Pop $Failure
  ${EndIf}
  ; (Empty before the install section has started: nothing to take back then.)
  ${If} $HadFolder == 0
    ; Not while it is this program's current folder, which Windows does not let anybody delete.
    SetOutPath $TEMP
    RMDir /r $INSTDIR
  ${EndIf}
FunctionEnd

; RemoveOldCopies FOLDER NEW: deletes in the install folder's FOLDER (x64 or x86) the DLL copies
; other than NEW, this install's, the programs put aside and what an uninstall could not delete.
; A file that a running application uses cannot be deleted: $Kept is then set.
!macro RemoveOldCopies FOLDER NEW
  ${ForEach} $R1 1 3 + 1
    ${Select} $R1
    ${Case} 1
      StrCpy $R2 "${PRODUCT}-*.dll"
    ${Case} 2
      StrCpy $R2 "*.old*"
    ${Case} 3
      StrCpy $R2 "*.uninstalled"
    ${EndSelect}
    FindFirst $R3 $R4 "$INSTDIR\${FOLDER}\$R2"
    ${DoWhile} $R4 != ""
      ${If} "$INSTDIR\${FOLDER}\$R4" != ${NEW}
        Delete "$INSTDIR\${FOLDER}\$R4"
        ${If} ${FileExists} "$INSTDIR\${FOLDER}\$R4"
          StrCpy $Kept 1
        ${EndIf}
      ${EndIf}
      FindNext $R3 $R4
    ${Loop}
    FindClose $R3
  ${Next}
!macroend

Section /o "SDK for producers (headers and libraries)" SectionSdk
  ; Copied by the camera's section below, after the registrations: it replaces an earlier
  ; version's SDK, which goes also when it is no longer chosen.
SectionEnd

Section "!${PRODUCT} (required)" SectionCamera
  SectionIn RO
  SetDetailsPrint both
  StrCpy $HadFolder 0
  ${If} ${FileExists} "$INSTDIR\*.*"
    StrCpy $HadFolder 1
  ${EndIf}
  ; The earlier installation's entry, to put back if this install cannot write its own.
  ClearErrors
  ReadRegStr $PreviousVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegDWORD $PreviousSize HKLM "${UNINSTALL_KEY}" "EstimatedSize"
  StrCpy $HadEntry 1
  ${If} ${Errors}
    StrCpy $HadEntry 0
  ${EndIf}
  ; What an earlier installation registered from this folder, to restore if this one fails.
  ${If} $Is64 == 1
    StrCpy $Arch "64-bit"
    StrCpy $R0 x64
    Call RegisteredCopy
    Pop $Previous64
  ${EndIf}
  StrCpy $Arch "32-bit"
  StrCpy $R0 x86
  Call RegisteredCopy
  Pop $Previous32

  ; Everything is copied before any registration changes.
  SetOverwrite try
  ${If} $Is64 == 1
    !insertmacro InstallFolder x64 $New64
    !insertmacro ReplaceProgram x64 ${CAMERA_TOOL}
    !insertmacro ReplaceProgram x64 ${CAMERA_LOGON}
  ${EndIf}
  !insertmacro InstallFolder x86 $New32
  SetOutPath $INSTDIR
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    StrCpy $Failure "FAILED to write the uninstaller into $\"$INSTDIR$\"."
    !insertmacro Fail ""
  ${EndIf}

  ${If} $Is64 == 1
    !insertmacro Register 64
  ${EndIf}
  !insertmacro Register 32
  ; The Windows 11 cameras name the 64-bit DLL's class, which its registration has just written:
  ; vcam-camera --setup registers the console user's camera's class, the sign-in entry that makes
  ; each registered user's camera, the installing account's camera, and removes the camera that
  ; earlier versions made for all users.
  ${If} $Is64 == 1
    StrCpy $Action install
    Call RunCameraTool
    ${If} $Failure != ""
      !insertmacro Fail ""
    ${EndIf}
    StrCpy $Windows11 1
  ${EndIf}

  ; The SDK: this version's files alone, or none.
  RMDir /r "$INSTDIR\sdk"
  ${If} ${SectionIsSelected} ${SectionSdk}
    SetOutPath "$INSTDIR\sdk"
    ClearErrors
    File /r "${STAGE}\sdk\*.*"
    SetOutPath $INSTDIR
    ${If} ${Errors}
      StrCpy $Failure "FAILED to copy the SDK into $\"$INSTDIR\sdk$\"."
      !insertmacro Fail ""
    ${EndIf}
  ${EndIf}

  ; Apps & Features. The size is in KiB.
  ${GetSize} $INSTDIR "/S=0K" $R0 $R1 $R2
  ClearErrors
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER}"
  ; _?= runs the uninstaller where it is, in the install folder, and lets the caller wait for its
  ; result (without it the uninstaller would run a copy of itself from the temporary folder and end
  ; at once); it must come last, unquoted.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" $INSTDIR
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    StrCpy $Failure "FAILED to write the Apps & Features entry HKLM\${UNINSTALL_KEY}."
    ${If} $HadEntry == 1
      WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" $PreviousVersion
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $PreviousSize
    ${Else}
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
    !insertmacro Fail ""
  ${EndIf}

  StrCpy $Kept 0
  ${If} $Is64 == 1
    !insertmacro RemoveOldCopies x64 $New64
  ${EndIf}
  !insertmacro RemoveOldCopies x86 $New32
  Push "${PRODUCT} ${VERSION} is installed in $\"$INSTDIR$\". Applications list it among their cameras once they are restarted."
  Call Say
  ${If} $Kept == 1
    Push "Older copies of the camera or the producer stay in use by running applications until they end; the next install or uninstall deletes them."
    Call Say
  ${EndIf}
SectionEnd

Function .onInit
  Call Setup
  ${If} $Failure != ""
    !insertmacro Fail ""
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SDK" $R1
  ; Chosen on the command line, or kept from the installation this one upgrades.
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "$INSTDIR\sdk\*.*"
    !insertmacro SelectSection ${SectionSdk}
  ${EndIf}
FunctionEnd

