vexo_test_suite(marker
    LIBS vexo_core
    HEADERS_OF marker
    SOURCES
        presence_marker_test.cpp)
# The tests load the marker (only its header is compiled in) from the test programs' folder.
add_dependencies(marker_tests VexoCheck)
