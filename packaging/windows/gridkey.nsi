; The Windows installer of gridkey, built by scripts/package-windows.sh with
; Debian's makensis:
;   makensis -DVERSION=0.1.0 -DPROGRAMS=<folder of the built programs>
;            -DOUTFILE=<installer> packaging/windows/gridkey.nsi
;
; A per-machine install into Program Files\gridkey: the service, the
; companion tool, the launcher, the tray icon and the demo grid's pictures;
; Start-menu entries; an uninstaller registered under Uninstall; and, unless
; /NOAUTOSTART is given or a previous install was told so, the scheduled task
; that starts gridkey when a person logs on (logon-task.xml). Each person's own switch,
; `gridkey autostart off`, lives in their registry and outlasts upgrades.
;
; Command line: /S silent, /NOAUTOSTART no start at logon, /D=FOLDER the
; install folder (last, unquoted, as NSIS wants it).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "define VERSION, PROGRAMS and OUTFILE (scripts/package-windows.sh does)"
!endif
!ifndef PROGRAMS
  !error "define VERSION, PROGRAMS and OUTFILE (scripts/package-windows.sh does)"
!endif
!ifndef OUTFILE
  !error "define VERSION, PROGRAMS and OUTFILE (scripts/package-windows.sh does)"
!endif

!define PRODUCT "gridkey"
!define PUBLISHER "the gridkey developers"
!define TASK_NAME "gridkey"
!define SETTINGS_KEY "Software\gridkey"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\gridkey"
!define TASK_FOLDER_MARK "@INSTALL_FOLDER@"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "Sections.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the previous install went.
InstallDirRegKey HKLM "${SETTINGS_KEY}" "InstallFolder"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${PROGRAMS}/icon.ico"
!define MUI_UNICON "${PROGRAMS}/icon.ico"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\gridkey-launch.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start gridkey now"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "-gridkey"
  SetShellVarContext all
  ; A running service holds its file: ask this session's to quit, as its
  ; tray menu would (WM_CLOSE; taskkill without /f).
  nsExec::Exec '"$SYSDIR\taskkill.exe" /im gridkey-service.exe'
  Pop $0
  Sleep 1000

  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/gridkey-service.exe"
  File "${PROGRAMS}/gridkey.exe"
  File "${PROGRAMS}/gridkey-launch.exe"
  File "${PROGRAMS}/icon.ico"
  ; The demo grid's pictures, which `gridkey.exe demo` finds beside icon.ico.
  File /r "${PROGRAMS}/demo-pictures"
  ; The notices of the libraries linked into the programs.
  File /r "${PROGRAMS}/licenses"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\gridkey.lnk" "$INSTDIR\gridkey-launch.exe" "" \
    "$INSTDIR\gridkey-launch.exe" 0 SW_SHOWNORMAL "" "Start the gridkey service and its tray icon"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall gridkey.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${SETTINGS_KEY}" "InstallFolder" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\gridkey-service.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start gridkey when a person logs on" SecLogonStart
  Call WriteLogonTask
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /create /xml "$INSTDIR\logon-task.xml" /tn "${TASK_NAME}" /f'
  Pop $0
  ${If} $0 != 0
    DetailPrint "schtasks ended with $0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "gridkey could not register its start at logon (schtasks ended with $0). \
      Start it from the Start menu instead." /SD IDOK
  ${EndIf}
SectionEnd

; The machine's choice, which a later install without /NOAUTOSTART keeps.
Section "-remember the start at logon"
  ${If} ${SectionIsSelected} ${SecLogonStart}
    WriteRegDWORD HKLM "${SETTINGS_KEY}" "StartAtLogon" 1
  ${Else}
    WriteRegDWORD HKLM "${SETTINGS_KEY}" "StartAtLogon" 0
    ; An upgrade that turns it off removes the earlier task.
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /delete /tn "${TASK_NAME}" /f'
    Pop $0
    Delete "$INSTDIR\logon-task.xml"
  ${EndIf}
SectionEnd

; logon-task.xml with this install's folder, as UTF-16 (what schtasks
; expects of a file that says so). A folder name may hold "&", which XML
; must escape.
Function WriteLogonTask
  File "/oname=$PLUGINSDIR\logon-task.xml" "logon-task.xml"
  ${WordReplace} "$INSTDIR" "&" "&amp;" "+" $R9
  FileOpen $R0 "$PLUGINSDIR\logon-task.xml" r
  FileOpen $R1 "$INSTDIR\logon-task.xml" w
  FileWriteUTF16LE /BOM $R1 ""
  ${Do}
    ClearErrors
    FileRead $R0 $R2
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${WordReplace} "$R2" "${TASK_FOLDER_MARK}" "$R9" "+" $R2
    FileWriteUTF16LE $R1 "$R2"
  ${Loop}
  FileClose $R0
  FileClose $R1
FunctionEnd

Function .onInit
  InitPluginsDir
  ClearErrors
  ReadRegDWORD $0 HKLM "${SETTINGS_KEY}" "StartAtLogon"
  ${IfNot} ${Errors}
  ${AndIf} $0 == 0
    !insertmacro UnselectSection ${SecLogonStart}
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} "$R0" "/NOAUTOSTART" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecLogonStart}
  ${EndIf}
FunctionEnd

; Leaves every person's working folder (%LOCALAPPDATA%\gridkey, with
; path.txt) and their own switch: they are theirs.
Section "Uninstall"
  SetShellVarContext all
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /delete /tn "${TASK_NAME}" /f'
  Pop $0
  nsExec::Exec '"$SYSDIR\taskkill.exe" /im gridkey-service.exe'
  Pop $0
  Sleep 1000

  ; A service still running in another person's session holds its file
  ; until the next restart.
  Delete /REBOOTOK "$INSTDIR\gridkey-service.exe"
  Delete /REBOOTOK "$INSTDIR\gridkey.exe"
  Delete /REBOOTOK "$INSTDIR\gridkey-launch.exe"
  Delete "$INSTDIR\icon.ico"
  RMDir /r "$INSTDIR\demo-pictures"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\logon-task.xml"
  Delete "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\gridkey.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall gridkey.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd
