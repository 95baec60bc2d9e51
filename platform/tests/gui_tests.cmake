# Tests of the Qt-widget part of the platform layer.
sorvanta_add_test(platform_gui_tests
  SOURCES picturebuffer_test.cpp guiservices_test.cpp accessibility_test.cpp
  LIBS sorv_platform Qt6::PrintSupport Qt6::Test)
add_dependencies(platform_gui_tests Strandel)
add_executable(accessibility_exit_probe accessibility_exit_probe.cpp)
target_link_libraries(accessibility_exit_probe PRIVATE sorv_platform)
add_dependencies(platform_gui_tests accessibility_exit_probe)

add_executable(instance_probe instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE sorv_platform)
sorvanta_add_test(platform_instance_tests SOURCES singleinstance_test.cpp LIBS sorv_platform)
add_dependencies(platform_instance_tests instance_probe)

# Window placement on a desktop with a window manager (Xvfb and openbox).
sorvanta_add_test(platform_desktop_tests SOURCES desktop_test.cpp LIBS sorv_platform Qt6::Test)

# Where the programs take Qt's plugins from, tried with a plugin of the test's own.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/probe_plugin ${CMAKE_CURRENT_BINARY_DIR}/probe_plugin)
sorvanta_add_test(platform_plugin_path_tests SOURCES plugin_path_test.cpp LIBS sorv_platform_base)
target_compile_definitions(platform_plugin_path_tests PRIVATE PROBE_IMAGE_PLUGIN="$<TARGET_FILE:probe_image_plugin>")
add_dependencies(platform_plugin_path_tests probe_image_plugin sorvanta-plot mkphase)
