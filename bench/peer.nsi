; The NSIS peer of the benchmark: the same fifteen files into the same folder
; and the same uninstall value as our installer, with NSIS's recommended
; settings (Unicode, solid LZMA). bench/run builds it with
;   makensis -DPAYLOAD=<folder> -DOUTFILE=<exe> -DTARGET=<amd64-unicode|x86-unicode> peer.nsi
; and runs it silently with /S.
Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
Name "ARVENTIUM 9.2 engine"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
!if "${TARGET}" == "amd64-unicode"
  InstallDir "$PROGRAMFILES64\QUORBAND\ARVENTIUM\9.2"
!else
  InstallDir "$PROGRAMFILES\QUORBAND\ARVENTIUM\9.2"
!endif
Page instfiles

Section
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}/OpenSource License.txt"
  File "${PAYLOAD}/AvBasicLib92.dll"
  File "${PAYLOAD}/AvClassLib92.dll"
  File "${PAYLOAD}/AvHttpLib92.dll"
  File "${PAYLOAD}/AvMemPoolLib92.dll"
  File "${PAYLOAD}/Arventium.exe"
  File "${PAYLOAD}/ArventiumLib92.dll"
  File "${PAYLOAD}/npAVLauncherPlugin92.dll"
  File "${PAYLOAD}/npArventiumPlugin92.dll"
  File "${PAYLOAD}/ArventiumAX92.dll"
  File "${PAYLOAD}/AVEngineUninstaller.exe"
  File "${PAYLOAD}/gdiplus.dll"
  File "${PAYLOAD}/default.avtheme"
  File "${PAYLOAD}/vcredist_x86.exe"
  File "${PAYLOAD}/plugin.reg"
  WriteRegStr HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{5A7C31D2-4E90-4b17-A6F3-2C81D9E0B46F}" \
      "DisplayVersion" "9.2.0.131"
SectionEnd
