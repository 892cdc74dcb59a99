#!/bin/sh
# The Windows package as a user meets it: unzipped into a new folder whose path has spaces and
# Japanese characters, in a new Wine prefix, with no search path into the build; then the
# program in it is started, its window seen and closed (program_win_test's Package case).
#   package_test.sh <zip> <work folder> <wine64> <program_win_test.exe>
set -eu
zip=$1 work=$2 wine=$3 test_program=$4
if [ ! -f "$zip" ]; then
  echo "$zip is missing: scripts/windows-package makes it" >&2
  exit 1
fi
# Wine maps Unix names and the environment to UTF-16 through the locale's character set.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
rm -rf "$work"
app="$work/展開先 フォルダ/MORVU Uploader ł"
mkdir -p "$app"
unzip -q "$zip" -d "$app"
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH
sh "$(dirname "$0")/wine_prefix.sh" "$wine" >/dev/null 2>&1
status=0
output=$(MORVU_PACKAGE_APP_FOLDER=$("$wine" winepath -w "$app") "$wine" "$test_program" --gtest_filter='Package.*' 2>&1) ||
  status=$?
"$(dirname "$wine")/wineserver" -w
printf '%s\n' "$output"
# A case that skipped saw no package.
case $output in *"[  PASSED  ] 1 test"*) ;; *) status=1 ;; esac
case $output in *SKIPPED*) status=1 ;; esac
[ "$status" = 0 ] && rm -rf "$work"
exit "$status"
