# The system's one file writer and what it needs, with no Qt: whole-file
# writes (atomic_file), the rules every writer keeps (write_rules), the one
# follower of links (link_follower), the folder lock writes share
# (folder_lock), scratch files and folders (scratch_files), reading regular
# files (regular_file) and the user's folders (folders). Linked by every
# writer: the platform layer, the image kernel (also in its sanitizer build,
# SORVANTA_KERNEL_ONLY), the TIFF and analysis libraries. Its symbols stay
# inside each shared library that links it.
if(NOT TARGET sorv_platform_files)
  add_library(sorv_platform_files STATIC
    ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_follower.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folder_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scratch_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  )
  target_include_directories(sorv_platform_files PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(sorv_platform_files PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                                       AUTOMOC OFF)
endif()
