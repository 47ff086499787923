# libsodium for the Windows cross build, from Debian's own source package.
#
# The feed's signature check (feed/minisign.cpp) needs Ed25519, BLAKE2b and
# SHA-256/512 from libsodium. Debian ships libsodium for Linux only, and
# its source package brings no generated configure script (that would need
# autoconf, automake and libtool to make), so the files the feed needs are
# compiled here with the cross compiler, the way the SQLCipher module does
# libtomcrypt: the source package is fetched once with apt-get source
# (fetch-debian-sources.sh) into ${VELTARO_THIRD_PARTY_DIR}/libsodium/, kept
# there for every build tree of this machine, and the compiles are left to
# the compiler cache. Delete that folder to fetch the sources again.
#
# Only the portable reference code is compiled: no assembly, no SSE/AVX
# variants (their files compile to nothing without the HAVE_*INTRIN_H
# checks of libsodium's configure, so they are left out). The defines below
# stand for the configure checks that hold for MinGW-w64's GCC on x86-64.
# Result: the static library veltaro_sodium; the programs link advapi32 for
# its random numbers (RtlGenRandom), a system DLL.
include(${CMAKE_CURRENT_LIST_DIR}/VeltaroThirdPartyDir.cmake)
set(sodiumDir ${VELTARO_THIRD_PARTY_DIR}/libsodium)
file(LOCK ${VELTARO_THIRD_PARTY_DIR}/lock GUARD FILE TIMEOUT 1800 RESULT_VARIABLE lockResult)
if(NOT lockResult EQUAL 0)
  message(FATAL_ERROR "Could not lock ${VELTARO_THIRD_PARTY_DIR}/lock: ${lockResult}")
endif()

file(GLOB sodiumSource LIST_DIRECTORIES true ${sodiumDir}/libsodium-*/src/libsodium)
file(GLOB sodiumDescription ${sodiumDir}/libsodium_*.dsc)
if(NOT sodiumSource OR NOT sodiumDescription)
  message(STATUS "Fetching the Debian source of libsodium into ${sodiumDir}")
  # A fetch that stopped half-way leaves nothing behind that looks whole.
  file(REMOVE_RECURSE ${sodiumDir} ${sodiumDir}.partial)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-debian-sources.sh ${sodiumDir}.partial libsodium
    RESULT_VARIABLE fetchResult)
  if(fetchResult EQUAL 0)
    file(RENAME ${sodiumDir}.partial ${sodiumDir})
  endif()
  file(GLOB sodiumSource LIST_DIRECTORIES true ${sodiumDir}/libsodium-*/src/libsodium)
  file(GLOB sodiumDescription ${sodiumDir}/libsodium_*.dsc)
  if(NOT fetchResult EQUAL 0 OR NOT sodiumSource OR NOT sodiumDescription)
    message(FATAL_ERROR "Could not fetch the source of libsodium (needs dpkg-dev and the network; "
                        "see docs/windows.md and docs/browser.md)")
  endif()
endif()
list(GET sodiumSource 0 sodiumSource)
get_filename_component(sodiumRoot ${sodiumSource}/../.. ABSOLUTE)

# sodium/version.h is written by configure from version.h.in, with the
# numbers configure.ac sets; here once, beside it in the kept sources (its
# headers include each other by plain name), under the lock.
file(READ ${sodiumRoot}/configure.ac sodiumConfigure)
string(REGEX MATCH "AC_INIT\\(\\[libsodium\\],\\[([0-9.]+)\\]" _ "${sodiumConfigure}")
set(VERSION ${CMAKE_MATCH_1})
string(REGEX MATCH "SODIUM_LIBRARY_VERSION_MAJOR=([0-9]+)" _ "${sodiumConfigure}")
set(SODIUM_LIBRARY_VERSION_MAJOR ${CMAKE_MATCH_1})
string(REGEX MATCH "SODIUM_LIBRARY_VERSION_MINOR=([0-9]+)" _ "${sodiumConfigure}")
set(SODIUM_LIBRARY_VERSION_MINOR ${CMAKE_MATCH_1})
if(NOT VERSION OR NOT SODIUM_LIBRARY_VERSION_MAJOR OR NOT SODIUM_LIBRARY_VERSION_MINOR)
  message(FATAL_ERROR "No version numbers in ${sodiumRoot}/configure.ac")
