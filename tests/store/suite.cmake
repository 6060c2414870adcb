vexo_test_suite(store
    LIBS vexo_store
    SOURCES
        channel_map_test.cpp
        channel_table_upkeep_test.cpp
        db_dispatcher_test.cpp
        db_handlers_test.cpp
        db_maintenance_test.cpp
        db_request_test.cpp
        db_upgrade_test.cpp
        guid_index_test.cpp
        local_search_test.cpp
        post_file_upkeep_test.cpp
        post_item_xml_test.cpp
        post_operations_test.cpp
        post_schema_test.cpp
        post_store_folder_move_test.cpp
        post_store_interface_test.cpp
        post_store_kill_test.cpp
        post_store_stand_ins.h
        post_store_test.cpp
        sql_database_test.cpp
        storage_trouble_log_test.cpp
        store_fixture.h
        store_runtime_fixture.h
        stored_rows_golden_test.cpp
        xml_store_conversion_test.cpp)
add_dependencies(store_tests VexoPageReader)
