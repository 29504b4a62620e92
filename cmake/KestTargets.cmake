# One static library per source folder, globbed, so adding a file needs no CMake edit.

set(KEST_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
set(KEST_ALL_LIBRARIES "")

function(kest_apply_options target)
  target_compile_options(${target} PRIVATE ${KEST_WARNINGS})
  if(KEST_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KEST_SANITIZE)
    # -O1: the screen tests draw every frame, and unoptimised sanitized code made them three
    # times slower; -O1 keeps the reports' stacks readable.
    # Line tables are all the reports' stacks need (-g1). GCC tracks variable locations even
    # then, which took as long as the rest of the compile: -fno-var-tracking.
    target_compile_options(${target} PRIVATE -O1 -g1 -fno-var-tracking -fsanitize=address,undefined
                                              -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(KEST_TSAN)
    # -O1 as in the sanitized build: the checks cost the same, the compile a quarter less.
    target_compile_options(${target} PRIVATE -O1 -g1 -fno-var-tracking -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(KEST_FUZZ)
    # The fuzz targets link the folder libraries: without libFuzzer's coverage hooks in them the
    # fuzzer would see none of the readers' branches.
    # Halting on undefined behaviour, as the test build does: otherwise a finding is printed,
    # the run carries on, exits 0 and keeps no reproducer.
    # -O1 and line tables, as in the sanitized build: the test command makes the fuzz build
    # from scratch, and its largest files compile a tenth to a third faster than at -O2.
    target_compile_options(${target} PRIVATE -O1 -g1 -fsanitize=fuzzer-no-link,address,undefined
                                              -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# kest_folder(<folder> [NAME <name>] [DEPS ...] [EXCLUDE <subfolder> ...])
function(kest_folder folder)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${folder})
  endif()
  set(target kest_${ARG_NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/src/${folder}/${ex}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    kest_apply_options(${target})
    if(KEST_SANITIZE OR KEST_FUZZ)
      target_link_options(${target} INTERFACE -fsanitize=address,undefined)
    endif()
    if(KEST_TSAN)
      target_link_options(${target} INTERFACE -fsanitize=thread)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set(KEST_ALL_LIBRARIES ${KEST_ALL_LIBRARIES} ${target} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY KEST_FOLDERS "${folder}|${target}")
endfunction()

# The program's own assets are copied beside the executable, so the built program runs
# from the build folder.
function(kest_assets)
  set(out ${CMAKE_BINARY_DIR}/bin)
  file(GLOB_RECURSE assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
  set(stamp ${CMAKE_BINARY_DIR}/assets.stamp)
  file(MAKE_DIRECTORY ${PROJECT_SOURCE_DIR}/assets)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/assets ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${assets}
    COMMENT "Copying the program's assets beside the executable")
  add_custom_target(kest_assets ALL DEPENDS ${stamp})
endfunction()

function(kest_program)
  if(EXISTS ${PROJECT_SOURCE_DIR}/src/main.cpp)
    add_executable(kest ${PROJECT_SOURCE_DIR}/src/main.cpp)
    target_link_libraries(kest PRIVATE kest_app SDL3::SDL3)
    kest_apply_options(kest)
    set_target_properties(kest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    add_dependencies(kest kest_assets)
  endif()
endfunction()

# Test programs are where most of the compile time goes, and little of it is ours: gtest's
# macros expand into large functions that the optimiser and the sanitizers' instrumentation
# spend minutes on. They share one precompiled header and are built without optimisation (in
# the optimised configurations without debug information too; the sanitized build keeps line
# tables for its reports). The code under test keeps its configuration's flags.
function(kest_test_options target)
  kest_apply_options(${target})
  target_compile_options(${target} PRIVATE -O0 $<$<CONFIG:Release,RelWithDebInfo>:-g0>)
  if(KEST_TSAN)
    # The test programs' own dlopen and dlclose (tests/support/test_main.cpp) must be the
    # ones the GL driver's LLVM finds.
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlopen -Wl,--export-dynamic-symbol=dlclose)
  endif()
endfunction()

# One ctest entry per GoogleTest suite of a test program (see KestListSuites.cmake), listed
# each time the program is linked.
set(KEST_SUITE_SKIP_CODE 77)
function(kest_test_suites target label)
  set(listing ${CMAKE_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D OUTPUT=${listing}
            -D LABEL=${label} -D WORKING_DIRECTORY=${CMAKE_BINARY_DIR} -D SKIP_CODE=${KEST_SUITE_SKIP_CODE}
            -P ${PROJECT_SOURCE_DIR}/cmake/KestListSuites.cmake
    BYPRODUCTS ${listing}
    VERBATIM)
  set(include_file ${CMAKE_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${listing}]==])\n"
    "  include([==[${listing}]==])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tests/support: helpers shared by every test (temporary roots, byte builders, the
# offscreen GL harness). tests/<folder>: one test program per source folder.
function(kest_tests)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(kest_test_support STATIC ${support})
  target_include_directories(kest_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  # The disc builders write charts with the filetypes records, so the helpers link that folder.
  target_link_libraries(kest_test_support PUBLIC kest_render kest_filetypes kest_core SDL3::SDL3 GTest::gtest GTest::gmock)
  target_compile_definitions(kest_test_support PUBLIC
    KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS KEST_TEST_SKIP_EXIT_CODE=${KEST_SUITE_SKIP_CODE})
  kest_test_options(kest_test_support)
  target_precompile_headers(kest_test_support PRIVATE <gtest/gtest.h> <gmock/gmock.h> <filesystem> <string> <vector>)
  add_dependencies(kest_test_support kest_assets)

  get_property(folders GLOBAL PROPERTY KEST_FOLDERS)
  # A folder's tests may use every folder below it (a reader's tests build their fixtures
  # with the writer of a lower layer, say), so each test program links the layers up to its own.
  set(layers_so_far "")
  foreach(entry IN LISTS folders)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 target)
    list(APPEND layers_so_far ${target})
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
    # a sub-library's tests belong to it, not to its parent folder
    foreach(other IN LISTS folders)
      string(REPLACE "|" ";" oparts "${other}")
      list(GET oparts 0 ofolder)
      if(NOT ofolder STREQUAL folder AND ofolder MATCHES "^${folder}/")
        list(FILTER tests EXCLUDE REGEX "/tests/${ofolder}/")
      endif()
    endforeach()
    if(tests)
      string(REPLACE "/" "_" name "${folder}")
      add_executable(test_${name} ${tests})
      target_link_libraries(test_${name} PRIVATE ${layers_so_far} kest_test_support)
      if(name STREQUAL "app" AND TARGET kest)
        # The application's tests also run the built program itself.
        add_dependencies(test_app kest)
      endif()
      kest_test_options(test_${name})
      target_precompile_headers(test_${name} REUSE_FROM kest_test_support)
      kest_test_suites(test_${name} "${name}")
    endif()
  endforeach()

  # The fuzz targets' seeds in fuzz/corpus are written by this program with the tests' builders
  # (and two fixture files of the tests): `build/asan/write_fuzz_seeds fuzz/corpus` makes them
  # again. It is built with the tests, so a builder's change that breaks it shows at once.
  file(GLOB seed_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/seeds/*.cpp)
  add_executable(write_fuzz_seeds ${seed_sources} ${PROJECT_SOURCE_DIR}/tests/stage3d/gltf_test_models.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/filetypes/ssq/ssq_fixtures.cpp)
  target_link_libraries(write_fuzz_seeds PRIVATE kest_import kest_convert kest_gamedata kest_filetypes kest_core
                        kest_test_support ZLIB::ZLIB nlohmann_json::nlohmann_json)
  kest_test_options(write_fuzz_seeds)
  target_precompile_headers(write_fuzz_seeds REUSE_FROM kest_test_support)

  # The whole-game runs once more in a real X window, the audio played in real time by SDL's
  # disk driver into a scratch file of the build folder (SDL3 reads SDL_AUDIO_DISK_OUTPUT_FILE,
  # SDL_DISKAUDIOFILE was SDL2's name; the driver refuses /dev/null, not a regular file).
  # Not in the thread-checked build, whose real-window runs would only check X11's own locking.
  # In the sanitized build the leak check is off for these entries: under X11 the GL driver's
  # own allocations come without usable stacks; the same runs are leak-checked offscreen.
  if(TARGET test_app AND NOT KEST_TSAN)
    find_program(KEST_XVFB Xvfb)
    # One entry per disc's runs, so that they run side by side and each stays inside the
    # test time-out.
    foreach(suite WholeGame WholeGameHandheld WholeGameBonus)
      set(name ${suite}_real_window)
      if(KEST_XVFB)
        add_test(NAME ${name}
                 COMMAND ${PROJECT_SOURCE_DIR}/tests/xvfb.sh env SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=disk
                         SDL_AUDIO_DISK_OUTPUT_FILE=${CMAKE_BINARY_DIR}/${name}_audio.raw
                         $<TARGET_FILE:test_app> "--gtest_filter=${suite}.*"
                 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        if(KEST_SANITIZE)
          set_tests_properties(${name} PROPERTIES
                               ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append: detect_leaks=0")
        endif()
      else()
        add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E true)
        set_tests_properties(${name} PROPERTIES DISABLED TRUE)
      endif()
      set_tests_properties(${name} PROPERTIES LABELS app)
    endforeach()
  endif()
endfunction()

function(kest_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  foreach(bench IN LISTS benches)
    get_filename_component(name ${bench} NAME_WE)
    add_executable(bench_${name} ${bench})
    target_link_libraries(bench_${name} PRIVATE ${KEST_ALL_LIBRARIES} benchmark::benchmark
                          nlohmann_json::nlohmann_json ZLIB::ZLIB SDL3::SDL3)
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    kest_apply_options(bench_${name})
  endforeach()
  # The import, start-up, menu frame and screen-switch benchmarks build the synthetic disc with
  # the tests' byte builders (the last three import it into their program folder).
  set(synthetic_disc_sources
    ${PROJECT_SOURCE_DIR}/tests/support/ps2_disc_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/imc_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/ps_adpcm_encoder.cpp ${PROJECT_SOURCE_DIR}/tests/support/ssq_builder.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/run_program.cpp)
  foreach(bench bench_ps2_import bench_start_up bench_menu_frame bench_screen_switch bench_quit)
    target_sources(${bench} PRIVATE ${synthetic_disc_sources})
  endforeach()
  # The start-up benchmark starts the built program as a process, beside a bare SDL window
  # program as the floor, and stops each at its first presented frame through a preloaded
  # library that only the benchmark uses.
  add_executable(bench_start_up_floor ${PROJECT_SOURCE_DIR}/bench/start_up/bare_window.cpp)
  target_link_libraries(bench_start_up_floor PRIVATE SDL3::SDL3)
  kest_apply_options(bench_start_up_floor)
  add_library(bench_first_frame_shim SHARED ${PROJECT_SOURCE_DIR}/bench/start_up/first_frame_shim.cpp)
  target_link_libraries(bench_first_frame_shim PRIVATE ${CMAKE_DL_LIBS})
  kest_apply_options(bench_first_frame_shim)
  add_dependencies(bench_start_up bench_start_up_floor bench_first_frame_shim kest)
  # The quit benchmark asks the built program to quit through a preloaded library of its own,
  # and runs itself again as a child for the screens it drives there.
  add_library(bench_quit_shim SHARED ${PROJECT_SOURCE_DIR}/bench/quit/quit_shim.cpp)
  target_link_libraries(bench_quit_shim PRIVATE SDL3::SDL3 X11 ${CMAKE_DL_LIBS})
  kest_apply_options(bench_quit_shim)
  add_dependencies(bench_quit bench_quit_shim kest)
  # The JSON benchmark times each reader in a child process of its own.
  target_sources(bench_json_reader PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/run_program.cpp)
  # The preview benchmark writes its synthetic stage's model with the tests' glTF builder.
  target_sources(bench_stage_preview PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/gltf_builder.cpp)
  # The main menu benchmark starts itself again for each cold entry.
  target_sources(bench_main_menu PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/run_program.cpp)
  # The movie benchmark makes its movies with the tests' ffmpeg fixture builder.
  target_sources(bench_movie_decode PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/movie_builder.cpp ${PROJECT_SOURCE_DIR}/tests/support/run_program.cpp)
endfunction()

# The folder library a header below src/ belongs to ("filetypes/gmo/gmo_reader.hpp" ->
# kest_filetypes): the longest declared folder that holds it.
function(kest_library_of_header header out)
  get_filename_component(dir ${header} DIRECTORY)
  get_property(folders GLOBAL PROPERTY KEST_FOLDERS)
  set(best "")
  set(best_length 0)
  foreach(entry IN LISTS folders)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 target)
    string(LENGTH "${folder}" length)
    if((dir STREQUAL folder OR dir MATCHES "^${folder}/") AND length GREATER best_length)
      set(best ${target})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# Fuzz targets: one per reader of outside data, each run by `ctest -L fuzz` (and the test
# command) for KEST_FUZZ_SECONDS from its seeds in fuzz/corpus/<target>.
#
# A target links only the folder libraries its own includes name, so the fuzz build compiles
# the readers and what lies below them, not the screens. A header of the program's top folder
# (app) would bring in every screen through its library: the target compiles that header's one
# source instead, with the libraries that source includes.
set(KEST_FUZZ_SECONDS 15 CACHE STRING "How long `ctest -L fuzz` runs each fuzz target")
function(kest_fuzzers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KEST_FUZZ needs clang (CXX=clang++)")
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)
  set(all "")
  foreach(fuzzer IN LISTS fuzzers)
    get_filename_component(name ${fuzzer} NAME_WE)
    set(sources ${fuzzer})
    set(libraries "")
    set(scanned "")
    while(sources)
      list(POP_FRONT sources source)
      list(APPEND scanned ${source})
      # A change of a target's includes changes what it links.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      file(STRINGS ${source} includes REGEX "^#include \"[a-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
        kest_library_of_header(${header} library)
        if(library STREQUAL "kest_app")
          string(REGEX REPLACE "\\.hpp$" ".cpp" own ${PROJECT_SOURCE_DIR}/src/${header})
          if(EXISTS ${own} AND NOT own IN_LIST scanned)
            list(APPEND sources ${own})
          endif()
        elseif(library)
          list(APPEND libraries ${library})
        endif()
      endforeach()
    endwhile()
    list(REMOVE_DUPLICATES libraries)
    add_executable(fuzz_${name} ${scanned})
    set_target_properties(fuzz_${name} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(fuzz_${name} PRIVATE ${libraries} nlohmann_json::nlohmann_json)
    target_compile_options(fuzz_${name} PRIVATE -O1 -g1 -fsanitize=fuzzer,address,undefined
                                                -fno-sanitize-recover=undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_test(NAME fuzz_${name}
             COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run_target.sh $<TARGET_FILE:fuzz_${name}>
                     ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${KEST_FUZZ_SECONDS} ${CMAKE_BINARY_DIR}/fuzz_findings/${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
    list(APPEND all fuzz_${name})
  endforeach()
  # Only the fuzz executables and the libraries they link: `cmake --build <dir> --target fuzzers`.
  add_custom_target(fuzzers DEPENDS ${all})
endfunction()
