# The public 65C816 per-instruction vectors, run through the interpreter on a flat memory.
find_package(nlohmann_json 3 REQUIRED)
add_executable(cpu65816_vectors ${CMAKE_CURRENT_LIST_DIR}/cpu65816_vectors.cpp)
target_include_directories(cpu65816_vectors PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(cpu65816_vectors PRIVATE qf_test_support nlohmann_json::nlohmann_json)
qf_add_vector_test(cpu65816_vectors cpu65816_vectors cpu65816)
