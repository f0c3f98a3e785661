#!/usr/bin/env bash
# Checks the export and import tables of the Windows build's DLLs (a CTest of the windows tree):
#   - LogSink.dll exports exactly one function, at ordinal 18, with no name
#     (outside/LogSink.def);
#   - DeviceEnumMng.dll imports ordinal 18 of LogSink.dll, the eight camera SDK functions by
#     name from MVCameraControl.dll, GetAdaptersInfo from the system's iphlpapi.dll and
#     char2QString from TAVOCommon.dll, and exports the manager's members but not the worker's.
#
#   check-dll-tables.sh OBJDUMP LOGSINK_DLL DEVICEENUMMNG_DLL
set -euo pipefail

objdump=$1 logSink=$2 library=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

logTable=$("$objdump" -p "$logSink")
exports=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$logTable" | grep -c 'Export RVA' || true)
grep -q '^Export Address Table -- Ordinal Base 18$' <<<"$logTable" || fail "LogSink.dll: ordinal base is not 18"
[ "$exports" -eq 1 ] || fail "LogSink.dll: $exports exports, expected 1"
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$logTable" | grep -cE '^\s*\[ *[0-9]+\] ' || true)
[ "$names" -eq 0 ] || fail "LogSink.dll: exports $names names, expected none"

table=$("$objdump" -p "$library")
# The import block of one DLL: from its "DLL Name" line to the next blank line.
imports() { awk -v dll="$1" 'tolower($0) ~ "dll name: " tolower(dll) "$" {on=1; next} on && /^$/ {exit} on' <<<"$table"; }
imports LogSink.dll | grep -qE '^\s+8000000000000012\s' || fail "DeviceEnumMng.dll does not import ordinal 18 of LogSink.dll"
for f in MV_CC_EnumDevices MV_CC_CreateHandleWithoutLog MV_CC_GetDeviceInfo MV_CC_IsDeviceAccessible \
         MV_CC_OpenDevice MV_CC_GetIntValue MV_CC_CloseDevice MV_CC_DestroyHandle; do
  imports MVCameraControl.dll | grep -qw "$f" || fail "DeviceEnumMng.dll does not import $f from MVCameraControl.dll"
done
imports iphlpapi.dll | grep -qw GetAdaptersInfo || fail "DeviceEnumMng.dll does not import GetAdaptersInfo from iphlpapi.dll"
imports TAVOCommon.dll | grep -q char2QString || fail "DeviceEnumMng.dll does not import char2QString from TAVOCommon.dll"
for m in _ZN14QDeviceEnumMngC1Ev _ZN14QDeviceEnumMng7RefreshEv _ZN14QDeviceEnumMng17setEnumDeviceTypeEj \
         _ZN14QDeviceEnumMng15AddRemoteDeviceER20_STRUCT_DEVICE_INFO_ _ZN14QDeviceEnumMng12deleteDeviceEl \
         _ZN14QDeviceEnumMng16staticMetaObjectE; do
  grep -qw "$m" <<<"$table" || fail "DeviceEnumMng.dll does not export $m"
done

# The public API only: the worker (QEnumMngThread) and the camera and network operations
# stay inside the DLL.
exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table")
if grep -q QEnumMngThread <<<"$exported"; then
  fail "DeviceEnumMng.dll exports the worker: $(grep -m 3 QEnumMngThread <<<"$exported" | tr -s ' \t' ' ')"
fi

[ "$failures" -eq 0 ] && echo "DLL tables as expected"
exit $((failures > 0))
