# The integrated search uses the peer network, the page builders, the skinned controls, the
# service settings and the ticker, so it comes after them.
vexo_subsystem(search
    DEPS vexo_mainwnd vexo_p2p vexo_views vexo_links vexo_controls vexo_store vexo_core
    SOURCES
        dlg_search20.cpp
        dlg_search20.h
        packed_post.cpp
        packed_post.h
        packed_texts.cpp
        packed_texts.h
        popup_combo.cpp
        popup_combo.h
        recommended_keywords.cpp
        recommended_keywords.h
        search_commands.cpp
        search_commands.h
        search_feed_link.cpp
        search_feed_link.h
        search_links.cpp
        search_links.h
        search_list.cpp
        search_manager.cpp
        search_manager.h
        search_records.cpp
        search_records.h
        search_result_list.cpp
        search_result_list.h
        text_key_hash.h)
