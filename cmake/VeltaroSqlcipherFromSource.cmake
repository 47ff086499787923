# SQLCipher for the cross builds (Windows, WebAssembly), built from Debian's
# own source packages.
#
# Debian ships SQLCipher for Linux only, so this makes one in the build
# tree: the source packages sqlcipher and libtomcrypt are fetched once with
# apt-get source (fetch-debian-sources.sh), the SQLite amalgamation
# sqlite3.c is generated on the host from them (configure + make sqlite3.c,
# which needs tclsh), and then compiled with the cross compiler together
# with the part of libtomcrypt that SQLCipher's libtomcrypt provider uses.
# Result: the static library veltaro_sqlcipher.
#
# The sources and the amalgamation depend on nothing of the build, so they
# are kept outside it, in ${VELTARO_THIRD_PARTY_DIR} (by default in the
# user's cache folder, like the compiler cache), for every build tree and
# every clone of this machine: the sources in src/, the amalgamation in
# sqlcipher-amalgamation-<hash>/, named after the SHA-256 of the sqlcipher
# source package's description (.dsc, which names its tarballs by their
# hashes), so that other sources get another amalgamation. Compiling them
# is left to the compiler cache, which knows them by their contents. Trees
# configured at the same time take turns (a lock file). Delete the folder
# to fetch the sources again.
#
# VELTARO_SQLCIPHER_THREADSAFE (set before including this) is SQLite's
# SQLITE_THREADSAFE: 1 where programs run threads (Windows), 0 for the
# browser, whose one thread needs no locks.
if(NOT DEFINED VELTARO_SQLCIPHER_THREADSAFE)
  set(VELTARO_SQLCIPHER_THREADSAFE 1)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/VeltaroThirdPartyDir.cmake)
set(thirdParty ${VELTARO_THIRD_PARTY_DIR})
file(LOCK ${thirdParty}/lock GUARD FILE TIMEOUT 1800 RESULT_VARIABLE lockResult)
if(NOT lockResult EQUAL 0)
  message(FATAL_ERROR "Could not lock ${thirdParty}/lock: ${lockResult}")
endif()

file(GLOB sqlcipherSource LIST_DIRECTORIES true ${thirdParty}/src/sqlcipher-*/src)
file(GLOB tomcryptSource LIST_DIRECTORIES true ${thirdParty}/src/libtomcrypt-*/src)
file(GLOB sqlcipherDescription ${thirdParty}/src/sqlcipher_*.dsc)
if(NOT sqlcipherSource OR NOT tomcryptSource OR NOT sqlcipherDescription)
  message(STATUS "Fetching the Debian sources of sqlcipher and libtomcrypt into ${thirdParty}/src")
  # A fetch that stopped half-way leaves nothing behind that looks whole.
  file(REMOVE_RECURSE ${thirdParty}/src)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-debian-sources.sh ${thirdParty}/src.partial sqlcipher libtomcrypt
    RESULT_VARIABLE fetchResult)
  if(fetchResult EQUAL 0)
    file(RENAME ${thirdParty}/src.partial ${thirdParty}/src)
  endif()
  file(GLOB sqlcipherSource LIST_DIRECTORIES true ${thirdParty}/src/sqlcipher-*/src)
  file(GLOB tomcryptSource LIST_DIRECTORIES true ${thirdParty}/src/libtomcrypt-*/src)
  file(GLOB sqlcipherDescription ${thirdParty}/src/sqlcipher_*.dsc)
  if(NOT fetchResult EQUAL 0 OR NOT sqlcipherSource OR NOT tomcryptSource OR NOT sqlcipherDescription)
    message(FATAL_ERROR "Could not fetch the sources of sqlcipher and libtomcrypt (needs dpkg-dev "
                        "and the network; see docs/windows.md and docs/browser.md)")
  endif()
endif()
list(GET sqlcipherSource 0 sqlcipherSource)
list(GET tomcryptSource 0 tomcryptSource)
list(GET sqlcipherDescription 0 sqlcipherDescription)
get_filename_component(sqlcipherRoot ${sqlcipherSource} DIRECTORY)

