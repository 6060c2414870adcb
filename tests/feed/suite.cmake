vexo_test_suite(feed
    LIBS vexo_feed
    SOURCES
        feed_control_test.cpp
        feed_date_golden_test.cpp
        feed_date_parser_test.cpp
        feed_fakes.h
        feed_job_test.cpp
        feed_parse_golden_test.cpp
        feed_parser_test.cpp
        feed_tag_table_test.cpp
        feed_test_support.h
        refresh_interval_test.cpp
        server_post_list_test.cpp)
