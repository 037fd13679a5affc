#!/bin/bash
# Usage: scripts/frame-cost.sh <release build dir>
# The CPU instructions each emulated frame costs, counted by callgrind (valgrind, which
# scripts/deps.sh does not install), for every workload of lumo_bench_spectrum and
# lumo_bench_zx81: only the frames lumo::bench::RunFrames measures count, not the
# set-up frames before them. Unlike timings, the counts barely move between runs, so a
# change to a hot path can be judged against a 1 % budget.
set -euo pipefail
build=$1
out=$(mktemp -d)
for program in lumo_bench_spectrum lumo_bench_zx81; do
  for bench in $("$build/bench/$program" --benchmark_list_tests); do
    file="$out/$bench.cg"
    valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect='Machine::RunFrame()' \
      "$build/bench/$program" --benchmark_filter="^$bench\$" --benchmark_min_time=0.05 >"$out/$bench.log" 2>&1
    read -r cost frames < <(callgrind_annotate --threshold=100 --tree=caller "$file" 2>/dev/null |
      awk '/^ *[0-9,]+ .*< .*lumo::bench::RunFrames/ {c=$1; n=$0; sub(/.*\(/, "", n); sub(/x\).*/, "", n);
                                                     gsub(/,/, "", c); gsub(/,/, "", n); line=c" "n; next}
           /\* .*Machine::RunFrame\(\)/ && line != "" {print line; exit}
           /^$/ {line=""}')
    allocs=$(grep -o 'allocations=[0-9.k]*' "$out/$bench.log" | tail -1)
    printf '%-32s %6s frames %12.0f Ir/frame %s\n' "$bench" "$frames" "$(echo "$cost / $frames" | bc -l)" "$allocs"
  done
done
rm -rf "$out"
