# tests/golden/golden_scripts.cmake
#
# The golden pictures are painted by scripts from the scenes' descriptions; this test paints them
# again into a fresh folder and compares every file with the committed one byte for byte, so a
# script and its pictures cannot drift apart (a picture changed by hand, a script changed without
# re-running it, a picture the script no longer paints). This file is also the test's script:
# run with -P it does one check.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(check IN ITEMS
          "GoldenPictures.PpuScenesArePaintedByTheirScript|${CMAKE_CURRENT_LIST_DIR}/make_golden.py|${CMAKE_CURRENT_LIST_DIR}"
          "GoldenPictures.MenuSceneIsPaintedByItsScript|${CMAKE_SOURCE_DIR}/tests/runtime_menu/make_menu_golden.py|${CMAKE_SOURCE_DIR}/tests/runtime_menu/golden"
          "GoldenPictures.OverlaysArePaintedByTheirScript|${CMAKE_CURRENT_LIST_DIR}/make_overlay_golden.py|${CMAKE_CURRENT_LIST_DIR}/overlay"
          "GoldenPictures.FilmstripIsPaintedByItsScript|${CMAKE_CURRENT_LIST_DIR}/make_filmstrip_golden.py|${CMAKE_CURRENT_LIST_DIR}/filmstrip"
          "GoldenPictures.SuperFxPicturesArePaintedByTheirScript|${CMAKE_CURRENT_LIST_DIR}/make_superfx_golden.py|${CMAKE_CURRENT_LIST_DIR}/superfx")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 name)
    list(GET check 1 script)
    list(GET check 2 committed)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND}
                     -DPYTHON=${Python3_EXECUTABLE}
                     -DSCRIPT=${script}
                     -DCOMMITTED=${committed}
                     -DOUT=${CMAKE_CURRENT_BINARY_DIR}/golden_repaint/${name}
                     -P ${CMAKE_CURRENT_LIST_FILE})
  endforeach()
else()
  file(REMOVE_RECURSE ${OUT})
  file(MAKE_DIRECTORY ${OUT})
  execute_process(COMMAND ${PYTHON} ${SCRIPT} ${OUT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SCRIPT} failed (${rc})")
  endif()
  file(GLOB painted RELATIVE ${OUT} ${OUT}/*.ppm ${OUT}/*.png)
  file(GLOB committed RELATIVE ${COMMITTED} ${COMMITTED}/*.ppm ${COMMITTED}/*.png)
  list(SORT painted)
  list(SORT committed)
  if(NOT painted STREQUAL committed)
    message(FATAL_ERROR "the script paints [${painted}] but [${committed}] are committed in ${COMMITTED}")
  endif()
  if(NOT painted)
    message(FATAL_ERROR "${SCRIPT} painted no picture")
  endif()
  set(differ)
  foreach(name IN LISTS painted)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${COMMITTED}/${name}
                    RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      list(APPEND differ ${name})
    endif()
  endforeach()
  if(differ)
    message(FATAL_ERROR "differ from what ${SCRIPT} paints: ${differ}")
  endif()
  list(LENGTH painted count)
  message(STATUS "${count} pictures painted by ${SCRIPT} match the committed ones")
  file(REMOVE_RECURSE ${OUT})
endif()
