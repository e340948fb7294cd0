# tests/mods/mods.cmake
#
# zlib serves the mod tests only: its raw deflate cross-checks the program's own inflate. The
# program itself must never link it, which the test below checks on the built executable.
find_package(ZLIB REQUIRED)
target_link_libraries(qf_tests PRIVATE ZLIB::ZLIB)

add_test(NAME Mods.ProgramDoesNotLinkZlib
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_no_zlib.sh $<TARGET_FILE:quarrelfield>)
