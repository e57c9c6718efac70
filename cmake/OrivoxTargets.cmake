# Shared compile settings for every Orivox target.
function(orivox_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(ORIVOX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE QT_NO_FOREACH QT_NO_KEYWORDS)
    if(ORIVOX_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# orivox_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [LOCKS ...] [TIMEOUT s]
#                 [OWN_DESKTOP])
# One Qt Test executable registered with CTest. LOCKS name shared resources
# (display, audio, keyring) that must not be used by two tests at once. OWN_DESKTOP runs it
# on a fresh test desktop of its own (scripts/with-test-env) instead of the shared one.
function(orivox_add_test name)
    cmake_parse_arguments(T "OWN_DESKTOP;WAYLAND_DESKTOP" "TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    orivox_target_defaults(${name})
    target_link_libraries(${name} PRIVATE Qt6::Test orivox_test_support ${T_LIBS})
    if(T_WAYLAND_DESKTOP)
        # A Wayland desktop of its own (headless KWin with XWayland and the portals), beside
        # whatever X11 desktop the run has.
        add_test(NAME ${name} COMMAND env -u ORIVOX_TEST_ENV_INNER
                 ${PROJECT_SOURCE_DIR}/scripts/with-wayland-test-env $<TARGET_FILE:${name}>)
    elseif(T_OWN_DESKTOP)
        add_test(NAME ${name} COMMAND env -u ORIVOX_TEST_ENV_INNER
                 ${PROJECT_SOURCE_DIR}/scripts/with-test-env $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(labels unit)
    if(T_LABELS)
        set(labels ${T_LABELS})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
    if(T_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
    if(T_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    else()
        set_tests_properties(${name} PROPERTIES TIMEOUT 120)
    endif()
endfunction()
