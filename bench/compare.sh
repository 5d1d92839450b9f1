#!/usr/bin/env bash
# bench/compare.sh: measures kestrawin-run side by side with the tools people use instead of it
# (ripgrep and GNU grep to find; GNU sed -i and sd to replace; find for the walk alone) on
# deterministic generated corpora and, when given, a real source tree: each on one thread held to
# one CPU, and kestrawin-run, ripgrep and sd also with every thread they take. Prints the medians,
# the ratios Kestrawin / peer against their targets, the peak resident memory, how kestrawin-run
# scales with its threads, and runs with the page cache dropped before each. The tools' answers
# are checked against each other and against what the generator wrote; any disagreement prints
# MISMATCH and makes the exit status 1.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bash bench/compare.sh [--quick] [--source-tree PATH] [options]
  --quick                 tiny corpora: a smoke run of a few seconds
  --source-tree PATH      also measure this source tree (mask *.c); it is only read, and the
                          replace runs work on copies
  --source-find TEXT      display-only text for the source tree (default: Spin_Lock_Irqsave)
  --source-old TEXT       replace: the text to replace in the source tree (default:
                          pm_runtime_put_autosuspend)
  --source-new TEXT       replace: its replacement (default: pm_runtime_put_kestrel)
  --runs N                measured runs per tool, after one warm-up (default 5; quick 3)
  --replace-runs N        the same for the replace runs, each on a fresh copy (default 3)
  --cpu N                 the CPU that the one-thread runs are held to (default 2); the
                          two-thread runs are held to it and the next
  --scratch DIR           where corpora, copies and outputs go (default: a new folder in /tmp)
  --keep                  keep the generated corpora (a later run with the same --scratch
                          reuses them)
  --only LIST             a comma-separated subset of: tree,small,lines,dense,line,source
  --works LIST            a comma-separated subset of: display,replace,walk,scaling,cold
                          (scaling: kestrawin-run's threads on the tree and the source tree;
                          cold: the page cache dropped before each run, as root)
EOF
}

cd "$(dirname "$0")/.."
repo=$PWD

quick=0
source_tree=
source_find=Spin_Lock_Irqsave
source_old=pm_runtime_put_autosuspend
source_new=pm_runtime_put_kestrel
runs=
replace_runs=3
cpu=2
scratch=
keep=0
only=tree,small,lines,dense,line,source
works=display,replace,walk,scaling,cold
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --source-tree) source_tree=$(cd "${2:?}" && pwd); shift ;;
    --source-find) source_find=${2:?}; shift ;;
    --source-old) source_old=${2:?}; shift ;;
    --source-new) source_new=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --replace-runs) replace_runs=${2:?}; shift ;;
    --cpu) cpu=${2:?}; shift ;;
    --scratch) scratch=${2:?}; shift ;;
    --keep) keep=1 ;;
    --only) only=${2:?}; shift ;;
    --works) works=${2:?}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
[ -n "$runs" ] || runs=$([ $quick = 1 ] && echo 3 || echo 5)
cold_runs=$([ $quick = 1 ] && echo 1 || echo 3)
# The two-thread runs: the one-thread runs' CPU and the next.
cpu2=$(((cpu + 1) % $(nproc)))
wants() { [[ ",$only," == *",$1,"* ]]; }
does() { [[ ",$works," == *",$1,"* ]]; }

# Every tool sees the same locale; the runner takes its code page from it (UTF-8).
export LC_ALL=C.UTF-8

say() { printf '%s\n' "$*" >&2; }

# --- tools and build -----------------------------------------------------------------------------

bash scripts/setup --bench
for tool in rg sd sed grep find xargs diff md5sum; do
  command -v "$tool" >/dev/null || { say "compare: $tool is missing"; exit 1; }
done
# sd took -s for plain strings before it took -F.
if sd --help 2>&1 | grep -q -- '--fixed-strings'; then sd_plain=-F; else sd_plain=-s; fi

# A folder of its own, so that the window's release build keeps its own options.
build=$repo/build/bench
say "compare: building a release kestrawin-run in $build"
bash scripts/build "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAWIN_TESTS=OFF \
  -DKESTRAWIN_WITH_QT=OFF >&2
