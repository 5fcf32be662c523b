; The peer installer of the benchmark: the same application folder as an NSIS
; setup, per user, doing the same kinds of work as ours (files, uninstaller,
; shortcuts, uninstall entry), so that the two can be timed against each other.
;
;   makensis -V2 -DSRC=<application folder> -DOUTFILE=<setup.exe> [-DSOLID_LZMA] bench/peer.nsi
;
; With SOLID_LZMA the files are compressed as one LZMA stream (NSIS's smallest
; setting), otherwise each file with zlib.
; Run quietly with /S; the uninstaller with /S as well.
; 64-bit, as ours (this Wine runs no 32-bit programs).
Target amd64-unicode
!ifdef SOLID_LZMA
SetCompressor /SOLID lzma
!else
SetCompressor zlib
!endif
RequestExecutionLevel user
CRCCheck on
Name "Kestrune (NSIS peer)"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\KestruneNSIS"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestruneNSIS"

Page directory
Page instfiles
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${SRC}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\KestruneNSIS.lnk" "$INSTDIR\Kestrune.exe"
  CreateShortcut "$DESKTOP\KestruneNSIS.lnk" "$INSTDIR\Kestrune.exe"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "Kestrune (NSIS peer)"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\KestruneNSIS.lnk"
  Delete "$DESKTOP\KestruneNSIS.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"
  RMDir /r "$INSTDIR"
SectionEnd
