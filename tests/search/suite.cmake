# The search pane's tests type into the keyword box through Qt Test.
vexo_test_suite(search
    LIBS vexo_search vexo_test_skins Qt6::Test
    SOURCES
        dlg_search20_test.cpp
        packed_post_test.cpp
        packed_texts_test.cpp
        popup_combo_test.cpp
        search_commands_test.cpp
        search_end_to_end_test.cpp
        search_fakes.h
        search_manager_test.cpp
        search_result_list_test.cpp
        text_key_hash_test.cpp)
