# How this tree's own code is compiled, as target properties rather than
# directory-wide flags: C++20, warnings, results fixed to the bit and, with
# CAMCAL_SANITIZE, AddressSanitizer and UndefinedBehaviorSanitizer. Every
# target links camcal_build_flags, except the plug-ins, which take the same
# options as their own (cmake/plugins.cmake) so that the Android.bp check
# reads them off the target. Code from elsewhere (GoogleTest) keeps its own.
# The ARM code flags (-march, -mthumb, -mfpu, the float ABI) belong to the
# toolchain and stay in cmake/arm-linux-gnueabi.cmake.

# Results are fixed to the bit: no fused multiply-add, and on x86 no x87
# excess precision (SSE2 arithmetic is the x86-64 default; say so anyway).
set(CAMCAL_COMPILE_OPTIONS -ffp-contract=off -Wall -Wextra)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|i.86")
  list(APPEND CAMCAL_COMPILE_OPTIONS -msse2 -mfpmath=sse)
endif()
set(CAMCAL_LINK_OPTIONS)
if(CAMCAL_SANITIZE)
  set(sanitizers
      -fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
      -fno-sanitize=float-divide-by-zero
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  list(APPEND CAMCAL_COMPILE_OPTIONS ${sanitizers})
  list(APPEND CAMCAL_LINK_OPTIONS ${sanitizers})
endif()

# -std=c++20 rather than gnu++20 for every target that asks for C++20.
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(camcal_build_flags INTERFACE)
target_compile_features(camcal_build_flags INTERFACE cxx_std_20)
target_compile_options(camcal_build_flags INTERFACE ${CAMCAL_COMPILE_OPTIONS})
target_link_options(camcal_build_flags INTERFACE ${CAMCAL_LINK_OPTIONS})
