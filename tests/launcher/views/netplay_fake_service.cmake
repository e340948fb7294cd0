# tests/launcher/views/netplay_fake_service.cmake
#
# The in-process netplay service is support code: the unit suite and the windowed launcher tests
# both link it through the test support library.
target_sources(qf_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/netplay_fake_service.cpp)
