#!/usr/bin/env bash
# Peak memory of the updater installing a support archive whose three largest members are zeros
# of the given size (deflated, the archive stays a few megabytes): bench/updater-memory.sh
# [member size in MiB, default 600] [updater program, default build/src/updater/Fenrow].
# Prints the updater's exit status, its peak resident size and what it installed.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-600}
fenrow=$(realpath "${2:-build/src/updater/Fenrow}")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data/help" "$dir/DownLoad"
cp "$fenrow" "$dir/Fenrow"
# The main program the updater starts at its end.
printf '#!/bin/sh\nexit 0\n' > "$dir/Dozazi"
chmod +x "$dir/Dozazi"
python3 - "$dir/DownLoad/support.zip" "$size" <<'PY'
import sys, zipfile
path, mib = sys.argv[1], int(sys.argv[2])
pages = ["index", "spisok", "redaktir", "pechat", "sinhron", "polzov", "nastr", "poisk", "tovar",
         "ispolzov", "spiskikontr"]
big = {"help/index.html", "help/spisok.html", "SearchTemplate.docx"}
piece = bytes(1 << 20)
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["help/%s.html" % p for p in pages] + ["SearchTemplate.docx"]:
        with z.open(name, "w", force_zip64=True) as member:
            for _ in range(mib if name in big else 1):
                member.write(piece)
PY
echo "archive: $(du -h "$dir/DownLoad/support.zip" | cut -f1), members of ${size} MiB"
# A refused update shows its message and waits for OK: the time limit ends that case.
HOME="$dir" QT_QPA_PLATFORM=offscreen /usr/bin/time -v timeout 120 "$dir/Fenrow" "support%/u/support.zip*2" \
    2> "$dir/time.txt" || true
grep -E "Maximum resident set size|Exit status|Elapsed" "$dir/time.txt"
echo "installed: $(du -sh --apparent-size "$dir/data" | cut -f1)"
