# tests/runtime/frame_pins.cmake
#
# Every assembled test ROM, 600 frames in a process of its own, against the digest and master
# clock pinned in frame_pins_main.cpp. A ROM added to tests/roms gets its test here by itself and
# fails until its row is pinned.
add_executable(frame_pins_run ${CMAKE_CURRENT_LIST_DIR}/frame_pins_main.cpp)
target_link_libraries(frame_pins_run PRIVATE qf_test_support)
if(TARGET qf_test_roms)
  add_dependencies(frame_pins_run qf_test_roms)
endif()

get_property(QF_FRAME_PIN_ROMS GLOBAL PROPERTY QF_TEST_ROM_IMAGES)
foreach(rom IN LISTS QF_FRAME_PIN_ROMS)
  add_test(NAME frame_pins_${rom} COMMAND frame_pins_run ${rom})
  set_tests_properties(frame_pins_${rom} PROPERTIES ENVIRONMENT "${QF_TEST_ENV}")
endforeach()