krun=$build/kestrawin-run
measure=$build/run_measured
gen=$build/corpus_gen
floor=$build/read_floor

# --- scratch space -------------------------------------------------------------------------------

if [ -z "$scratch" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrawin-compare.XXXXXX")
  made_scratch=1
else
  mkdir -p "$scratch"
  scratch=$(cd "$scratch" && pwd)
  made_scratch=0
fi
work=$scratch/kestrawin-work
results=$scratch/kestrawin-results
rm -rf "$work" "$results"
mkdir -p "$work" "$results"

cleanup() {
  rm -rf "$work" "$results"
  if [ $keep = 0 ]; then
    rm -rf "$scratch"/kestrawin-corpus-*
    [ $made_scratch = 1 ] && rmdir "$scratch" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Room for the largest corpus, one copy of it and the outputs of a run over it.
need_kib=$((quick ? 200 * 1024 : 7 * 1024 * 1024))
if [ -n "$source_tree" ] && wants source; then
  source_kib=$(du -sk "$source_tree" | cut -f1)
  [ $((source_kib * 2)) -gt $need_kib ] && need_kib=$((source_kib * 2))
fi
free_kib=$(df -Pk "$scratch" | awk 'NR == 2 { print $4 }')
df -h "$scratch" >&2
if [ "$free_kib" -lt "$need_kib" ]; then
  say "compare: $scratch has $((free_kib / 1024)) MiB free; this run needs about $((need_kib / 1024)) MiB"
  exit 1
fi

# --- measuring -----------------------------------------------------------------------------------

mismatches=0
mismatch() {
  printf 'MISMATCH %s\n' "$*"
  mismatches=$((mismatches + 1))
}

# run_tool KEY OUT CMD...: one run held to CPU $cpu; appends "wall rss_kib user sys status" to the
# KEY's results. run_two KEY OUT CMD...: the same held to CPUs $cpu and $cpu2. run_free KEY OUT
# CMD...: the same on every CPU.
run_tool() { run_on --cpu "$cpu" "$@"; }
run_two() { run_on --cpu "$cpu,$cpu2" "$@"; }
run_free() { run_on "$@"; }
run_on() {
  local pin=()
  if [ "$1" = --cpu ]; then
    pin=(--cpu "$2")
    shift 2
  fi
  local key=$1 out=$2
  shift 2
  local line
  line=$("$measure" "${pin[@]}" --stdout "$out" -- "$@")
  set -- $line
  printf '%s %s %s %s %s\n' "$2" "$4" "$6" "$8" "${10}" >>"$results/$key"
  say "  $(printf '%-34s %9.3f s %8.1f MiB  status %s' "$key" "$2" "$(kib_to_mib "$4")" "${10}")"
}

kib_to_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The status of the last run of KEY.
last_status() { tail -n 1 "$results/$1" | cut -d' ' -f5; }

# The median wall time of KEY's measured runs (the first line is the warm-up), and its peak RSS.
median_wall() { tail -n +2 "$results/$1" | cut -d' ' -f1 | sort -g | awk '{ v[NR] = $1 }
  END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() { cut -d' ' -f2 "$results/$1" | sort -g | tail -n 1; }

# The number that follows TEXT in a runner's summary (its last three lines).
summary_number() { tail -n 4 "$1" | sed -n "s/^$2:\\{0,1\\} \\([0-9]*\\)\$/\\1/p"; }

# Rounds of runs: the first is the warm-up (the page cache filled, every answer checked), the rest
# are measured. Each round starts with another tool, so no tool is always first after a copy.
rotate() { # ROUND NAMES...
  local round=$1
  shift
  local names=("$@") n=$#
  for ((i = 0; i < n; i++)); do printf '%s\n' "${names[(round + i) % n]}"; done
}

# --- the three kinds of work ---------------------------------------------------------------------

# display CORPUS DIR MASK FIND EXPECT_FILES EXPECT_SCANNED EXPECT_LINES
# (an empty expectation is not checked against the generator, only across the tools)
display_work() {
  local corpus=$1 dir=$2 mask=$3 find=$4 expect_files=$5 expect_scanned=$6 expect_lines=$7
  say "$corpus: display-only, case-insensitive, mask $mask, find $find"
  local out=$work/out round tool
  for ((round = 0; round <= runs; round++)); do
    for tool in $(rotate $round kestrawin kestrawin_mt kestrawin_2 rg1 rg rg2 grep floor); do
      # The peers follow links as Kestrawin does (-L, -R), so that all walk the same files.
      local key=$corpus.display.$tool
      case $tool in
        kestrawin) run_tool "$key" "$out" "$krun" --dir "$dir" --find "$find" \
          --replace kestrel_pinned --mask "$mask" --recurse --action 0 --threads 1 ;;
        kestrawin_mt) run_free "$key" "$out" "$krun" --dir "$dir" --find "$find" \
          --replace kestrel_pinned --mask "$mask" --recurse --action 0 ;;
        kestrawin_2) run_two "$key" "$out" "$krun" --dir "$dir" --find "$find" \
          --replace kestrel_pinned --mask "$mask" --recurse --action 0 --threads 2 ;;
        rg1) run_tool "$key" "$out" rg -j1 -L -n -i -F --no-ignore --hidden -g "$mask" -- "$find" "$dir" ;;
        rg2) run_two "$key" "$out" rg -j2 -L -n -i -F --no-ignore --hidden -g "$mask" -- "$find" "$dir" ;;
        rg) run_free "$key" "$out" rg -L -n -i -F --no-ignore --hidden -g "$mask" -- "$find" "$dir" ;;
        grep) run_tool "$key" "$out" grep -Rn -i -F --include="$mask" -- "$find" "$dir" ;;
        floor) run_tool "$key" "$out" "$floor" "$dir" "$mask" ;;
      esac
      if [ $round = 0 ]; then
        check_display "$corpus" "$tool" "$out" "$expect_files" "$expect_scanned" "$expect_lines"
      fi
      rm -f "$out"
    done
  done
}

