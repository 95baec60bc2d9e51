# The cache options of the release build in build/, sourced by every script
# that configures it: each is given explicitly, so a build configured by one
# script is never kept with another script's choice (the run script and the
# test command give the same build in any order).
SORVANTA_BUILD_OPTIONS=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DSORVANTA_SANITIZE=OFF
  -DSORVANTA_KERNEL_ONLY=OFF
  -DSORVANTA_BENCH=ON
  -DSORVANTA_FUZZ=OFF
)

# Runs a configure step: `sorvanta_configure -S . -B build ...`. CMake learns
# the system's library folders (x86_64-linux-gnu and the like) from the
# compiler's link line, which names the compiler's temporary files in
# $TMPDIR; a path there holding an apostrophe is misread as a quote, no
# library folder is found, and neither is GoogleTest. The compiler's
# temporary files of that step go into a folder of their own instead.
sorvanta_configure() {
  local scratch status=0
  scratch=$(mktemp -d /tmp/sorvanta-configure.XXXXXX) || return 1
  TMPDIR=$scratch cmake "$@" || status=$?
  rm -rf "$scratch"
  return "$status"
}