# The amalgamation is made by the sources' own host build; it depends only
# on the sources, so it is made once for them.
file(SHA256 ${sqlcipherDescription} sourceHash)
string(SUBSTRING ${sourceHash} 0 16 sourceHash)
set(amalgamationDir ${thirdParty}/sqlcipher-amalgamation-${sourceHash})
if(NOT EXISTS ${amalgamationDir}/sqlite3.c OR NOT EXISTS ${amalgamationDir}/sqlite3.h)
  message(STATUS "Generating the SQLCipher amalgamation in ${amalgamationDir}")
  set(partial ${amalgamationDir}.partial)
  file(REMOVE_RECURSE ${partial})
  file(MAKE_DIRECTORY ${partial})
  # A host build: no cross compiler, no flags of this project.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CFLAGS --unset=CPPFLAGS --unset=LDFLAGS
            sh -c "'${sqlcipherRoot}/configure' --disable-tcl --disable-readline >configure.log 2>&1 && make sqlite3.c >make.log 2>&1"
    WORKING_DIRECTORY ${partial}
    RESULT_VARIABLE amalgamationResult)
  if(NOT amalgamationResult EQUAL 0 OR NOT EXISTS ${partial}/sqlite3.c)
    message(FATAL_ERROR "Generating sqlite3.c failed (needs tcl); see ${partial}/*.log")
  endif()
  # Only the amalgamation is kept; the host build around it is not needed again.
  file(REMOVE_RECURSE ${amalgamationDir})
  file(MAKE_DIRECTORY ${amalgamationDir})
  file(COPY ${partial}/sqlite3.c ${partial}/sqlite3.h DESTINATION ${amalgamationDir})
  file(REMOVE_RECURSE ${partial})
endif()
file(LOCK ${thirdParty}/lock RELEASE)

enable_language(C)

# libtomcrypt with only what SQLCipher's libtomcrypt provider uses: AES
# (rijndael) in CBC mode for the pages, SHA-1 with HMAC for the page MACs
# and with PBKDF2 (PKCS #5 v2) for the key, and the Fortuna PRNG (which runs
# on AES and SHA-256) for salts and IVs; plus the registries and helpers
# those stand on.
set(tomcryptFiles
  ciphers/aes/aes.c
  hashes/sha1.c
  hashes/sha2/sha256.c
  hashes/helper/hash_memory.c
  mac/hmac/hmac_init.c mac/hmac/hmac_process.c mac/hmac/hmac_done.c mac/hmac/hmac_memory.c
  misc/pkcs5/pkcs_5_2.c
  prngs/fortuna.c
  modes/cbc/cbc_start.c modes/cbc/cbc_encrypt.c modes/cbc/cbc_decrypt.c modes/cbc/cbc_done.c
  misc/zeromem.c misc/burn_stack.c misc/mem_neq.c misc/compare_testvector.c misc/error_to_string.c)
file(GLOB tomcryptRegistry RELATIVE ${tomcryptSource} ${tomcryptSource}/misc/crypt/*.c)
list(TRANSFORM tomcryptFiles PREPEND ${tomcryptSource}/)
list(TRANSFORM tomcryptRegistry PREPEND ${tomcryptSource}/)

add_library(veltaro_tomcrypt STATIC ${tomcryptFiles} ${tomcryptRegistry})
target_include_directories(veltaro_tomcrypt SYSTEM PUBLIC ${tomcryptSource}/headers)
target_compile_definitions(veltaro_tomcrypt PUBLIC
  LTC_NOTHING LTC_RIJNDAEL LTC_SHA1 LTC_SHA256 LTC_HASH_HELPERS LTC_CBC_MODE LTC_HMAC LTC_PKCS_5 LTC_FORTUNA
  LTC_NO_TEST LTC_NO_FILE)
target_compile_options(veltaro_tomcrypt PRIVATE -w -O2)

add_library(veltaro_sqlcipher STATIC ${amalgamationDir}/sqlite3.c)
target_include_directories(veltaro_sqlcipher SYSTEM PUBLIC ${amalgamationDir})
target_compile_definitions(veltaro_sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE
    SQLCIPHER_CRYPTO_LIBTOMCRYPT
    SQLITE_TEMP_STORE=2          # SQLCipher keeps temporary data in memory only
    SQLITE_THREADSAFE=${VELTARO_SQLCIPHER_THREADSAFE}
    SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_SECURE_DELETE         # as Debian builds it
    SQLITE_ENABLE_COLUMN_METADATA)
target_compile_options(veltaro_sqlcipher PRIVATE -w -O2)
target_link_libraries(veltaro_sqlcipher PRIVATE veltaro_tomcrypt)

# SQLCipher's own command-line shell for the target, which the Windows
# catalogue tests use to write fixture databases. Built only when something
# needs it.
if(EMSCRIPTEN)
  # The WebAssembly tests run under Node, which starts the host's own
  # sqlcipher shell for them.
  return()
endif()
add_executable(veltaro_sqlcipher_shell EXCLUDE_FROM_ALL ${sqlcipherSource}/shell.c)
set_target_properties(veltaro_sqlcipher_shell PROPERTIES
  OUTPUT_NAME sqlcipher RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/third_party/bin)
target_compile_options(veltaro_sqlcipher_shell PRIVATE -w)
target_compile_definitions(veltaro_sqlcipher_shell PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
target_link_libraries(veltaro_sqlcipher_shell PRIVATE veltaro_sqlcipher)