check_display() {
  local corpus=$1 tool=$2 out=$3 expect_files=$4 expect_scanned=$5 expect_lines=$6
  local status
  status=$(last_status "$corpus.display.$tool")
  local files lines
  case $tool in
    kestrawin | kestrawin_mt | kestrawin_2)
      [ "$status" = 0 ] || mismatch "$corpus display: kestrawin-run failed (status $status)"
      local scanned
      scanned=$(summary_number "$out" "Files scanned")
      files=$(summary_number "$out" "Files flagged for change")
      lines=$(summary_number "$out" "Lines flagged for change")
      [ -z "$expect_scanned" ] || [ "$scanned" = "$expect_scanned" ] ||
        mismatch "$corpus display: kestrawin-run scanned ${scanned:-?} files, the corpus holds $expect_scanned"
      ;;
    rg | rg1 | rg2 | grep)
      [ "$status" -le 1 ] || mismatch "$corpus display: $tool failed (status $status)"
      lines=$(wc -l <"$out")
      # Each output line is PATH:NUMBER:TEXT; the paths hold no colon.
      files=$(cut -d: -f1 "$out" | uniq | sort -u | wc -l)
      ;;
    floor)
      [ "$status" = 0 ] || mismatch "$corpus display: the read floor failed (status $status)"
      return
      ;;
  esac
  printf '%s %s\n' "$files" "$lines" >"$work/answer.$corpus.$tool"
  [ -z "$expect_files" ] || [ "$files" = "$expect_files" ] ||
    mismatch "$corpus display: $tool found ${files:-?} files, the corpus holds $expect_files"
  [ -z "$expect_lines" ] || [ "$lines" = "$expect_lines" ] ||
    mismatch "$corpus display: $tool found ${lines:-?} lines, the corpus holds $expect_lines"
  if [ "$tool" != kestrawin ] && [ -f "$work/answer.$corpus.kestrawin" ]; then
    local mine theirs
    mine=$(cat "$work/answer.$corpus.kestrawin")
    theirs=$(cat "$work/answer.$corpus.$tool")
    [ "$mine" = "$theirs" ] ||
      mismatch "$corpus display: files and lines found: kestrawin-run $mine, $tool $theirs"
  fi
}

