# Shared helpers for every folder of the project.

# velmora_add_test(NAME SOURCES... LIBS ... [LABELS ...] [ENV ...])
# One GoogleTest program per test folder; every test case becomes a CTest test.
# The system's Python runs the test shards (a user-level shim in PATH can
# take longer to start than the shard's cases).
find_program(VELMORA_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
# The runner scripts lie beside this file, also for a project that
# includes it from elsewhere (cmake/tests/discovery checks them that way).
set(VELMORA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# The exit code with which a case's test tells ctest that the case skipped.
set(VELMORA_SKIP_RETURN_CODE 77)
if(NOT VELMORA_PYTHON3)
  find_program(VELMORA_PYTHON3 NAMES python3 REQUIRED)
endif()

function(velmora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  # A tree that runs only some programs still defines the others, so the
  # callers' settings on them hold, but builds and registers none of them.
  set(registered ON)
  if(VELMORA_TEST_PROGRAMS AND NOT name IN_LIST VELMORA_TEST_PROGRAMS)
    set(registered OFF)
  endif()
  if(registered)
    add_executable(${name} ${T_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           VELMORA_TEST_PROGRAM ON)
  if(NOT registered)
    return()
  endif()
  if(VELMORA_SANITIZE)
    # The code under test keeps the tree's optimisation and fuzz coverage
    # hooks; the test code itself is compiled plainly, which halves its
    # compile time and hides nothing from the sanitizers.
    target_compile_options(${name} PRIVATE -O0)
    if(VELMORA_FUZZ)
      target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A tree restricted to some programs runs their tests by this label, not
  # the plain checks other folders add.
  if(VELMORA_TEST_PROGRAMS)
    list(APPEND T_LABELS selected_programs)
  endif()
  # The suite's default data folder lies in the build tree, so no test run
  # leaves files in the user's own one; tests that need a folder of their
  # own still set VELMORA_DATA_DIR.
  list(APPEND T_ENV "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "VELMORA_BIN_DIR=${VELMORA_BIN_DIR}" "TZ=UTC"
       "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data-home")
  # Starting a sanitized program costs more than most cases take, so the
  # program runs its cases in a few processes (shards) and each case stays a
  # test of its own, named as GoogleTest names it: the case's test reports
  # what its shard recorded (cmake/run_gtest_shard.py, cmake/gtest_case.sh).
  # Asking for one case brings its program's shards along (a fixture).
  # gtest_discover_tests names the cases; it cannot carry a list-valued
  # ENVIRONMENT property, so the listing runs the program through `env`.
  set(results ${CMAKE_CURRENT_BINARY_DIR}/${name}.results)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/bin/sh;${VELMORA_CMAKE_DIR}/gtest_case.sh;${results};${T_ENV}")
  # gtest_discover_tests hands its properties on as one flat list of name
  # and value pairs: only single values survive it (two labels would become
  # a label and a stray pair, and the fixture after them would be lost). The
  # labels, a list, are set on the discovered cases once they are known.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_CASES
    PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED ${name} SKIP_RETURN_CODE ${VELMORA_SKIP_RETURN_CODE})
  if(T_LABELS)
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
      "if(${name}_CASES)\n  set_tests_properties(\${${name}_CASES} PROPERTIES LABELS [==[${T_LABELS}]==])\nendif()\n")
    # Read after the discovered cases (gtest_discover_tests added theirs first).
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()

  # About ten cases a shard (four for the long end-to-end runs), judged from
  # the test macros in the sources; a parameterised case counts as four.
  set(cases 0)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(src MATCHES "\\.(cpp|cc|cxx)$" AND EXISTS ${src})
      file(STRINGS ${src} plain REGEX "^(TEST|TEST_F|TYPED_TEST)\\(")
      file(STRINGS ${src} parameterised REGEX "^(TEST_P|TYPED_TEST_P)\\(")
      list(LENGTH plain n)
      list(LENGTH parameterised p)
      math(EXPR cases "${cases} + ${n} + 4 * ${p}")
    endif()
  endforeach()
  math(EXPR shards "(${cases} * ${T_TIMEOUT} + 1199) / 1200")
  if(shards LESS 1)
    set(shards 1)
  elseif(shards GREATER 8)
    set(shards 8)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR shown "${index} + 1")
    set(run ${name}.shard${shown}of${shards})
    add_test(NAME ${run}
      COMMAND ${VELMORA_PYTHON3} ${VELMORA_CMAKE_DIR}/run_gtest_shard.py ${results}.${index} ${T_TIMEOUT}
              -- env ${T_ENV} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index} $<TARGET_FILE:${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # A case that hangs is stopped by the shard after the case's own time;
    # the shard's limit only bounds a shard of slow cases. The long runs
    # start first, so they do not form the tail of a parallel run.
    math(EXPR cost "2000 + ${T_TIMEOUT}")
    set_tests_properties(${run} PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 1800 COST ${cost})
    if(T_LABELS)
      set_tests_properties(${run} PROPERTIES LABELS "${T_LABELS}")
    endif()
  endforeach()
endfunction()

# velmora_add_fuzzer(NAME SOURCE LIBS ... [CORPUS dir])
# With VELMORA_FUZZ (clang) this is a libFuzzer target. Without it the same
# entry point is linked to a small driver that replays the seed corpus, so
# every build at least runs the fuzz entry points over their seeds. A tree
# with both VELMORA_FUZZ and VELMORA_SANITIZE links the entry point both ways
# and runs the replay and the fuzzer as tests.
function(velmora_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  # A tree restricted to some test programs (the ThreadSanitizer run) has no
  # fuzz entry points to check: the sanitized tree replays and fuzzes them.
  if(VELMORA_TEST_PROGRAMS)
    return()
  endif()
  set(with_replay ON)
  set(fuzzer "")
  if(VELMORA_FUZZ)
    set(entry ${name}_entry)
    add_library(${entry} OBJECT ${F_SOURCES})
    target_link_libraries(${entry} PRIVATE ${F_LIBS})
    add_executable(${name} $<TARGET_OBJECTS:${entry}>)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZERS ${name})
    if(F_CORPUS)
      set_property(TARGET ${name} PROPERTY VELMORA_CORPUS ${F_CORPUS})
    endif()
    if(NOT VELMORA_SANITIZE)
      return()
    endif()
    set(fuzzer $<TARGET_FILE:${name}>)
    set(replay ${name}_replay)
    add_executable(${replay} $<TARGET_OBJECTS:${entry}>)
  else()
    set(replay ${name})
    add_executable(${replay} ${F_SOURCES})
    if(VELMORA_FUZZ_BIN_DIR AND EXISTS ${VELMORA_FUZZ_BIN_DIR}/${name})
      set(fuzzer ${VELMORA_FUZZ_BIN_DIR}/${name})
    endif()
  endif()

  target_link_libraries(${replay} PRIVATE ${F_LIBS})
  # The replay driver is the same for every entry point: compiled once, not
  # once per fuzzer (under the sanitizers each copy cost seconds).
  if(NOT TARGET velmora_fuzz_replay_main)
    add_library(velmora_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  endif()
  target_sources(${replay} PRIVATE $<TARGET_OBJECTS:velmora_fuzz_replay_main>)
  set_target_properties(${replay} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_replay.${name} COMMAND ${replay} ${F_CORPUS})
  # Some replays take as long as a fuzz run (the station model's, a minute
  # alone): started late, one of them would be the whole tail of the test
  # run, and on a busy machine it needs more than two minutes.
  set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz COST 900)

  # Also run the real fuzzer for a short while as part of the test run.
  if(fuzzer)
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME fuzz_run.${name}
             COMMAND ${fuzzer} -max_total_time=${VELMORA_FUZZ_SECONDS}
                     -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 ${work} ${F_CORPUS})
    # The longest tests of the run: a high cost makes ctest start them first,
    # so the short tests fill the other slots around them instead of the
    # fuzzers running alone at the end.
    set_tests_properties(fuzz_run.${name} PROPERTIES TIMEOUT 600 LABELS fuzz
                         COST 1000 PROCESSORS ${VELMORA_FUZZ_PROCESSORS}
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endif()
endfunction()

# velmora_add_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark program
# in bin/. Benchmarks are built, never run by ctest.
function(velmora_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/include)
  # bench/run_all runs every benchmark listed here.
  set_property(GLOBAL APPEND PROPERTY VELMORA_BENCHMARKS ${name})
endfunction()

# A library assembled from areas, each with its own files:
#   velmora_include_areas(PREFIX AREA...) includes <area>.cmake of each area,
#   which appends to <PREFIX>_SOURCES and <PREFIX>_LIBS (both start empty);
#   velmora_include_area_checks(AREA...) then includes each area's
#   tests/<area>.cmake and fuzz/<area>.cmake, once the library exists.
# Macros, so that what the area files set lands in the caller's scope.
macro(velmora_include_areas prefix)
  set(${prefix}_SOURCES)
  set(${prefix}_LIBS)
  foreach(_velmora_area ${ARGN})
    include(${CMAKE_CURRENT_SOURCE_DIR}/${_velmora_area}.cmake OPTIONAL)
  endforeach()
endmacro()

macro(velmora_include_area_checks)
  foreach(_velmora_area ${ARGN})
    include(${CMAKE_CURRENT_SOURCE_DIR}/tests/${_velmora_area}.cmake OPTIONAL)
    include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${_velmora_area}.cmake OPTIONAL)
  endforeach()
endmacro()

# velmora_add_module_plugin(NAME SOURCES... LIBS ...)
# A module plug-in the host loads by name: <NAME>.so among the build's
# plug-ins, with the plug-in contract and Qt Widgets (QT_NO_KEYWORDS, as
# the shared headers use "slots" as a plain name).
function(velmora_add_module_plugin name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${VELMORA_PLUGIN_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
  target_link_libraries(${name} PRIVATE ${M_LIBS} modcontract Qt6::Widgets)
endfunction()

# velmora_add_module_e2e(MODULE TEST SOURCES... LIBS ... [DEFINES ...] [DEPENDS ...])
# The module's run in the real VEL2 through the UI driver, with the module
# table packed from the calling folder's e2e_general/. The test sees
# VEL2_PROGRAM, VEL2_QT_PLUGIN_DIR and <MODULE>_E2E_GENERAL_TPF,
# <MODULE>_E2E_WORK_DIR, <MODULE>_MODULE (upper case), plus DEFINES.
# VEL2 is made in a folder after the modules; its target is named here and
# resolved later. Nothing is added where the driver or the host is left out.
function(velmora_add_module_e2e module test)
  if(NOT (TARGET velmora_vel2_run AND TARGET velmora_ui_driver AND COMMAND velmora_pack_tpf
          AND (NOT VELMORA_FOLDERS OR "host" IN_LIST VELMORA_FOLDERS)))
    return()
  endif()
  cmake_parse_arguments(E "" "" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  string(TOUPPER ${module} prefix)
  velmora_pack_tpf(${module}_e2e_general_tpf ${CMAKE_CURRENT_BINARY_DIR}/e2e_general.tpf
                   ${CMAKE_CURRENT_SOURCE_DIR}/e2e_general)
  velmora_add_test(${test} SOURCES ${E_SOURCES} LIBS velmora_vel2_run ${E_LIBS} TIMEOUT 300)
  target_compile_definitions(${test} PRIVATE
    VEL2_PROGRAM="${VELMORA_BIN_DIR}/VEL2"
    ${prefix}_E2E_GENERAL_TPF="${CMAKE_CURRENT_BINARY_DIR}/e2e_general.tpf"
    ${prefix}_E2E_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VEL2_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins"
    ${prefix}_MODULE="$<TARGET_FILE:${module}>"
    ${E_DEFINES})
  # The tests' shared helpers (a program on pipes, memory figures).
  target_include_directories(${test} PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  add_dependencies(${test} VEL2 velmora_ui_driver ${module} ${module}_e2e_general_tpf ${E_DEPENDS})
  if(TARGET linkhelp)
    add_dependencies(${test} linkhelp)
  endif()
endfunction()
