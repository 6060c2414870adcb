# Helpers shared by every CMakeLists of the tree. They stop the configure (or the build) with a
# message instead of dropping a target, a dependency, a file or a layer rule in silence.

set(VEXO_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# vexo_require_targets(<who> <targets...>): every name must be a target defined before this call.
function(vexo_require_targets who)
    foreach(dep ${ARGN})
        if(NOT TARGET ${dep})
            message(FATAL_ERROR "${who}: unknown dependency '${dep}'. Check the spelling; a subsystem "
                                "must be defined before the subsystems that use it.")
        endif()
    endforeach()
endfunction()

# vexo_require_listed(<folder> <files...>): sources are listed by hand, so a new file is not built
# until someone lists it. Every .cpp and .h of the folder must be among the files.
function(vexo_require_listed folder)
    file(GLOB present RELATIVE ${folder} ${folder}/*.cpp ${folder}/*.h)
    if(present AND ARGN)
        list(REMOVE_ITEM present ${ARGN})
    endif()
    if(present)
        list(JOIN present " " missing)
        file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
        message(FATAL_ERROR "${here} does not list: ${missing}")
    endif()
endfunction()

# vexo_require_sorted(<files...>): lists stay sorted, so helpers adding files in parallel merge
# cleanly.
function(vexo_require_sorted)
    set(sorted ${ARGN})
    list(SORT sorted)
    if(NOT sorted STREQUAL "${ARGN}")
        file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
        list(JOIN sorted " " expected)
        message(FATAL_ERROR "${here}: keep the list sorted: ${expected}")
    endif()
endfunction()

# vexo_require_folder_list(<folder> <files...>): the folder's list is sorted and names every file.
function(vexo_require_folder_list folder)
    vexo_require_sorted(${ARGN})
    vexo_require_listed(${folder} ${ARGN})
endfunction()

# The folders of src/ whose headers are included as "<folder>/name.h".
set(VEXO_LAYER_FOLDERS platform core store feed controls links subscriptions views p2p mainwnd search
    app updater marker page_reader)

# vexo_declare_layer(<target> <folder>): records which folders of src/ the target may include:
# its own (none when empty) and those its linked vexo targets reach.
function(vexo_declare_layer target folder)
    set(visible ${folder})
    get_target_property(linked ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(dep ${linked} ${interface})
        if(TARGET ${dep})
            get_property(theirs GLOBAL PROPERTY VEXO_VISIBLE_${dep})
            list(APPEND visible ${theirs})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES visible)
    set_property(GLOBAL PROPERTY VEXO_VISIBLE_${target} ${visible})
endfunction()

# vexo_check_includes(<target> <source folder> <files...> [TEST_ROOT <folder>]): before the target
# compiles, its files are checked for includes of src/ folders that its declared dependencies do
# not reach; one such include fails the build with the file, the line and the missing edge.
# TEST_ROOT: a test suite's own headers ("links/links_test_support.h" under tests/) are allowed.
function(vexo_check_includes target folder)
    cmake_parse_arguments(ARG "" "TEST_ROOT" "" ${ARGN})
    get_property(visible GLOBAL PROPERTY VEXO_VISIBLE_${target})
    list(TRANSFORM ARG_UNPARSED_ARGUMENTS PREPEND ${folder}/ OUTPUT_VARIABLE files)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp)
    set(rules ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.cmake)
    file(CONFIGURE OUTPUT ${rules} CONTENT
         "set(TARGET ${target})\nset(VISIBLE ${visible})\nset(KNOWN ${VEXO_LAYER_FOLDERS})\nset(FILES ${files})\nset(TEST_ROOT ${ARG_TEST_ROOT})\n")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -DSTAMP=${stamp} -P ${VEXO_CMAKE_DIR}/check_includes.cmake
        DEPENDS ${files} ${rules} ${VEXO_CMAKE_DIR}/check_includes.cmake
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}_includes)
endfunction()

# vexo_subsystem(<folder> DEPS <targets...> SOURCES <files of the folder...>)
function(vexo_subsystem folder)
    cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "vexo_subsystem(${folder}) lists no sources")
    endif()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    vexo_require_folder_list(${dir} ${ARG_SOURCES})
    vexo_require_targets("vexo_subsystem(${folder})" ${ARG_DEPS})
    list(TRANSFORM ARG_SOURCES PREPEND ${dir}/ OUTPUT_VARIABLE sources)
    add_library(vexo_${folder} STATIC ${sources})
    target_include_directories(vexo_${folder} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(vexo_${folder} PUBLIC ${ARG_DEPS})
    vexo_declare_layer(vexo_${folder} ${folder})
    vexo_check_includes(vexo_${folder} ${dir} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY VEXO_SUBSYSTEMS vexo_${folder})
endfunction()

# vexo_test_suite(<folder> LIBS <targets...> [HEADERS_OF <src folders...>] [SHARDS <n>]
# SOURCES <files...>): one executable per subsystem, registered with CTest. Every library must
# exist, so a suite never drops out of CTest unseen. HEADERS_OF: folders whose headers the suite
# reads without linking their code. SHARDS: a long suite is registered as n entries
# (<folder>_tests_<i>_of_<n>), each running every n-th of its tests through GoogleTest's sharding,
# so every test runs in exactly one entry, no entry comes near its limit, and ctest -j runs the
# entries side by side. Uses the caller's vexo_test_support, VEXO_TEST_ENV and
# VEXO_TEST_CODE_OPTIONS.
function(vexo_test_suite folder)
    cmake_parse_arguments(ARG "" "SHARDS" "LIBS;HEADERS_OF;SOURCES" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "vexo_test_suite(${folder}) lists no sources")
    endif()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    vexo_require_sorted(${ARG_SOURCES})
    if(NOT folder STREQUAL "support")
        vexo_require_listed(${dir} ${ARG_SOURCES})
    endif()
    vexo_require_targets("vexo_test_suite(${folder})" ${ARG_LIBS})
    set(exe ${folder}_tests)
    list(TRANSFORM ARG_SOURCES PREPEND ${dir}/ OUTPUT_VARIABLE sources)
    add_executable(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE vexo_test_support ${ARG_LIBS})
    target_compile_options(${exe} PRIVATE ${VEXO_TEST_CODE_OPTIONS})
    if(VEXO_PCH)
        target_precompile_headers(${exe} REUSE_FROM vexo_test_support)
    endif()
    add_dependencies(${exe} vexo_resources)
    vexo_declare_layer(${exe} "${ARG_HEADERS_OF}")
    vexo_check_includes(${exe} ${dir} ${ARG_SOURCES} TEST_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT ARG_SHARDS)
        add_test(NAME ${exe} COMMAND ${exe})
        set_tests_properties(${exe} PROPERTIES ENVIRONMENT "${VEXO_TEST_ENV}" TIMEOUT 900)
        return()
    endif()
    if(NOT ARG_SHARDS MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "vexo_test_suite(${folder}): SHARDS takes a count, not '${ARG_SHARDS}'")
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        set(entry ${exe}_${number}_of_${ARG_SHARDS})
        add_test(NAME ${entry} COMMAND ${exe})
        set_tests_properties(${entry} PROPERTIES
            ENVIRONMENT "${VEXO_TEST_ENV};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
            TIMEOUT 900)
    endforeach()
endfunction()