sed_escape() { printf '%s' "$1" | sed 's/[][\/.*^$&]/\\&/g'; }

# replace CORPUS MASTER MASK OLD NEW EXPECT_FILES EXPECT_LINES
replace_work() {
  local corpus=$1 master=$2 mask=$3 old=$4 new=$5 expect_files=$6 expect_lines=$7
  say "$corpus: replace all, match case, mask $mask, $old -> $new, each run on a fresh copy"
  local copy=$work/copy out=$work/out round tool
  local sed_script
  sed_script="s/$(sed_escape "$old")/$(sed_escape "$new")/g"
  for ((round = 0; round <= replace_runs; round++)); do
    for tool in $(rotate $round kestrawin kestrawin_mt sed sd); do
      local key=$corpus.replace.$tool
      rm -rf "$copy"
      cp -a "$master" "$copy"
      sync
      case $tool in
        kestrawin) run_tool "$key" "$out" "$krun" --dir "$copy" --find "$old" --replace "$new" \
          --mask "$mask" --recurse --match-case --action 2 --no-backup --threads 1 ;;
        kestrawin_mt) run_free "$key" "$out" "$krun" --dir "$copy" --find "$old" --replace "$new" \
          --mask "$mask" --recurse --match-case --action 2 --no-backup ;;
        sed) run_tool "$key" "$out" bash -c 'find "$1" -type f -name "$2" -print0 |
          xargs -0 sed -i "$3"' - "$copy" "$mask" "$sed_script" ;;
        sd) run_free "$key" "$out" bash -c 'find "$1" -type f -name "$2" -print0 |
          xargs -0 sd "$3" -- "$4" "$5"' - "$copy" "$mask" "$sd_plain" "$old" "$new" ;;
      esac
      if [ $round = 0 ]; then
        check_replace "$corpus" "$tool" "$master" "$copy" "$out" "$expect_files" "$expect_lines"
      fi
      rm -rf "$copy" "$out"
    done
  done
  sync
}

