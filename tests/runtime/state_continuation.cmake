# tests/runtime/state_continuation.cmake
#
# A save state continues exactly as the machine it was taken from, over every program the
# project can run: each ROM of the public sets (../shared/testdata/roms/*/LIST.txt and the two
# benchmark ROMs) and every assembled test ROM, one process each, saved in the middle of its run
# (state_continuation_main.cpp). The save point is half the list's frame count, at most 120, so
# that the whole set stays within a few minutes on two cores. The sanitizer build runs every
# eighth ROM. Two programs also go through rewind's filmstrip and run-ahead's step back
# (--every-path), in both builds: one that draws with HDMA every frame and one that plays a tone.
add_executable(state_continuation_run ${CMAKE_CURRENT_LIST_DIR}/state_continuation_main.cpp)
target_link_libraries(state_continuation_run PRIVATE qf_test_support)
if(TARGET qf_test_roms)
  add_dependencies(state_continuation_run qf_test_roms)
endif()

set(QF_CONTINUATION_INDEX 0)
function(qf_add_continuation_test name rom save_frame)
  math(EXPR index "${QF_CONTINUATION_INDEX} + 1")
  set(QF_CONTINUATION_INDEX ${index} PARENT_SCOPE)
  if(QF_SANITIZE)
    math(EXPR sample "${index} % 8")
    if(NOT sample EQUAL 0)
      return()
    endif()
  endif()
  add_test(NAME StateContinuation.${name} COMMAND state_continuation_run ${rom} ${save_frame})
  set_tests_properties(StateContinuation.${name} PROPERTIES ENVIRONMENT "${QF_TEST_ENV}" TIMEOUT 300)
endfunction()

file(GLOB QF_CONTINUATION_LISTS ${QF_TESTDATA_DIR}/roms/*/LIST.txt)
foreach(list IN LISTS QF_CONTINUATION_LISTS)
  get_filename_component(set_dir ${list} DIRECTORY)
  get_filename_component(set_name ${set_dir} NAME)
  file(STRINGS ${list} entries REGEX "^[^ ]+ [0-9]+$")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^([^ ]+) ([0-9]+)$" "\\1;\\2" fields "${entry}")
    list(GET fields 0 rom)
    list(GET fields 1 frames)
    math(EXPR save "${frames} / 2")
    if(save GREATER 120)
      set(save 120)
    endif()
    if(save LESS 2)
      set(save 2)
    endif()
    qf_add_continuation_test(${set_name}/${rom} ${set_dir}/${rom} ${save})
  endforeach()
endforeach()
foreach(rom MonsterFarmJump RotZoom)
  if(EXISTS ${QF_TESTDATA_DIR}/roms/bench/${rom}.sfc)
    qf_add_continuation_test(bench/${rom} ${QF_TESTDATA_DIR}/roms/bench/${rom}.sfc 120)
  endif()
endforeach()
get_property(QF_CONTINUATION_TEST_ROMS GLOBAL PROPERTY QF_TEST_ROM_IMAGES)
foreach(rom IN LISTS QF_CONTINUATION_TEST_ROMS)
  qf_add_continuation_test(test_roms/${rom} ${rom} 120)
endforeach()

# One with HDMA, one with sound, over every restore path the player has.
set(QF_EVERY_PATH_HDMA_ROM ${QF_TESTDATA_DIR}/roms/peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc)
if(EXISTS ${QF_EVERY_PATH_HDMA_ROM})
  add_test(NAME StateContinuation.every_path/Mode7HDMA.sfc
           COMMAND state_continuation_run ${QF_EVERY_PATH_HDMA_ROM} 120 --every-path)
  set_tests_properties(StateContinuation.every_path/Mode7HDMA.sfc PROPERTIES ENVIRONMENT "${QF_TEST_ENV}" TIMEOUT 300)
endif()
add_test(NAME StateContinuation.every_path/apu_tone_dma.sfc
         COMMAND state_continuation_run apu_tone_dma.sfc 120 --every-path)
set_tests_properties(StateContinuation.every_path/apu_tone_dma.sfc PROPERTIES ENVIRONMENT "${QF_TEST_ENV}" TIMEOUT 300)
