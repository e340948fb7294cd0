# tests/runtime_menu/runtime_menu.cmake
#
# The menu is an object library of its own: the test binary links it here. The program carries
# it although nothing in it opens the menu; the nm test below checks that every function of the
# menu's C interface is defined in the built quarrelfield and that no object of the host refers
# to one of them. This file is also that test's script: run with -P, it does the check. The
# names are read from the menu's public headers, so a function added there is checked too.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  target_link_libraries(qf_tests PRIVATE qf_runtime_menu)

  file(GLOB QF_RUNTIME_MENU_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runtime_menu/*.h)
  set(host_objects "$<TARGET_OBJECTS:quarrelfield>;$<TARGET_OBJECTS:qf_game>")
  foreach(library IN LISTS QF_LAYER_LIBRARIES)
    list(APPEND host_objects "$<TARGET_FILE:${library}>")
  endforeach()
  add_test(NAME RuntimeMenu.LinkedIntoTheProgramAndOpenedByNoHostCode
           COMMAND ${CMAKE_COMMAND}
                   -DNM=${CMAKE_NM}
                   -DPROGRAM=$<TARGET_FILE:quarrelfield>
                   "-DHOST_OBJECTS=${host_objects}"
                   "-DHEADERS=${QF_RUNTIME_MENU_HEADERS}"
                   -P ${CMAKE_CURRENT_LIST_FILE})
else()
  set(names)
  foreach(header IN LISTS HEADERS)
    file(STRINGS ${header} lines REGEX "vexlin_runtime_ui_[a-z0-9_]+\\(")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "vexlin_runtime_ui_[a-z0-9_]+\\(" match "${line}")
      string(REPLACE "(" "" match "${match}")
      list(APPEND names ${match})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(LENGTH names count)
  if(count LESS 30)
    message(FATAL_ERROR "only ${count} menu functions found in the headers: ${HEADERS}")
  endif()

  execute_process(COMMAND ${NM} --defined-only ${PROGRAM}
                  OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PROGRAM}")
  endif()
  execute_process(COMMAND ${NM} --undefined-only ${HOST_OBJECTS}
                  OUTPUT_VARIABLE referenced RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on the host objects: ${HOST_OBJECTS}")
  endif()

  set(missing)
  set(called)
  foreach(name IN LISTS names)
    if(NOT defined MATCHES "[0-9a-f]+ T ${name}\n")
      list(APPEND missing ${name})
    endif()
    if(referenced MATCHES "U ${name}\n")
      list(APPEND called ${name})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "not defined in ${PROGRAM}: ${missing}")
  endif()
  if(called)
    message(FATAL_ERROR "host code refers to: ${called}")
  endif()
  message(STATUS "${count} menu functions defined in the program, none referenced by the host")
endif()
