#!/usr/bin/env bash
# Times `printhost print` of each standard page as a whole process beside Ghostscript rendering
# the page's PostScript twin to a 600 dpi 1-bit bitmap, in the same run: several rounds, the
# median wall time of each, their ratio, and each process's peak memory.
#   bash bench/pages/run.sh [ROUNDS]        (default 5; GS_LIMIT=SECONDS bounds each Ghostscript run)
set -euo pipefail
rounds=${1:-5}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bash "$top/tools/deps.sh"
need=()
command -v gs >/dev/null || need+=(ghostscript)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
[ -f "$top/build/build.ninja" ] || cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --parallel "$(nproc)" --target printhost >/dev/null
host="$top/build/bin/printhost"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
"$host" --root "$root" install --model VRL-A1 --name Bench >/dev/null
cp "$here"/*.txt "$here"/*.ps "$here"/*.pbm "$work/"
# The photo: 600 x 450 gray levels, made here so that no picture is kept in the tree.
LC_ALL=C awk 'BEGIN { printf "P5\n600 450\n255\n";
  for (y = 0; y < 450; y++) for (x = 0; x < 600; x++) {
    v = int(127 + 100 * sin(x / 37.0) * cos(y / 23.0) + 27 * sin((x + y) / 5.0)); if (v < 0) v += 256;
    printf "%c", v % 256 } }' > "$work/photo.pgm"
# The scan: 1180 x 1694 dots of blocks and rings (a quarter of the page's dots each way), set
# bits black, made here as the photo is.
LC_ALL=C awk 'BEGIN { w = 1180; h = 1694; printf "P4\n%d %d\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x += 8) { b = 0;
    for (k = 0; k < 8; k++) { xx = x + k;
      v = xx < w && ((int(xx / 37) + int(y / 23)) % 3 == 0 || ((xx - 590) ^ 2 + (y - 847) ^ 2) % 9000 < 2500); b = b * 2 + v }
    printf "%c", b } }' > "$work/scan.pbm"
# The coincident figures: a fill of 40,000 copies of one self-crossing figure, then a clip path
# of 50,000 of them around a square, made here as the photo is.
awk 'BEGIN { print "path fill"; for (i = 0; i < 40000; i++) print "move -3 -9\nlineto 5 5 9 0 100 100"; print "end";
  print "clip path\npath"; for (i = 0; i < 50000; i++) print "move -3 -9\nlineto 5 5 9 0 100 100"; print "end";
  print "rect 0 0 200 200" }' > "$work/coincident.txt"
awk 'BEGIN { print "%!PS\n<< /PageSize [595.28 841.89] >> setpagedevice";
  print "0 841.89 translate 0.12 -0.12 scale 120 120 translate";
  print "/f { -3 -9 moveto 5 5 lineto 9 0 lineto 100 100 lineto closepath } def";
  print "newpath"; for (i = 0; i < 40000; i++) print "f"; print "eofill";
  print "gsave newpath"; for (i = 0; i < 50000; i++) print "f"; print "eoclip newpath";
  print "0 0 moveto 200 0 lineto 200 200 lineto 0 200 lineto closepath fill grestore showpage" }' > "$work/coincident.ps"
cd "$work"

# run LOG CMD...: appends the wall time in microseconds and the peak memory in KB of one process;
# a process stopped by `timeout` counts as the limit's time.
run() {
  local log=$1; shift
  local t0 t1 rc=0
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$log.mem" "$@" >/dev/null 2>"$log.err" || rc=$?
  [ $rc -eq 0 ] || [ $rc -eq 124 ] || { cat "$log.err" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(tail -1 "$log.mem" | grep -o '^[0-9]*$' || echo 0)" >> "$log"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak() { sort -n | tail -1; }

echo "$rounds rounds; median wall time of each process, ratio host / gs, peak memory"
printf "%-17s %9s %9s %6s %9s %9s %9s\n" page "host ms" "gs ms" ratio "host KB" "gs KB" "bytes"
# The far dashes (a zig-zag a million dots long, 1,000 lines reaching far beyond the page, a line
# of 8 runs beside the page) give Ghostscript at most $GS_LIMIT seconds a round (default 120).
# PAGES="PAGE:MODE ..." runs only those.
for spec in ${PAGES:-empty:vector devtext:vector tttext:vector lineart:vector fills:vector photo:gray \
            devtext:raster tttext:raster lineart:raster fills:raster zigzag:raster dashes:raster \
            farside:raster coincident:vector coincident:raster pattern:vector pattern:raster images:vector \
            images:raster}; do
  page=${spec%%:*} mode=${spec##*:}
  script=$page.txt
  if [ "$mode" = raster ]; then
    script=$page-raster.txt
    { echo "doc private=0:c300"; cat "$page.txt"; } > "$script"
  fi
  rm -f h.log g.log
  for ((i = 0; i < rounds; i++)); do
    run h.log "$host" --root "$root" print --printer Bench -o out.prn "$script"
    run g.log timeout "${GS_LIMIT:-120}" gs -q -dSAFER -dNOPAUSE -dBATCH --permit-file-read=photo.pgm --permit-file-read=scan.pbm -sDEVICE=pbmraw -r600 \
      -sOutputFile=out.pbm "$page.ps"
  done
  awk -v p="$page ($mode)" -v hm="$(cut -d' ' -f1 h.log | median)" -v gm="$(cut -d' ' -f1 g.log | median)" \
      -v hk="$(cut -d' ' -f2 h.log | peak)" -v gk="$(cut -d' ' -f2 g.log | peak)" -v b="$(stat -c %s out.prn)" \
      'BEGIN { printf "%-17s %9.1f %9.1f %6.2f %9d %9d %9d\n", p, hm / 1000, gm / 1000, hm / gm, hk, gk, b }'
done
