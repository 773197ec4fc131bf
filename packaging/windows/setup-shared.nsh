; Included by setup.nsi: the functions the setup and its uninstaller share (each gets its own copy,
; the uninstaller's with the "un." prefix NSIS requires), and the failure path of both.

!macro SharedFunctions un

; Say: the line on the stack goes to the details list and the /LOG file.
Function ${un}Say
  Exch $R9
  DetailPrint $R9
  ${If} $Log != ""
    FileWrite $Log "$R9$\r$\n"
  ${EndIf}
  Pop $R9
FunctionEnd

; Setup: options, the architecture and the one install folder. Sets $Failure on a computer the
; camera is not for.
Function ${un}Setup
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/LOG=" $R1
  ${IfNot} ${Errors}
    FileOpen $Log $R1 w
  ${EndIf}
  SetShellVarContext all
  StrCpy $Failure ""
  ; A 32-bit program on 64-bit Windows reads its own architecture in PROCESSOR_ARCHITECTURE and
  ; the system's in PROCESSOR_ARCHITEW6432; it sees the 64-bit System32 as Sysnative.
  ReadEnvStr $R2 PROCESSOR_ARCHITEW6432
  ${If} $R2 == ""
    ReadEnvStr $R2 PROCESSOR_ARCHITECTURE
  ${EndIf}
  ${If} $R2 == "AMD64"
    StrCpy $Is64 1
    StrCpy $Regsvr32_64 "$WINDIR\Sysnative\regsvr32.exe"
    StrCpy $Regsvr32_32 "$WINDIR\SysWOW64\regsvr32.exe"
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    SetRegView 64
  ${ElseIf} $R2 == "x86"
    StrCpy $Is64 0
    StrCpy $Regsvr32_64 ""
    StrCpy $Regsvr32_32 "$SYSDIR\regsvr32.exe"
    StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
  ${Else}
    StrCpy $Failure "This setup is for x86 and x64 Windows; this computer reports the processor architecture $\"$R2$\"."
  ${EndIf}
FunctionEnd

; RunRegsvr32: $Action (register or unregister) the $Arch camera, $Dll, with $Regsvr32. regsvr32
; shows no message with /s, so its exit code is turned into one here.
Function ${un}RunRegsvr32
  StrCpy $Failure ""
  StrCpy $R8 "/s"
  ${If} $Action == "unregister"
    StrCpy $R8 "/s /u"
  ${EndIf}
  ${IfNot} ${FileExists} $Regsvr32
    StrCpy $Failure "FAILED to $Action the $Arch camera: $\"$Regsvr32$\" is missing."
    Return
  ${EndIf}
  StrCpy $R7 ""
  ClearErrors
  ExecWait '"$Regsvr32" $R8 "$Dll"' $R7
  ${If} ${Errors}
    StrCpy $Failure "FAILED to $Action the $Arch camera: $\"$Regsvr32$\" could not be started."
    Return
  ${EndIf}
  ${If} $R7 == 0
    Return
  ${EndIf}
  ${Select} $R7
  ${Case} 1
    StrCpy $R6 "regsvr32 did not accept its arguments"
  ${Case} 2
    StrCpy $R6 "COM could not be initialised"
  ${Case} 3
    StrCpy $R6 "Windows could not load the DLL: the file is damaged, of the wrong architecture, or blocked"
  ${Case} 4
    StrCpy $R6 "the DLL lacks the entry point regsvr32 calls"
  ${Case} 5
    StrCpy $R6 "the DLL could not change its registration, for example for want of administrator rights"
  ${CaseElse}
    StrCpy $R6 "unknown failure"
  ${EndSelect}
  StrCpy $Failure "FAILED to $Action the $Arch camera: $\"$Regsvr32$\" $R8 $\"$Dll$\" exited with code $R7 ($R6)."
FunctionEnd

; RunCameraTool: the installed x64\vcam-camera.exe with --setup ($Action install) or --teardown
; ($Action remove): the users' Windows 11 cameras, their classes for the user at the console and
; the sign-in entry, or their removal. Before Windows 11 it makes no camera (exit code 3): a note,
; no failure. It is a console program: nsExec runs it without a console window and hands over what
; it wrote (the call that failed and its HRESULT), which goes into the messages.
Function ${un}RunCameraTool
  StrCpy $Failure ""
  StrCpy $R8 "$INSTDIR\x64\${CAMERA_TOOL}"
  StrCpy $R9 "--teardown"
  ${If} $Action == install
    StrCpy $R9 "--setup"
  ${EndIf}
  ${IfNot} ${FileExists} $R8
    StrCpy $Failure "FAILED to $Action the Windows 11 camera: $\"$R8$\" is missing."
    Return
  ${EndIf}
  nsExec::ExecToStack '"$R8" $R9'
  Pop $R7
  Pop $R5
  ; Without the line ends it wrote last.
  ${DoWhile} $R5 != ""
    StrCpy $R4 $R5 1 -1
    ${If} $R4 != "$\n"
    ${AndIf} $R4 != "$\r"
      ${Break}
    ${EndIf}
    StrCpy $R5 $R5 -1
  ${Loop}
  ${If} $R5 != ""
    Push $R5
    Call ${un}Say
  ${EndIf}
  ${If} $R7 == "error"
    StrCpy $Failure "FAILED to $Action the Windows 11 camera: $\"$R8$\" could not be started."
    Return
  ${EndIf}
  ${Select} $R7
  ${Case} 0
    Return
  ${Case} 3
    Push "Note: no Windows 11 camera on this Windows; the camera serves DirectShow applications."
    Call ${un}Say
    Return
  ${Case} 1
    StrCpy $R6 "a system call failed"
  ${Case} 4
    StrCpy $R6 "administrator rights are missing, or the camera privacy setting denies access"
  ${Case} 5
    StrCpy $R6 "the 64-bit DLL did not register the camera's class"
  ${CaseElse}
    StrCpy $R6 "unknown failure"
  ${EndSelect}
  StrCpy $Failure "FAILED to $Action the Windows 11 camera: $\"$R8$\" $R9 exited with code $R7 ($R6)."
FunctionEnd

; RegisteredCopy: the DLL the registry view of $Arch names for the camera's class, when it is a
; file in the install folder's $R0 (x64 or x86); empty otherwise. Result on the stack.
Function ${un}RegisteredCopy
  ${If} $Arch == "32-bit"
    SetRegView 32
  ${EndIf}
  ClearErrors
  ReadRegStr $R1 HKLM "${CLASS_KEY}" ""
  ${If} ${Errors}
    StrCpy $R1 ""
  ${EndIf}
  ${If} $Is64 == 1
    SetRegView 64
  ${EndIf}
  StrCpy $R2 "$INSTDIR\$R0\"
  StrLen $R3 $R2
  StrCpy $R4 $R1 $R3
  ${If} $R4 != $R2
  ${OrIfNot} ${FileExists} $R1
    StrCpy $R1 ""
  ${EndIf}
  Push $R1
FunctionEnd

!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

; Fail: $Failure is reported (and shown in a window unless silent), and the setup or uninstaller
; ends with exit code 2. The setup first takes back what it has done.
!macro Fail un
  Push $Failure
  Call ${un}Say
  !if "${un}" == ""
    Call Rollback
  !endif
  MessageBox MB_ICONSTOP|MB_OK "$Failure" /SD IDOK
  SetErrorLevel 2
  Abort
!macroend

