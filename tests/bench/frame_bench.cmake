# tests/bench/frame_bench.cmake
#
# How frame_bench reads its arguments (its figures are not tested): a ROM whose name starts with
# a digit is a ROM because the file exists, and a bare number is the frame count.
if(QF_BUILD_BENCH)
  set(QF_FRAME_BENCH_DIGIT_ROM ${CMAKE_CURRENT_BINARY_DIR}/7busy.sfc)
  add_test(NAME FrameBench.APathStartingWithADigitIsTheRomWhenTheFileExists
    COMMAND sh -c "cp \"$2\" \"$3\" && \"$1\" \"$3\" 2; status=$?; rm -f \"$3\"; exit $status"
            sh $<TARGET_FILE:frame_bench> ${QF_TEST_ROM_DIR}/busy_lorom.sfc ${QF_FRAME_BENCH_DIGIT_ROM})
  set_tests_properties(FrameBench.APathStartingWithADigitIsTheRomWhenTheFileExists PROPERTIES
    PASS_REGULAR_EXPRESSION "frame_bench: [^\n]*/7busy\\.sfc, 2 frames in " TIMEOUT 60)
  add_test(NAME FrameBench.ABareNumberIsTheFrameCount COMMAND frame_bench 2)
  set_tests_properties(FrameBench.ABareNumberIsTheFrameCount PROPERTIES
    PASS_REGULAR_EXPRESSION "frame_bench: [^\n]*/busy_lorom\\.sfc, 2 frames in " TIMEOUT 60)
endif()
