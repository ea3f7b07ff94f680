#!/usr/bin/env bash
# Measures the program side by side with the bare toolkit program that does
# the same visible work (bench/bare.c), on an X server and window manager of
# its own, the two run by run in turn, and prints one table of ratios
# program/floor with min/median/max. docs/performance.md explains each row.
#
#   tools/bench.sh           the full run (some minutes)
#   tools/bench.sh --smoke   a few seconds: every kind of measurement once,
#                            small, so that the command keeps working
#   tools/bench.sh --load    the phrase-file loads alone, without a display
#   tools/bench.sh --wayland the native Wayland window of the GTK 3 build
#                            beside bench/bare.c as a layer-shell program, on
#                            a headless sway of its own (with --smoke: small)
#
# Both programs find a stand-in mpg123 first on PATH that exits at once.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
smoke=0 load_only=0 wayland=0
for arg; do
  case $arg in
  --smoke) smoke=1 ;;
  --load) load_only=1 ;;
  --wayland) wayland=1 ;;
  *)
    echo "usage: $0 [--smoke] [--load | --wayland]" >&2
    exit 2
    ;;
  esac
done

source tools/packages.sh
install_missing build-essential cmake ninja-build pkgconf libgtk2.0-dev libbenchmark-dev \
  libx11-dev libxdamage-dev libxtst-dev xvfb openbox x11-xserver-utils valgrind \
  fonts-dejavu-core
((wayland)) && install_missing "${gtk3_build_packages[@]}" sway

# BENCH_BUILD names an existing build with the benchmarks (the smoke run in
# tools/test.sh reuses its own); otherwise a release build of its own, on
# GTK 3 for the Wayland rows.
if ((wayland)); then
  build=${BENCH_BUILD:-build/bench-gtk3}
  toolkit=(-DORVALEN_TOOLKIT=gtk3)
else
  build=${BENCH_BUILD:-build/bench}
  toolkit=()
