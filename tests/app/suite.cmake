# The application's tests also start the real program, offscreen and on an X server of their own,
# whose windows they follow as an X client. They take long: eight entries share them.
vexo_test_suite(app
    SHARDS 8
    LIBS vexo_app vexo_test_skins Qt6::Test PkgConfig::XCB
    SOURCES
        app_event_display_test.cpp
        app_post_views_test.cpp
        app_startup_test.cpp
        box_driver.h
        chat_link_end_to_end_test.cpp
        composition_test.cpp
        damaged_database_end_to_end_test.cpp
        data_folder_move_end_to_end_test.cpp
        driver_report.h
        end_to_end_test.cpp
        engine_chat_id_test.cpp
        engine_ports.h
        korean_child_test.h
        large_list_end_to_end_test.cpp
        network_settings_test.cpp
        page_work_census.h
        peer_search_end_to_end_test.cpp
        post_list_roads_end_to_end_test.cpp
        program_parts.h
        restart_roads_end_to_end_test.cpp
        road_driver.h
        running_main_window.h
        running_program_test.h
        saved_pages_end_to_end_test.cpp
        search_box_button_end_to_end_test.cpp
        search_box_keys_end_to_end_test.cpp
        search_keeps_window_answering_test.cpp
        search_tables_end_to_end_test.cpp
        service_links_end_to_end_test.cpp
        settings_behind_lock_end_to_end_test.cpp
        shifted_clock.h
        start_under_x_end_to_end_test.cpp
        storage_trouble_end_to_end_test.cpp
        stored_posts.h
        subscribe_end_to_end_test.cpp
        subscription_list_at_box_end_to_end_test.cpp
        sync_help_end_to_end_test.cpp
        user_roads_end_to_end_test.cpp
        web_page_costs_end_to_end_test.cpp
        web_page_drivers.h
        web_page_floods_end_to_end_test.cpp
        web_page_guard_end_to_end_test.cpp
        web_page_loops_end_to_end_test.cpp
        web_page_user_input_end_to_end_test.cpp
        x_display.cpp
        x_display.h
        x_status_child_test.h)
add_dependencies(app_tests VEXO)
target_compile_definitions(app_tests PRIVATE VEXO_PROGRAM="$<TARGET_FILE:VEXO>")
# The program runs in the suite's children: it allocates there as the shipped program does.
vexo_use_program_allocator(app_tests)
