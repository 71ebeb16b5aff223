# Compiler flags shared by every target.
#
# Floating point is part of the WSQ format: the encoder's and decoder's arithmetic must be
# evaluated exactly in the order and precision the code states. No contraction into fused
# multiply-adds, no fast-math. (x86-64 and aarch64 evaluate float and double in their own precision.)
add_library(ridgepak_flags INTERFACE)
target_compile_options(ridgepak_flags INTERFACE
  -Wall -Wextra
  -ffp-contract=off)

if(RIDGEPAK_SANITIZE STREQUAL "address")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(RIDGEPAK_SANITIZE STREQUAL "thread")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT RIDGEPAK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "RIDGEPAK_SANITIZE must be empty, address or thread")
endif()
if(_san)
  target_compile_options(ridgepak_flags INTERFACE ${_san})
  target_link_options(ridgepak_flags INTERFACE ${_san})
endif()
if(RIDGEPAK_FUZZ)
  # Instrument everything for coverage; the fuzz targets add -fsanitize=fuzzer themselves.
  target_compile_options(ridgepak_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
