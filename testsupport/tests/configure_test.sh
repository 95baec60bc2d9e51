#!/usr/bin/env bash
# The test command's configure step (sorvanta_configure, tools/build-options.sh)
# finds the system's libraries, GoogleTest among them, whatever the name of
# the temporary folder holds: a space, an apostrophe, '$'.
set -euo pipefail
source "$(dirname "$0")/../../tools/build-options.sh"
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
mkdir "$base/project"
cat >"$base/project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(probe CXX)
find_package(GTest REQUIRED)
PROJECT
for name in plain "a space" "it's" '$HOME `x`'; do
  mkdir -m 700 "$base/$name"
  if ! TMPDIR="$base/$name" sorvanta_configure -S "$base/project" -B "$base/build $name" >"$base/log" 2>&1; then
    echo "FAIL: the configure step with TMPDIR=$base/$name:" >&2
    cat "$base/log" >&2
    exit 1
  fi
done
echo "configured with every TMPDIR"
