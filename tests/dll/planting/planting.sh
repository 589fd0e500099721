#!/usr/bin/env bash
# A planted gdiplus.dll beside the host, with Wine told to prefer DLLs found there (the order that
# Windows applies to a DLL that is not a KnownDLL): the host's own load by name finds the planted
# DLL, while Veskar.dll never loads it and still writes JPEGs through the system's GDI+.
# Usage: planting.sh VESKAR_DLL PLANT_HOST FAKE_GDIPLUS WORK_DIR
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
dir=$4
rm -rf "$dir"
mkdir -p "$dir"
cp "$1" "$dir/Veskar.dll"
cp "$2" "$dir/plant_host.exe"
cp "$3" "$dir/gdiplus.dll"
failed=0
run() {
  (cd "$dir" && VX_WINEDLLOVERRIDES="gdiplus=n,b" "$root/scripts/wine-run.sh" 24 "$dir/plant_host.exe" "$@")
}
expect() {  # expect CONDITION-TEXT STATUS
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

run control
[ -f "$dir/PLANTED.TXT" ]
expect "the control host loads the planted gdiplus.dll (the planting is effective)" $?
rm -f "$dir/PLANTED.TXT"

for mode in exit free pictures; do
  run "$mode"
  expect "host mode '$mode' ends cleanly" $?
  [ ! -f "$dir/PLANTED.TXT" ]
  expect "host mode '$mode' never loads the planted gdiplus.dll" $?
done
[ "$failed" -eq 0 ]
