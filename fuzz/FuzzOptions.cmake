# Included by the top-level CMakeLists.txt before any deliverable when ZY_FUZZ is on: every
# library the fuzz targets link is built with coverage for libFuzzer and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that a fault aborts the run with its report.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ZY_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()
set(ZY_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined)
add_compile_options(-fsanitize=fuzzer-no-link ${ZY_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
add_link_options(${ZY_FUZZ_SANITIZERS})
