; SPDX-License-Identifier: MIT
; The Windows installer: the programs, pitchdemo's sample body beside it,
; Start-menu entries and an uninstaller. makensis is given
;   -DVERSION=1.0.0 -DARCH=x64 -DOUTFILE=... -DPITCHDEMO=... -DKT7150=...
;   -DFORM1_FRX=...
; and -DPORTS=... and -DPRINT=... when the ports tool and the print command
; are built.
Unicode true
; ARCH is x64 or x86, the programs' own: 32-bit programs go where 64-bit
; Windows keeps them, Program Files (x86).
!if ${ARCH} == x64
  Target amd64-unicode
  !define PROGRAMS "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAMS "$PROGRAMFILES32"
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "x64.nsh"

!define PRODUCT "KT7150"
!define COMPANY "TALVORIX"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${COMPANY} ${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The KT7150 receipt printing developers, MIT License"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; 64-bit programs need a 64-bit Windows, and their keys its own view.
!if ${ARCH} == x64
Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd
!endif

Section
  SetOutPath "$INSTDIR"
  File "/oname=pitchdemo.exe" "${PITCHDEMO}"
  File "/oname=KT7150.exe" "${KT7150}"
  ; pitchdemo reads its body from its working folder.
  File "/oname=Form1.frx" "${FORM1_FRX}"
  !ifdef PORTS
    File "/oname=kt7150-ports.exe" "${PORTS}"
  !endif
  !ifdef PRINT
    File "/oname=kt7150-print.exe" "${PRINT}"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; For every account; a shortcut starts in the folder last set out to.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\pitchdemo.lnk" "$INSTDIR\pitchdemo.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\KT7150.lnk" "$INSTDIR\KT7150.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${COMPANY} ${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KT7150.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\pitchdemo.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\KT7150.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  ; Only what was installed: a file the user put in the folder stays, and
  ; with it the folder.
  Delete "$INSTDIR\pitchdemo.exe"
  Delete "$INSTDIR\KT7150.exe"
  Delete "$INSTDIR\kt7150-ports.exe"
  Delete "$INSTDIR\kt7150-print.exe"
  Delete "$INSTDIR\Form1.frx"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
