#!/usr/bin/env bash
# Checks a plug-in's dynamic section and exports:
#   check_elf.sh READELF NM LIBRARY "NEEDED..." "EXPORTS..."
# NEEDED and EXPORTS are space-separated lists; both must match exactly.
set -u
readelf=$1 nm=$2 lib=$3 want_needed=$4 want_exports=$5

sorted() { tr ' ' '\n' | sed '/^$/d' | sort; }

needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
exports=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | sort)
flags=$("$readelf" -d "$lib" | grep -E '\((FLAGS|FLAGS_1)\)')

status=0
if [ "$needed" != "$(echo "$want_needed" | sorted)" ]; then
  echo "NEEDED of $lib: found [$(echo $needed)], expected [$want_needed]"
  status=1
fi
if [ "$exports" != "$(echo "$want_exports" | sorted)" ]; then
  echo "exports of $lib: found [$(echo $exports)], expected [$want_exports]"
  status=1
fi
if [ -n "$want_needed" ] && ! echo "$flags" | grep -q NOW; then
  echo "$lib is not bound at load time (no BIND_NOW): $flags"
  status=1
fi
[ $status -eq 0 ] && echo "ok: $lib"
exit $status
