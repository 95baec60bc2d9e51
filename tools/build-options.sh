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
