# The pane's window tests drive mouse and keyboard input through Qt Test; its synchronisation
# tests run the real synchronisation manager against the pane.
vexo_test_suite(subscriptions
    LIBS vexo_subscriptions vexo_test_skins vexo_links Qt6::Test
    SOURCES
        backups_and_passwords_test.cpp
        channel_check_tree_test.cpp
        channel_dialog_model_test.cpp
        channel_pick_rows_test.cpp
        dlg_channel_test.cpp
        feed_discovery_test.cpp
        feed_queue_link_test.cpp
        large_list_test.cpp
        list_on_disk.h
        opml_import_model_test.cpp
        opml_import_wizard_test.cpp
        pane_channel_dialog_runner_test.cpp
        pane_dialogs_test.cpp
        pane_fakes.h
        pane_messages_test.cpp
        pick_dialogs_test.cpp
        record_changes_test.cpp
        repository_core_test.cpp
        repository_fakes.h
        repository_pane_test.cpp
        repository_part_fakes.h
        repository_tree_test.cpp
        restore_test.cpp
        save_kill_test.cpp
        subscription_file_test.cpp
        subscription_service_test.cpp
        sync_confirm_test.cpp
        tree_key_step_test.cpp)
