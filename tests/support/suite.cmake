# Shared fixtures: private home, child processes, event-loop waits, the HTTP test server.
set(support_files
    browser_engine_setup.h
    child_process.cpp
    child_process.h
    damaged_btree.h
    damaged_free_list.h
    driven_clock.h
    golden_dump.h
    guid_shapes.h
    http_test_server.cpp
    http_test_server.h
    kernel_lock_holder.cpp
    kernel_lock_holder.h
    loopback_listener.cpp
    loopback_listener.h
    private_home.cpp
    private_home.h
    raster_images.h
    scoped_time_zone.cpp
    scoped_time_zone.h
    test_main.cpp
    thread_census.cpp
    thread_census.h
    tls_test_server.cpp
    tls_test_server.h
    wait_until.cpp
    wait_until.h
    widget_input.h
    window_surfaces.h
    x_server.cpp
    x_server.h
    zip_writer.h)
set(support_test_files
    http_test_server_test.cpp
    support_child_test.cpp
    tls_test_server_test.cpp)
# The skin manager's holder of the suites that draw skinned windows.
set(support_skins_files program_skins.cpp)
vexo_require_sorted(${support_files})
vexo_require_listed(${CMAKE_CURRENT_LIST_DIR} ${support_files} ${support_test_files} ${support_skins_files})
list(TRANSFORM support_files PREPEND ${CMAKE_CURRENT_LIST_DIR}/ OUTPUT_VARIABLE support_sources)
add_library(vexo_test_support STATIC ${support_sources})
target_include_directories(vexo_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vexo_test_support PUBLIC
    GTest::gtest GTest::gmock Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Threads::Threads)
# Every suite finds its fixtures on its own, also when run by hand outside CTest.
target_compile_definitions(vexo_test_support PUBLIC VEXO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
target_compile_options(vexo_test_support PRIVATE ${VEXO_TEST_CODE_OPTIONS})
# The test precompiled header is built here once; every suite reuses it.
if(VEXO_PCH)
    target_precompile_headers(vexo_test_support PRIVATE ${VEXO_TEST_PCH})
endif()

# Its header-only helpers for browser tests use the platform's browser; the rest uses no program code.
vexo_declare_layer(vexo_test_support platform)
vexo_check_includes(vexo_test_support ${CMAKE_CURRENT_LIST_DIR} ${support_files})

# Linked as objects, so the holder is in every suite that names it, whether or not a test refers to it.
add_library(vexo_test_skins OBJECT ${CMAKE_CURRENT_LIST_DIR}/program_skins.cpp)
target_link_libraries(vexo_test_skins PUBLIC vexo_controls)
target_compile_options(vexo_test_skins PRIVATE ${VEXO_TEST_CODE_OPTIONS})
vexo_declare_layer(vexo_test_skins controls)
vexo_check_includes(vexo_test_skins ${CMAKE_CURRENT_LIST_DIR} ${support_skins_files})

# The fixtures' own tests.
vexo_test_suite(support LIBS vexo_platform SOURCES ${support_test_files})
