#!/usr/bin/env bash
# Measures what CI measures: a clean clone of the committed HEAD, beside the checkout so
# that ../shared is found, running .ci/run as CI does (CI=true) on two cores only. The
# test script prints the time of each step at its end; this adds the whole.
# Usage: scripts/ci-time.sh [cores]   (default 0,1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cores="${1:-0,1}"
clone="$(mktemp -d "$(dirname "$root")/ci-time.XXXXXX")"
trap 'rm -rf "$clone"' EXIT
git clone -q "$root" "$clone"
cd "$clone"
start=$SECONDS
taskset -c "$cores" env CI=true bash .ci/run
echo "ci-time: .ci/run took $((SECONDS - start)) s on cores $cores"
