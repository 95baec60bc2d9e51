# Loading Deflate phase TIFFs through the program's loader (Strandel's own
# Deflate decode, each strip read once and checked) beside libtiff's
# whole-strip read of the same files, both in turn in one process.
find_package(TIFF)
if(TIFF_FOUND)
  sorvanta_add_benchmark(bench_deflate_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_deflate_load.cpp
    LIBS sorv_core sorv_synth TIFF::TIFF)
  add_dependencies(bench_deflate_load Strandel)
endif()