fi
if [[ -z ${BENCH_BUILD:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALEN_BENCH=ON \
    -DORVALEN_TESTS=OFF "${toolkit[@]}" >/dev/null
fi
cmake --build "$build" -j"$(($(nproc) < 6 ? $(nproc) : 6))" >/dev/null

work=$(mktemp -d)
xvfb_pid='' wm_pid='' sway_pid='' sway_dir=''
cleanup() {
  [[ -n $sway_pid ]] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  [[ -n $sway_dir ]] && rm -rf "$sway_dir"
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [[ -n ${BENCH_KEEP:-} ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# Phrase files: `count` distinct lines of `bytes` bytes each (Cyrillic, then
# a number), so that every tick changes the caption.
phrases() {
  local bytes=$1 count=$2
  awk -v b="$bytes" -v n="$count" 'BEGIN {
    for (i = 0; i < n; ++i) {
      s = sprintf("%04d", i); pad = ""
      for (k = 0; k < (b - 4) / 2; ++k) pad = pad "Ж"
      print pad s
    } }'
}
use_phrases() {
  cp "$1" program/ToRead.txt
  cp "$1" bare/ToRead.txt
}

# min median max of the numbers on stdin.
stats() { grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR == 0) { print "- - -"; exit }
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.4g %.10g %.4g\n", v[1], m, v[NR] }'; }
field() { sed -n "s/.*$1=\\([0-9-]*\\).*/\\1/p"; }
rows=()
row() { rows+=("$(printf '%-34s %12s %12s  %-20s %s' "$@")"); }
ratio_row() { # name program-values floor-values ratios target
  local p f r
  p=$(stats <<<"$2" | awk '{ print $2 }')
  f=$(stats <<<"$3" | awk '{ print $2 }')
  r=$(stats <<<"$4" | awk '{ printf "%.3f/%.3f/%.3f", $1, $2, $3 }')
  row "$1" "$p" "$f" "$r" "$5"
}

# Why a load of `bytes` cannot be measured here, if it cannot: the file
# takes the disk, and at once the page cache holds it and one process holds
# a copy of it (the program reads at most half the machine's memory).
no_room_for_load() {
  local bytes=$1 disk memory total cgroup room
  disk=$(($(df -Pk . | awk 'NR == 2 { print $4 }') * 1024))
  memory=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) * 1024))
  total=$(($(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) * 1024))
  cgroup=/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup)
  if [[ -r $cgroup/memory.max && $(<"$cgroup/memory.max") =~ ^[0-9]+$ ]]; then
    room=$(($(<"$cgroup/memory.max") - $(<"$cgroup/memory.current")))
    ((room < memory)) && memory=$room
  fi
  local need=$((2 * bytes + (1 << 30)))
  [[ $(stat -f -c %T .) == tmpfs ]] && need=$((need + bytes)) # the file is in memory too
  if ((bytes + (256 << 20) > disk)); then
    echo "$((disk >> 20)) MB free on disk"
  elif ((need > memory)); then
    echo "$((memory >> 20)) MB of memory available, $((need >> 20)) MB needed"
  elif ((bytes > total / 2)); then
    echo "the program reads at most half of the $((total >> 20)) MB of memory"
  else
    return 1
  fi
}

# The load of a file of 41-byte lines, warm in the page cache, against the
# floor of any load of it into fresh memory (load_probe --floor: fault in a
# buffer of the file's size, then read the file into it), run by turns, and
# against `wc -l`; the ratio to the floor is the best load over the best
# floor. One file at a time, made here and removed after.
load_rows() {
  local loads runs
  ((smoke)) && loads=(1) || loads=(100 1024 4096)
  ((smoke)) && runs=1 || runs=3
  local load_probe=$root/$build/bench/orvalen_load_probe
  for mb in "${loads[@]}"; do
    local why
    if why=$(no_room_for_load "$((mb << 20))"); then
      echo "== load of $mb MB skipped: $why" >&2
      row "load $mb MB vs floor (ms)" "-" "-" "skipped" "$why"
      continue
    fi
    echo "== load of $mb MB" >&2
    yes 'Двадцатьбуквкириллиц' | head -c "$((mb << 20))" >big.txt || true # yes ends by SIGPIPE
    sync big.txt # no write-back of it while the runs are timed
    local expected
    expected=$(($(wc -l <big.txt) + ($(tail -c 1 big.txt | od -An -tu1) != 10)))
    local lp='' lw='' lr='' lf='' extra='' lines='' times=() out fl t0 t1 a w
    # Each load and each floor starts just as the other has freed a buffer
    # of the file's size: memory freed a second or more before was slower
    # to fault in again (twice as slow on a virtual machine), so a pause
    # before one of them only would decide the ratio.
    "$load_probe" --floor big.txt >/dev/null
    for _ in $(seq "$runs"); do
      out=$("$load_probe" big.txt)
      fl=$("$load_probe" --floor big.txt)
      times+=("$(field load_us <<<"$out")")
      lp+="${times[-1]}"$'\n'
      lf+="$(($(field fault_us <<<"$fl") + $(field copy_us <<<"$fl")))"$'\n'
      lines=$(field lines <<<"$out")
      extra=$(awk -v kb="$(field rss_added_kb <<<"$out")" -v mb="$mb" -v n="$lines" \
        'BEGIN { printf "%.3f", kb * 1024 / (mb * 1048576 + 4 * n) }')
    done
    for a in "${times[@]}"; do
      t0=$EPOCHREALTIME
      wc -l big.txt >/dev/null
      t1=$EPOCHREALTIME
      w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%d", (b - a) * 1e6 }')
      lw+="$((w / 1000))"$'\n'
      lr+=$(awk -v a="$a" -v b="$w" 'BEGIN { print a / b }')$'\n'
    done
    local best_load best_floor note="<= 1.25 (best of $runs)"
    best_load=$(sort -g <<<"$lp" | grep -m1 .)
    best_floor=$(sort -g <<<"$lf" | grep -m1 .)
    ((lines == expected)) || note="cut by the read limit: $lines of $expected lines"
    row "load $mb MB vs floor (ms)" "$((best_load / 1000))" "$((best_floor / 1000))" \
      "$(awk -v a="$best_load" -v b="$best_floor" 'BEGIN { printf "%.3f", a / b }')" "$note"
    ratio_row "load $mb MB vs wc -l (ms)" "$(awk 'NF { print int($1 / 1000) }' <<<"$lp")" "$lw" \
      "$lr" "<= 2"
    row "memory for $mb MB / (file + 4 B/line)" "-" "-" "$extra" "<= 1.0x"
    rm -f big.txt
  done
}

display_line=''
print_table() {
  echo
  echo "machine: $(nproc --all) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
    "$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), kernel $(uname -r)," \
    "huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
  [[ -z $display_line ]] || echo "$display_line"
  printf '%-34s %12s %12s  %-20s %s\n' "figure" "program" "floor" "ratio min/med/max" "target"
  printf '%s\n' "${rows[@]}"
}

if ((load_only)); then
  cd "$work"
  load_rows
  print_table
  exit 0
fi

# The two programs in folders of their own, each with its phrase file, and
# the stand-in player first on PATH; the bench then works in $work.
# `probe` watches the display, `bare` is the floor's executable.
set_up_programs() { # probe bare-executable
  mkdir -p "$work/bin" "$work/program" "$work/bare"
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/mpg123"
  chmod +x "$work/bin/mpg123"
  export PATH="$work/bin:$PATH"
  cp "$build/src/orvalen" "$work/program/"
  cp "$2" "$work/bare/"
  probe=$root/$1
  bare=bare/$(basename "$2")
  cd "$work"
  phrases 40 1000 >phrases40.txt
  use_phrases phrases40.txt
}

startup_rows() { # name of the shown window's row
  echo "== start-up: exec to $1, resident memory ($pairs pairs)" >&2
  "$probe" start program/orvalen >/dev/null
  "$probe" start "$bare" >/dev/null
  local map_p='' map_b='' map_r='' rss_p='' rss_b='' rss_r='' a b ma mb ra rb
  for _ in $(seq "$pairs"); do
    a=$("$probe" start program/orvalen)
    b=$("$probe" start "$bare")
    ma=$(field map_us <<<"$a") mb=$(field map_us <<<"$b")
    ra=$(field rss_kb <<<"$a") rb=$(field rss_kb <<<"$b")
    map_p+="$((ma / 1000))"$'\n' map_b+="$((mb / 1000))"$'\n'
    rss_p+="$ra"$'\n' rss_b+="$rb"$'\n'
    map_r+=$(awk -v a="$ma" -v b="$mb" 'BEGIN { print a / b }')$'\n'
    rss_r+=$(awk -v a="$ra" -v b="$rb" 'BEGIN { print a / b }')$'\n'
  done
  ratio_row "exec -> $1 (ms)" "$map_p" "$map_b" "$map_r" "-"
  ratio_row "resident at start (kB)" "$rss_p" "$rss_b" "$rss_r" "<= 1.05"
}

# Instructions under callgrind: up to the first map (the toolkit's start-up
# notification, sent as the first window maps), and per tick (from one tick
# handler's start to the next).
callgrind() { # out-prefix tick-function program
  local out=$1 tick=$2
  shift 2
  "$probe" repaints "$ticks_seconds" keep valgrind --tool=callgrind \
    --callgrind-out-file="$out.%p" --dump-before=gdk_notify_startup_complete \
    --dump-before="$tick" "$@" >/dev/null 2>"$out.log"
}
totals() { grep -h -m1 -E '^(totals|summary):' "$1" | awk '{ print $2 }'; }
first_map() { totals "$(ls "$1".*.1 | head -1)"; }
per_tick() { # mean over the dumps between ticks, the last (cut short) left out
  local files sizes=() first=1
  mapfile -t files < <(ls "$1".*.* | grep -E '\.[0-9]+$' | sort -t. -k3 -n)
  for ((i = 0; i < ${#files[@]}; ++i)); do sizes+=("$(totals "${files[i]}")"); done
  # Start-up and the first frame left out too. The first frame is the
  # largest dump after start-up, but not always the second: on GTK 3 the
  # first tick may come before it.
  for ((i = 2; i < ${#files[@]}; ++i)); do ((sizes[i] > sizes[first])) && first=$i; done
  for ((i = first + 1; i < ${#files[@]} - 1; ++i)); do echo "${sizes[i]}"; done |
    awk '{ s += $1 } END { if (NR) printf "%.0f\n", s / NR }'
}
callgrind_rows() {
  local bytes p b
  for bytes in "${sizes[@]}"; do
    echo "== callgrind, $bytes-byte captions" >&2
    phrases "$bytes" 1000 >"phrases$bytes.txt"
    use_phrases "phrases$bytes.txt"
    callgrind "cg-p$bytes" 'TForm1::Timer1Timer*' program/orvalen
    callgrind "cg-b$bytes" on_tick "$bare"
    p=$(first_map "cg-p$bytes") b=$(first_map "cg-b$bytes")
    row "instructions to first map ($bytes B)" "$p" "$b" \
      "$(awk -v a="$p" -v b="$b" 'BEGIN { printf "%.3f", a / b }')" "<= 1.05"
    p=$(per_tick "cg-p$bytes") b=$(per_tick "cg-b$bytes")
    row "instructions per tick ($bytes B)" "$p" "$b" \
      "$(awk -v a="$p" -v b="$b" 'BEGIN { printf "%.3f", a / b }')" "<= 1.05"
  done
  use_phrases phrases40.txt
}

ticks_row() { # seconds
  echo "== ticks over $1 s at 500 ms" >&2
  local p b
  p=$("$probe" repaints "$1" keep program/orvalen | field repaints)
  b=$("$probe" repaints "$1" keep "$bare" | field repaints)
  row "ticks in $1 s at 500 ms" "$p" "$b" \
    "$(awk -v a="$p" -v b="$b" 'BEGIN { printf "%.3f", a / b }')" "$(($1 * 2)) expected"
}

((smoke)) && pairs=2 || pairs=15
((smoke)) && sizes=(40) || sizes=(4 40 200)
((smoke)) && ticks_seconds=2 || ticks_seconds=8

# The native Wayland window: the same start-up, callgrind and tick rows on a
# headless sway (two outputs as in the desktop matrix, no XWayland, so that
# no X display is in reach), against the layer-shell build of bench/bare.c.
# The output's frames stand for the X server's map and damage.
wayland_skipped() {
  echo "== Wayland rows skipped: $1" >&2
  row "Wayland rows" "-" "-" "skipped" "$1"
  print_table
  exit 0
}
start_sway() {
  # sway refuses root: as root, it runs as an unprivileged user, made once.
  local as=()
  sway_dir=$(mktemp -d)
  if ((EUID == 0)); then
    local user=${BENCH_SWAY_USER:-orvalen-wl}
    id "$user" >/dev/null 2>&1 ||
      useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$user"
    chown "$user:" "$sway_dir"
    as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  fi
  printf '%s\n' 'output HEADLESS-1 mode --custom 1920x1080 position 0 0' \
    'output HEADLESS-2 mode --custom 1280x1024 position 1920 0' 'xwayland disable' \
    >"$sway_dir/config"
  env -i PATH="$PATH" XDG_RUNTIME_DIR="$sway_dir" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as[@]}" sway -c "$sway_dir/config" \
    >"$work/sway.log" 2>&1 &
  sway_pid=$!
  # Up once its IPC lists both outputs; its clients then find its socket.
  local ipc='' socket='' up=0
  for _ in $(seq 200); do
    kill -0 "$sway_pid" 2>/dev/null || break
    ipc=$(compgen -G "$sway_dir/sway-ipc.*.sock" | head -1) || true
    if [[ -n $ipc ]] && (($(swaymsg -s "$ipc" -t get_outputs -r 2>/dev/null |
      grep -c '"name": "HEADLESS-') == 2)); then
      up=1
      break
    fi
    sleep 0.05
  done
  socket=$(compgen -G "$sway_dir/wayland-*" | grep -v '\.lock$' | head -1) || up=0
  if ((!up)); then
    cat "$work/sway.log" >&2
    echo "sway did not start with its two outputs" >&2
    exit 1
  fi
  # The clients run as this user: the socket by its full path, a runtime
  # folder of their own, and no X display.
  export WAYLAND_DISPLAY=$socket XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY GDK_BACKEND
  display_line="display: $(sway --version), headless, outputs 1920x1080 at 0,0 and 1280x1024 at 1920,0"
}
if ((wayland)); then
  cache=$build/CMakeCache.txt
  grep -qx 'ORVALEN_TOOLKIT:STRING=gtk3' "$cache" || wayland_skipped "$build is not a GTK 3 build"
  grep -qx 'ORVALEN_LAYER_SHELL:BOOL=ON' "$cache" ||
    wayland_skipped "the program of $build has no layer-shell window (ORVALEN_LAYER_SHELL)"
  command -v sway >/dev/null || wayland_skipped "no sway"
  start_sway
  set_up_programs "$build/bench/orvalen_wayland_probe" "$build/bench/orvalen_bare_layer"
  startup_rows "first frame"
  callgrind_rows
  if ((smoke)); then ticks_row 2; else ticks_row 60; fi
  print_table
  exit 0
fi

# The X server picks a free display and says which once it is ready.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -nolisten tcp -noreset -screen 0 1920x1080x24 \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_fd" number || { echo "Xvfb did not start" >&2; exit 1; }
exec {display_fd}<&-
export DISPLAY=:$number
unset WAYLAND_DISPLAY # a GTK 3 program would take the user's compositor instead
echo 'Xft.dpi: 96' | xrdb -merge
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

set_up_programs "$build/bench/orvalen_bench_probe" "$build/bench/orvalen_bare"
startup_rows "window mapped"
callgrind_rows

echo "== repaints per second at the 5 ms pace" >&2
((smoke)) && seconds=1 || seconds=10
p=$("$probe" repaints "$seconds" min program/orvalen | field repaints)
b=$("$probe" repaints "$seconds" min "$bare" 5 | field repaints)
row "repaints per second at 5 ms" "$((p / seconds))" "$((b / seconds))" \
  "$(awk -v a="$p" -v b="$b" 'BEGIN { printf "%.3f", a / b }')" ">= 1 (200 at most)"

if ((smoke)); then ticks_row 2; else ticks_row 60; fi

# Two long lines: a tick costs no more than with ordinary captions, and the
# caption takes no copy of its line. CPU over the seconds after the first,
# at the starting pace and at 5 ms; resident memory beyond what the program
# holds with the 40-byte phrases, over the file's size.
((smoke)) && long_mb=1 || long_mb=100
((smoke)) && seconds=1 || seconds=10
echo "== two $long_mb MB lines, CPU over $seconds s" >&2
for letter in a b; do
  head -c "$((long_mb * 1000000))" /dev/zero | tr '\0' "$letter"
  echo
done >long.txt
for pace in keep min; do
  use_phrases phrases40.txt
  o=$("$probe" cpu "$seconds" "$pace" program/orvalen)
  use_phrases long.txt
  p=$("$probe" cpu "$seconds" "$pace" program/orvalen)
  po=$(field cpu_ms <<<"$p") oo=$(field cpu_ms <<<"$o")
  [[ $pace == keep ]] && name="500 ms" || name="5 ms"
  row "CPU ms/s, $long_mb MB lines, $name" "$((po / seconds))" "$((oo / seconds))" \
    "$(awk -v a="$po" -v b="$oo" 'BEGIN { printf "%.3f", b ? a / b : 0 }')" "<= 1 (40 B floor)"
  [[ $pace == keep ]] && long_rss=$(field rss_kb <<<"$p") short_rss=$(field rss_kb <<<"$o")
done
file_kb=$(($(stat -c %s long.txt) / 1024))
row "resident beyond 40 B / file (kB)" "$((long_rss - short_rss))" "$file_kb" \
  "$(awk -v a="$((long_rss - short_rss))" -v b="$file_kb" 'BEGIN { printf "%.3f", a / b }')" \
  "<= 1.05 (no copy)"
rm -f long.txt
use_phrases phrases40.txt

load_rows

print_table

if ((!smoke)); then
  echo
  echo "== Google Benchmark"
  "$root/$build/bench/string_list_bench" 2>/dev/null | grep -E '^BM_'
  "$root/$build/bench/process_bench" 2>/dev/null | grep -E '^BM_'
fi