# The files that differ from the master, each with a checksum of its lines (line ends as LF, a
# last line end added when missing), so that tools that keep or change line ends compare alike.
changed_files() { # MASTER COPY
  local master=$1 copy=$2 line rel
  local head="Files $master/" tail_len=$((${#copy} + 13)) # " and COPY/" + " differ"
  { diff -rq --no-dereference "$master" "$copy" 2>&1 || true; } | while IFS= read -r line; do
    if [[ $line == "$head"* && $line == *" differ" ]]; then
      line=${line#"$head"}
      rel=${line:0:$(((${#line} - tail_len) / 2))}
      printf '%s %s\n' "$(tr -d '\r' <"$copy/$rel" | sed -e '$a\' | md5sum | cut -d' ' -f1)" "$rel"
    else
      printf 'other %s\n' "${line//"$copy"/COPY}"
    fi
  done | sort
}

check_replace() {
  local corpus=$1 tool=$2 master=$3 copy=$4 out=$5 expect_files=$6 expect_lines=$7
  local status
  status=$(last_status "$corpus.replace.$tool")
  [ "$status" = 0 ] || mismatch "$corpus replace: $tool failed (status $status)"
  local changes=$work/changes.$corpus.$tool
  changed_files "$master" "$copy" >"$changes"
  local count
  count=$(wc -l <"$changes")
  [ -z "$expect_files" ] || [ "$count" = "$expect_files" ] ||
    mismatch "$corpus replace: $tool changed $count files, the corpus holds $expect_files to change"
  if [ "$tool" = kestrawin ] || [ "$tool" = kestrawin_mt ]; then
    local files lines
    files=$(summary_number "$out" "Files changed")
    lines=$(summary_number "$out" "Lines changed")
    [ "$files" = "$count" ] ||
      mismatch "$corpus replace: kestrawin-run reports ${files:-?} files changed, $count differ"
    [ -z "$expect_lines" ] || [ "$lines" = "$expect_lines" ] ||
      mismatch "$corpus replace: kestrawin-run reports ${lines:-?} lines changed, the corpus holds $expect_lines"
  fi
  if [ "$tool" != kestrawin ] && [ -f "$work/changes.$corpus.kestrawin" ]; then
    if ! cmp -s "$work/changes.$corpus.kestrawin" "$changes"; then
      mismatch "$corpus replace: the trees left by kestrawin-run and by $tool differ:"
      diff "$work/changes.$corpus.kestrawin" "$changes" | head -n 10 | sed 's/^/    /'
    fi
  fi
}

# walk CORPUS DIR MASK: a mask that matches nothing, so only the walk is left.
walk_work() {
  local corpus=$1 dir=$2 mask=$3
  say "$corpus: the walk alone, mask $mask"
  local out=$work/out round tool
  for ((round = 0; round <= runs; round++)); do
    for tool in $(rotate $round kestrawin kestrawin_mt find); do
      local key=$corpus.walk.$tool
      case $tool in
        kestrawin) run_tool "$key" "$out" "$krun" --dir "$dir" --find kestrel_needle \
          --replace kestrel_pinned --mask "$mask" --recurse --action 0 --threads 1 ;;
        kestrawin_mt) run_free "$key" "$out" "$krun" --dir "$dir" --find kestrel_needle \
          --replace kestrel_pinned --mask "$mask" --recurse --action 0 ;;
        find) run_tool "$key" "$out" find "$dir" -name "$mask" ;;
      esac
      if [ $round = 0 ]; then
        local status
        status=$(last_status "$key")
        [ "$status" = 0 ] || mismatch "$corpus walk: $tool failed (status $status)"
        if [ $tool != find ]; then
          [ "$(summary_number "$out" "Files scanned")" = 0 ] ||
            mismatch "$corpus walk: kestrawin-run scanned files for a mask that matches none"
        else
          [ ! -s "$out" ] || mismatch "$corpus walk: find listed names for a mask that matches none"
        fi
      fi
      rm -f "$out"
    done
  done
}

# scaling CORPUS DIR MASK FIND: display-only runs of kestrawin-run with 1, 2, 4, 8 and all threads,
# the report checked to be the one-thread run's byte for byte.
scaling_counts() { printf '%s\n' 1 2 4 8 0; }
scaling_work() {
  local corpus=$1 dir=$2 mask=$3 find=$4
  say "$corpus: kestrawin-run's threads, display-only, mask $mask, find $find"
  local out=$work/out reference=$work/reference round threads
  for ((round = 0; round <= runs; round++)); do
    for threads in $(rotate $round $(scaling_counts)); do
      local key=$corpus.scaling.$threads
      run_free "$key" "$out" "$krun" --dir "$dir" --find "$find" --replace kestrel_pinned \
        --mask "$mask" --recurse --action 0 --threads "$threads"
      if [ $round = 0 ]; then
        [ "$(last_status "$key")" = 0 ] || mismatch "$corpus scaling: $threads threads failed"
        if [ "$threads" = 1 ]; then
          mv "$out" "$reference"
          continue
        fi
      fi
      rm -f "$out"
    done
  done
  # The answers of the warm-up round, checked once every count has run.
  for threads in $(scaling_counts); do
    [ "$threads" = 1 ] && continue
    run_free "$corpus.scaling.check" "$out" "$krun" --dir "$dir" --find "$find" \
      --replace kestrel_pinned --mask "$mask" --recurse --action 0 --threads "$threads"
    cmp -s "$out" "$reference" ||
      mismatch "$corpus scaling: the report with $threads threads is not the one-thread run's"
    rm -f "$out"
  done
  rm -f "$reference"
}

# cold CORPUS DIR MASK FIND: display-only runs with every thread, kestrawin-run and ripgrep, the
# page cache dropped before each run (as root).
cold_possible() { sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; }
cold_work() {
  local corpus=$1 dir=$2 mask=$3 find=$4
  if ! cold_possible; then
    say "$corpus: cold cache skipped: dropping the page cache is refused here (it needs root)"
    return 0
  fi
  say "$corpus: cold cache, display-only, mask $mask, find $find"
  local out=$work/out round tool
  for ((round = 0; round <= cold_runs; round++)); do
    for tool in $(rotate $round kestrawin_mt rg); do
      cold_possible
      local key=$corpus.cold.$tool
      case $tool in
        kestrawin_mt) run_free "$key" "$out" "$krun" --dir "$dir" --find "$find" \
          --replace kestrel_pinned --mask "$mask" --recurse --action 0 ;;
        rg) run_free "$key" "$out" rg -L -n -i -F --no-ignore --hidden -g "$mask" -- "$find" "$dir" ;;
      esac
      rm -f "$out"
    done
  done
}

# --- corpora -------------------------------------------------------------------------------------

# generate NAME KIND ARGS...: builds the corpus once (kept ones are reused) and echoes its facts.
generate() {
  local name=$1
  shift
  local dir=$scratch/kestrawin-corpus-$name facts=$scratch/kestrawin-corpus-$name.facts
  local wanted="$*"
  if [ -f "$facts" ] && [ "$(head -n 1 "$facts")" = "$wanted" ]; then
    say "$name: reusing $dir"
  else
    rm -rf "$dir" "$facts"
    mkdir -p "$dir"
    say "$name: generating $dir"
    local start=$SECONDS
    case $1 in
      tree) "$gen" tree "$dir" "$2" "$3" "$4" >"$facts.tmp" ;;
      lines) "$gen" lines "$dir/lines.txt" "$2" >"$facts.tmp" ;;
      dense) "$gen" dense "$dir/dense.txt" "$2" >"$facts.tmp" ;;
      line) "$gen" line "$dir/line.txt" "$2" "$3" >"$facts.tmp" ;;
    esac
    { echo "$wanted"; cat "$facts.tmp"; } >"$facts"
    rm -f "$facts.tmp"
    say "$name: $(tail -n 1 "$facts") ($((SECONDS - start)) s)"
  fi
  tail -n 1 "$facts"
}