endif()
set(SODIUM_LIBRARY_MINIMAL_DEF "")
configure_file(${sodiumSource}/include/sodium/version.h.in ${sodiumSource}/include/sodium/version.h @ONLY)
file(LOCK ${VELTARO_THIRD_PARTY_DIR}/lock RELEASE)
message(STATUS "libsodium ${VERSION} from ${sodiumRoot}")
# configure's names, which mean nothing else here.
unset(VERSION)
unset(SODIUM_LIBRARY_VERSION_MAJOR)
unset(SODIUM_LIBRARY_VERSION_MINOR)
unset(SODIUM_LIBRARY_MINIMAL_DEF)

# What the feed calls (crypto_sign_ed25519 verify and, for the tests'
# signatures, keypair and sign; crypto_generichash (BLAKE2b); SHA-256 and
# SHA-512; the base64 codecs), plus what sodium_init starts: the random
# number source and the choice of implementation of Argon2, Poly1305,
# Curve25519, ChaCha20 and Salsa20, which with no SIMD is always the
# reference one.
set(sodiumFiles
  sodium/core.c sodium/runtime.c sodium/utils.c sodium/codecs.c sodium/version.c
  randombytes/randombytes.c randombytes/sysrandom/randombytes_sysrandom.c
  crypto_verify/sodium/verify.c
  crypto_hash/sha256/hash_sha256.c crypto_hash/sha256/cp/hash_sha256_cp.c
  crypto_hash/sha512/hash_sha512.c crypto_hash/sha512/cp/hash_sha512_cp.c
  crypto_generichash/crypto_generichash.c
  crypto_generichash/blake2b/generichash_blake2.c
  crypto_generichash/blake2b/ref/blake2b-ref.c
  crypto_generichash/blake2b/ref/blake2b-compress-ref.c
  crypto_generichash/blake2b/ref/generichash_blake2b.c
  crypto_core/ed25519/ref10/ed25519_ref10.c
  crypto_sign/crypto_sign.c
  crypto_sign/ed25519/sign_ed25519.c
  crypto_sign/ed25519/ref10/keypair.c crypto_sign/ed25519/ref10/open.c crypto_sign/ed25519/ref10/sign.c
  # sodium_init's choices
  crypto_pwhash/argon2/argon2-core.c crypto_pwhash/argon2/argon2-fill-block-ref.c
  crypto_pwhash/argon2/blake2b-long.c
  crypto_onetimeauth/poly1305/onetimeauth_poly1305.c crypto_onetimeauth/poly1305/donna/poly1305_donna.c
  crypto_scalarmult/curve25519/scalarmult_curve25519.c crypto_scalarmult/curve25519/ref10/x25519_ref10.c
  crypto_stream/chacha20/stream_chacha20.c crypto_stream/chacha20/ref/chacha20_ref.c
  crypto_stream/salsa20/stream_salsa20.c crypto_stream/salsa20/ref/salsa20_ref.c
  crypto_core/salsa/ref/core_salsa_ref.c)
list(TRANSFORM sodiumFiles PREPEND ${sodiumSource}/)

enable_language(C)
add_library(veltaro_sodium STATIC ${sodiumFiles})
target_include_directories(veltaro_sodium SYSTEM PUBLIC ${sodiumSource}/include)
target_include_directories(veltaro_sodium PRIVATE ${sodiumSource}/include/sodium)
target_compile_definitions(veltaro_sodium
  PUBLIC SODIUM_STATIC  # no dllimport in the headers
  PRIVATE
    CONFIGURED=1           # the defines here stand for configure's checks
    NATIVE_LITTLE_ENDIAN=1
    HAVE_TI_MODE=1         # GCC's 128-bit integers: the 51-bit field arithmetic
    HAVE_C_VARARRAYS=1)
target_compile_options(veltaro_sodium PRIVATE -w -O2)
target_link_libraries(veltaro_sodium PUBLIC advapi32)
