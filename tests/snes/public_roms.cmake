# tests/snes/public_roms.cmake
#
# Every ROM of the public test sets (../shared/testdata/roms/*/LIST.txt), one test each, named
# PublicRoms.<set>/<rom>, run for the frames its list gives and judged by public_roms_main.cpp.
# A ROM that the console's own rules keep from passing is listed with its rule beside the test
# (kExceptions in public_roms_main.cpp) and reported as skipped. Without the shared data the one test
# PublicRoms.Sets says so and is skipped, as the vector tests are. The sanitizer build runs every
# fourth ROM of each list, the first among them (the whole set costs some four minutes of CI's two
# cores there); the Release build runs them all.
add_executable(public_roms ${CMAKE_CURRENT_LIST_DIR}/public_roms_main.cpp)
target_link_libraries(public_roms PRIVATE qf_test_support)

file(GLOB QF_PUBLIC_ROM_LISTS ${QF_TESTDATA_DIR}/roms/*/LIST.txt)
if(NOT QF_PUBLIC_ROM_LISTS)
  message(WARNING "PublicRoms: no ROM lists at ${QF_TESTDATA_DIR}/roms; the tests are skipped")
  add_test(NAME PublicRoms.Sets
           COMMAND ${CMAKE_COMMAND} -E echo "PublicRoms skipped: no test ROMs at ${QF_TESTDATA_DIR}/roms")
  set_tests_properties(PublicRoms.Sets PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: no test ROMs")
endif()
foreach(list IN LISTS QF_PUBLIC_ROM_LISTS)
  get_filename_component(set_dir ${list} DIRECTORY)
  get_filename_component(set_name ${set_dir} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} entries REGEX "^[^ ]+ [0-9]+$")
  set(index 0)
  foreach(entry IN LISTS entries)
    math(EXPR sample "${index} % 4")
    math(EXPR index "${index} + 1")
    if(QF_SANITIZE AND NOT sample EQUAL 0)
      continue()
    endif()
    string(REGEX REPLACE "^([^ ]+) ([0-9]+)$" "\\1;\\2" fields "${entry}")
    list(GET fields 0 rom)
    list(GET fields 1 frames)
    set(name PublicRoms.${set_name}/${rom})
    add_test(NAME ${name} COMMAND public_roms ${set_dir} ${rom} ${frames})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QF_TEST_ENV}" SKIP_RETURN_CODE 77
                         TIMEOUT 300)
  endforeach()
endforeach()
