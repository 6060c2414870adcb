# The build's own rules: each case configures a small fixture that breaks one rule with the
# tree's helpers and must stop with the rule's message; the sound case must build.
foreach(case
        "sound|build|"
        "misspelt_dependency|configure|vexo_subsystem(links): unknown dependency 'vexo_coer'"
        "missing_test_library|configure|vexo_test_suite(suite): unknown dependency 'vexo_linsk'"
        "shard_count|configure|vexo_test_suite(suite): SHARDS takes a count, not 'two'"
        "unlisted_source|configure|does not list: link_value.h"
        "unsorted_list|configure|keep the list sorted: link_value.cpp link_value.h"
        "undeclared_include|build|vexo_store includes subsystems it does not declare")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 step)
    list(GET fields 2 expect)
    add_test(NAME build_rule_${name}
             COMMAND ${CMAKE_COMMAND} -DCASE=${name} -DSTEP=${step} "-DEXPECT=${expect}"
                     -DROOT=${CMAKE_SOURCE_DIR} -DFIXTURE=${CMAKE_CURRENT_LIST_DIR}/fixture
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/build_rules/${name} "-DGENERATOR=${CMAKE_GENERATOR}"
                     -P ${CMAKE_CURRENT_LIST_DIR}/run_build_rule.cmake)
endforeach()
