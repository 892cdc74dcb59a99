#!/bin/sh
# Makes the Wine prefix $WINEPREFIX ready for the Windows tests, once: Windows 10 (Node for
# Windows refuses the Windows 7 of a new prefix), Wine's GUI font Tahoma (without it line
# edits draw no text) and the Japanese GUI fonts substituted by the host's Noto CJK (under a
# Japanese locale line edits draw nothing otherwise). A prefix made by an earlier run is kept.
#   wine_prefix.sh <wine64>
set -eu
wine=$1
ready="$WINEPREFIX/morvu-prefix-ready"
[ -f "$ready" ] && exit 0
"$wine" wineboot --init
"$wine" winecfg -v win10
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
  [ -f "$font" ] && cp "$font" "$fonts/"
done
for name in "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "$name" /t REG_SZ /d "Noto Sans CJK JP" /f >/dev/null
done
"$(dirname "$wine")/wineserver" -w
touch "$ready"