drop_corpus() {
  [ $keep = 1 ] || rm -rf "$scratch/kestrawin-corpus-$1" "$scratch/kestrawin-corpus-$1.facts"
}

fact() { # FACTS NAME
  local facts=$1 name=$2
  set -- $facts
  while [ $# -gt 1 ]; do
    [ "$1" = "$name" ] && { echo "$2"; return; }
    shift 2
  done
}

declare -A corpus_title
generated_corpus() { # NAME TITLE WALK KIND ARGS...
  local name=$1 title=$2 walk=$3
  shift 3
  wants "$name" || return 0
  local facts dir=$scratch/kestrawin-corpus-$name
  facts=$(generate "$name" "$@")
  local files needle_files needle_lines bytes
  files=$(fact "$facts" files)
  bytes=$(fact "$facts" bytes)
  needle_files=$(fact "$facts" needle_files)
  needle_lines=$(fact "$facts" needle_lines)
  corpus_title[$name]="$title, $(awk -v b="$bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }')"
  sync
  if does display; then
    display_work "$name" "$dir" '*.txt' Kestrel_Needle "$needle_files" "$files" "$needle_lines"
  fi
  if does replace; then
    replace_work "$name" "$dir" '*.txt' kestrel_needle kestrel_pinned "$needle_files" "$needle_lines"
  fi
  if [ "$walk" = walk ] && does walk; then walk_work "$name" "$dir" '*.nomatch'; fi
  if [ "$name" = tree ] && does scaling; then scaling_work tree "$dir" '*.txt' Kestrel_Needle; fi
  if [ "$name" = tree ] && does cold; then cold_work tree "$dir" '*.txt' Kestrel_Needle; fi
  drop_corpus "$name"
}

gib=$((1024 * 1024 * 1024))
mib=$((1024 * 1024))
if [ $quick = 1 ]; then
  generated_corpus tree "tree: 200 files in 20 folders" walk tree 20 10 8192
  generated_corpus small "small files: 2,000 of 2 KiB in 100 folders" walk tree 100 20 2048
  generated_corpus lines "one file of short lines" - lines $((16 * mib))
  generated_corpus dense "one file, the needle on every line" - dense 100000
  line_bytes=$((4 * mib))
  generated_corpus line "one file, a single line" - line $line_bytes 8
