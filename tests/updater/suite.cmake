vexo_test_suite(updater
    LIBS vexo_updater_lib vexo_update_signer_lib Qt6::Test
    SOURCES
        check_deadline_test.cpp
        crash_log_test.cpp
        downloader_test.cpp
        notice_dialog_test.cpp
        run_folder_test.cpp
        signature_test.cpp
        unzipper_test.cpp
        update_context_test.cpp
        update_dialog_test.cpp
        update_list_test.cpp
        update_locks_test.cpp
        update_run_test.cpp
        updater_end_to_end_test.cpp
        updater_test_support.cpp
        updater_test_support.h)
# The tests load the marker from the test programs' folder. The end-to-end tests run the real
# updater, and the real program for its log-in entry.
add_dependencies(updater_tests VexoCheck VEXOU VEXO)
target_compile_definitions(updater_tests PRIVATE VEXOU_PROGRAM="$<TARGET_FILE:VEXOU>"
                                                 VEXO_PROGRAM="$<TARGET_FILE:VEXO>")
