vexo_test_suite(links
    LIBS vexo_links
    SOURCES
        attention_log_test.cpp
        chat_link_test.cpp
        event_notifier_test.cpp
        links_test_support.h
        local_properties_links_test.cpp
        startup_worker_test.cpp
        sync_documents_test.cpp
        sync_manager_test.cpp)
