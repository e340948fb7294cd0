# SPC700 per-instruction vectors: runs every case of every file in the vector directory against
# the core on a flat 64 KiB RAM.
find_package(nlohmann_json REQUIRED)
add_executable(spc700_vectors ${CMAKE_CURRENT_LIST_DIR}/spc700_vectors.cpp)
target_link_libraries(spc700_vectors PRIVATE qf_test_support nlohmann_json::nlohmann_json)
qf_add_vector_test(spc700_vectors spc700_vectors spc700)