else
  generated_corpus tree "tree: 20,000 files in 400 folders" walk tree 400 50 54272
  generated_corpus small "small files: 100,000 of 2 KiB in 2,000 folders" walk tree 2000 50 2048
  generated_corpus lines "one file of short lines" - lines $((2 * gib))
  generated_corpus dense "one file, the needle on every line" - dense 1500000
  line_bytes=$((256 * mib))
  generated_corpus line "one file, a single line" - line $line_bytes 64
fi

if [ -n "$source_tree" ] && wants source; then
  # What the runner's walk takes: no names that begin with a dot, no backups, the mask in any
  # case, and links followed (to files and to folders not above them).
  scanned=$(find -L "$source_tree" \( -name '.*' -o -iname 'copy of *' -o -iname recycled \
    -o -iname '$recycle*' \) -prune -o -type f -iname '*.c' -print 2>/dev/null | wc -l)
  changing=$(grep -rlF --include='*.c' -- "$source_old" "$source_tree" | wc -l)
  changing_lines=$(grep -rF --include='*.c' -- "$source_old" "$source_tree" | wc -l)
  corpus_title[source]="source tree: $scanned *.c files under $source_tree, $(du -sh "$source_tree" | cut -f1)"
  say "source: $scanned files match *.c, $changing hold $source_old"
  if does display; then display_work source "$source_tree" '*.c' "$source_find" "" "$scanned" ""; fi
  if does replace; then
    replace_work source "$source_tree" '*.c' "$source_old" "$source_new" "$changing" "$changing_lines"
  fi
  if does walk; then walk_work source "$source_tree" '*.kestrawin-none'; fi
  if does scaling; then scaling_work source "$source_tree" '*.c' "$source_find"; fi
  if does cold; then cold_work source "$source_tree" '*.c' "$source_find"; fi
fi

# --- the table -----------------------------------------------------------------------------------

met=0
missed=0
row() { # CORPUS WORK MINE PEER LABEL TARGET (MINE: kestrawin on one thread, kestrawin_mt on all)
  local corpus=$1 work=$2 which=$3 peer=$4 label=$5 target=$6
  local mine=$corpus.$work.$which theirs=$corpus.$work.$peer
  [ -f "$results/$mine" ] && [ -f "$results/$theirs" ] || return 0
  local k p ratio mark=- shown=- threads=1
  [ "$which" = kestrawin_mt ] && threads=all
  [ "$which" = kestrawin_2 ] && threads=2
  k=$(median_wall "$mine")
  p=$(median_wall "$theirs")
  ratio=$(awk -v k="$k" -v p="$p" 'BEGIN { printf "%.2f", (p > 0 ? k / p : 0) }')
  if [ "$target" != - ]; then
    shown="<= ${target}x"
    if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
      mark=pass
      met=$((met + 1))
    else
      mark=MISS
      missed=$((missed + 1))
    fi
  fi
  printf '%-8s %-8s %-7s %-24s %9.3f %9.3f %6sx  %-9s %-5s %8s %8s\n' "$corpus" "$work" \
    "$threads" "$label" "$k" "$p" "$ratio" "$shown" "$mark" \
    "$(kib_to_mib "$(peak_kib "$mine")")" "$(kib_to_mib "$(peak_kib "$theirs")")"
}

# How kestrawin-run's display-only run scales with its threads.
scaling_row() { # CORPUS
  local corpus=$1 threads base line
  [ -f "$results/$corpus.scaling.1" ] || return 0
  base=$(median_wall "$corpus.scaling.1")
  line=$(printf '%-8s' "$corpus")
  for threads in $(scaling_counts); do
    local t shown=$threads
    [ "$threads" = 0 ] && shown="all($(nproc))"
    t=$(median_wall "$corpus.scaling.$threads")
    line+=$(awk -v n="$shown" -v t="$t" -v b="$base" \
      'BEGIN { printf "   %s: %.3f s %.2fx", n, t, (t > 0 ? b / t : 0) }')
  done
  printf '%s  K RSS %s MiB (all)\n' "$line" "$(kib_to_mib "$(peak_kib "$corpus.scaling.0")")"
}

