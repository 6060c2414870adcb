vexo_subsystem(core
    DEPS vexo_platform vexo_marker_abi
    SOURCES
        channel_score.cpp
        channel_score.h
        com_registration.cpp
        com_registration.h
        date_text.cpp
        date_text.h
        drawing_utilities.cpp
        drawing_utilities.h
        exception_report.cpp
        exception_report.h
        ez_xml.cpp
        ez_xml.h
        ez_xml_fetch.cpp
        ez_xml_fetch.h
        file_utils.cpp
        file_utils.h
        guid_text.cpp
        guid_text.h
        hashing.cpp
        hashing.h
        http_form_post.cpp
        http_form_post.h
        install_data.cpp
        install_data.h
        key_filter.cpp
        key_filter.h
        language.cpp
        language.h
        language_id.cpp
        language_id.h
        language_string_table.cpp
        language_string_table.h
        language_strings.cpp
        language_strings.h
        local_properties.h
        local_properties_keys.h
        local_properties_load.cpp
        local_properties_password.cpp
        local_properties_setters.cpp
        local_properties_support.cpp
        local_properties_support.h
        local_properties_system.cpp
        local_properties_user_data.cpp
        machine_identity.cpp
        machine_identity.h
        markup_text.cpp
        markup_text.h
        program_holder.h
        ref_ptr.h
        registry_access.cpp
        registry_access.h
        rss_channel.cpp
        rss_channel.h
        rss_post.cpp
        rss_post.h
        single_instance.cpp
        single_instance.h
        sliced_work.cpp
        sliced_work.h
        system_utilities.cpp
        system_utilities.h
        text_convert.cpp
        text_convert.h
        text_decoding.cpp
        text_decoding.h
        turn_budget.cpp
        turn_budget.h
        ui_thread_utils.cpp
        ui_thread_utils.h
        url_escape.cpp
        url_escape.h
        url_protocol_registrar.cpp
        url_protocol_registrar.h
        version_info.cpp
        version_info.h
        vexo_messages.cpp
        vexo_messages.h
        xml_text.cpp
        xml_text.h)

# Version information is fixed at build time: the project version as a comma list, the build
# number (-DVEXO_BUILD_NUMBER=...) and the build date (honours SOURCE_DATE_EPOCH).
# An empty build number is made from the project version (1.2.3 gives 10203), so every build
# carries one and a newer version always has a larger one.
set(VEXO_BUILD_NUMBER "" CACHE STRING "Build number carried as the version's special build")
set(vexo_build_number "${VEXO_BUILD_NUMBER}")
if("${vexo_build_number}" STREQUAL "")
    math(EXPR vexo_build_number
         "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
endif()
string(TIMESTAMP VEXO_BUILD_DATE "%Y-%m-%d")
set(vexo_tweak "${PROJECT_VERSION_TWEAK}")
if("${vexo_tweak}" STREQUAL "")
    set(vexo_tweak 0)
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/version_info.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    "VEXO_FILE_VERSION=\"${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${vexo_tweak}\""
    "VEXO_SPECIAL_BUILD=\"${vexo_build_number}\""
    "VEXO_BUILD_DATE=\"${VEXO_BUILD_DATE}\"")
