# Warnings, sanitizers and OpenSSL for both platforms.

add_compile_options(-Wall -Wextra -Werror)

if(WIN32)
  # One self-contained set of binaries: no MinGW runtime DLLs to ship.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
  if(NOT SECLAYER_OPENSSL_WIN32)
    message(FATAL_ERROR "Set SECLAYER_OPENSSL_WIN32 to the prefix of the i686 OpenSSL build")
  endif()
  add_library(OpenSSL::Crypto STATIC IMPORTED)
  set_target_properties(OpenSSL::Crypto PROPERTIES
    IMPORTED_LOCATION ${SECLAYER_OPENSSL_WIN32}/lib/libcrypto.a
    INTERFACE_INCLUDE_DIRECTORIES ${SECLAYER_OPENSSL_WIN32}/include
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;user32;advapi32;gdi32;bcrypt")
  add_library(OpenSSL::SSL STATIC IMPORTED)
  set_target_properties(OpenSSL::SSL PROPERTIES
    IMPORTED_LOCATION ${SECLAYER_OPENSSL_WIN32}/lib/libssl.a
    INTERFACE_INCLUDE_DIRECTORIES ${SECLAYER_OPENSSL_WIN32}/include
    INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
else()
  find_package(OpenSSL 3.0 REQUIRED)
  find_package(Threads REQUIRED)
  if(SECLAYER_SANITIZE)
    add_compile_options(-fsanitize=${SECLAYER_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${SECLAYER_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND SECLAYER_SANITIZE MATCHES "address")
      # Clang links its ASan runtime into programs only; our shared
      # libraries are linked with no undefined symbols, so every binary
      # takes the shared runtime, found through an rpath and named first so
      # that it loads before the C++ library.
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                      OUTPUT_VARIABLE clang_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
      add_link_options(-shared-libasan -Wl,-rpath,${clang_runtime_dir}
                       ${clang_runtime_dir}/libclang_rt.asan-x86_64.so)
    endif()
  endif()
  if(SECLAYER_FUZZ)
    # Coverage for libFuzzer in every library a fuzz target reaches,
    # the module loaded at run time included.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
