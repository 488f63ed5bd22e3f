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
  endif()
endif()
