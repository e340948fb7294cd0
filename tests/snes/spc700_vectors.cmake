# SPC700 per-instruction vectors: runs every case of every file in the vector directory against
# the core on a flat 64 KiB RAM.
find_package(nlohmann_json REQUIRED)
add_executable(spc700_vectors ${CMAKE_CURRENT_LIST_DIR}/spc700_vectors.cpp)
target_link_libraries(spc700_vectors PRIVATE qf_test_support nlohmann_json::nlohmann_json)
add_test(NAME spc700_vectors COMMAND spc700_vectors ${QF_TESTDATA_DIR}/spc700)