memory_row() { # CORPUS WORK MINE LIMIT_KIB LABEL
  local key=$1.$2.$3 limit=$4 label=$5
  [ -f "$results/$key" ] || return 0
  local peak mark
  peak=$(peak_kib "$key")
  if [ "$peak" -le "$limit" ]; then
    mark=pass
    met=$((met + 1))
  else
    mark=MISS
    missed=$((missed + 1))
  fi
  local threads=1
  [ "$3" = kestrawin_mt ] && threads=all
  printf '%-8s %-8s %-7s %-24s %9s MiB peak RSS   <= %s MiB  %s\n' "$1" "$2" "$threads" "$label" \
    "$(kib_to_mib "$peak")" "$(kib_to_mib "$limit")" "$mark"
}

echo
echo "kestrawin-run and its peers: median wall seconds of $runs runs ($replace_runs for replace, each"
echo "on a fresh copy, $cold_runs for cold) after a warm-up; threads 1 = held to CPU $cpu, with the"
echo "peer on one thread held there too; threads 2 = two threads held to CPUs $cpu and $cpu2, with"
echo "the peer's two; threads all = every thread on all $(nproc) CPUs, with the"
echo "peer likewise; ratio = Kestrawin / peer; RSS = peak resident memory in MiB; floor = listing the"
echo "tree and reading each file, nothing more; cold = the page cache dropped before each run"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs," \
  "$(uname -sr), $(df -PT "$scratch" | awk 'NR == 2 { print $2 }') at $scratch"
echo "tools: $(rg --version | head -n 1); $(grep --version | head -n 1); $(sed --version | head -n 1);" \
  "$(sd --version); $(find --version | head -n 1); LC_ALL=$LC_ALL"
for corpus in tree small lines dense line source; do
  [ -n "${corpus_title[$corpus]:-}" ] && echo "  $corpus = ${corpus_title[$corpus]}"
done
echo
printf '%-8s %-8s %-7s %-24s %9s %9s %7s  %-9s %-5s %8s %8s\n' corpus work threads peer \
  "Kestrawin" peer ratio target mark "K RSS" "peer RSS"
for corpus in tree small lines dense line source; do
  if [ "$corpus" = dense ]; then
    # Every line changes: the report holds each line twice and its number, the peers' output once.
    row dense display kestrawin rg1 "rg -j1" 1.5
    row dense display kestrawin_mt rg "rg (its threads)" 1.5
    row dense replace kestrawin sed "find | xargs sed -i" 0.5
    row dense replace kestrawin_mt sed "find | xargs sed -i" 0.5
    row dense replace kestrawin_mt sd "find | xargs sd" -
    continue
  fi
  row "$corpus" display kestrawin rg1 "rg -j1" 0.9
  row "$corpus" display kestrawin_mt rg "rg (its threads)" 0.9
  row "$corpus" display kestrawin_2 rg2 "rg -j2" 1.0
  row "$corpus" display kestrawin grep "grep -r" 0.5
  row "$corpus" display kestrawin floor "(floor: read only)" -
  row "$corpus" replace kestrawin sed "find | xargs sed -i" 0.2
  row "$corpus" replace kestrawin_mt sed "find | xargs sed -i" 0.1
  row "$corpus" replace kestrawin_mt sd "find | xargs sd" 0.5
  row "$corpus" walk kestrawin find "find" 1.5
  row "$corpus" walk kestrawin_mt find "find" -
  row "$corpus" cold kestrawin_mt rg "rg (its threads)" 1.0
done
echo
echo "kestrawin-run, display-only, by threads: median wall seconds and the speed-up over one thread"
for corpus in tree source; do scaling_row "$corpus"; done
echo
for which in kestrawin kestrawin_mt; do
  memory_row lines display $which 16384 "short lines"
  memory_row lines replace $which 16384 "short lines"
  if [ -n "${line_bytes:-}" ]; then
    memory_row line display $which $((3 * line_bytes / 1024)) "single line"
    memory_row line replace $which $((3 * line_bytes / 1024)) "single line"
  fi
done
echo
echo "targets: $met met, $missed missed"
if [ $mismatches -gt 0 ]; then
  echo "MISMATCH: $mismatches disagreement(s) between the tools' answers (see above)"
  exit 1
fi
echo "answers: every check agreed"
