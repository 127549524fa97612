# The framework core: application record, input, commands. Included from the top level until
# the orvel directory has a CMakeLists of its own.
if(NOT TARGET SDL3::SDL3)
  # The SDL 3 build that tools/sdl3.sh leaves in the build cache, unless the caller points
  # elsewhere with SDL3_ROOT.
  if(NOT SDL3_ROOT AND NOT DEFINED ENV{SDL3_ROOT})
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
      set(SDL3_ROOT "$ENV{XDG_CACHE_HOME}/tolvane/sdl3-3.2.10+ds-1")
    else()
      set(SDL3_ROOT "$ENV{HOME}/.cache/tolvane/sdl3-3.2.10+ds-1")
    endif()
  endif()
  find_package(SDL3 3.2.10 REQUIRED CONFIG)
endif()

set(orvel_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(orvel_core STATIC
  ${orvel_dir}/app.cpp
  ${orvel_dir}/command.cpp
  ${orvel_dir}/input.cpp
  ${orvel_dir}/platform_events.cpp
  ${orvel_dir}/platform_keys.cpp)
target_include_directories(orvel_core PUBLIC ${orvel_dir}/..)
target_link_libraries(orvel_core PUBLIC SDL3::SDL3)

add_executable(orvel_core_tests
  ${orvel_dir}/tests/input_test.cpp
  ${orvel_dir}/tests/events_test.cpp
  ${orvel_dir}/tests/command_test.cpp
  ${orvel_dir}/tests/app_test.cpp)
target_link_libraries(orvel_core_tests PRIVATE orvel_core GTest::gtest_main)
gtest_discover_tests(orvel_core_tests)
