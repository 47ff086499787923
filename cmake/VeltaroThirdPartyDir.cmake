# Where the third-party sources built for Windows and the browser (Debian's
# sources of SQLCipher, libtomcrypt and libsodium, and the SQLite
# amalgamation) are kept between builds and clones: the user's cache folder.
# Whoever fills it takes ${VELTARO_THIRD_PARTY_DIR}/lock first.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(userCache $ENV{XDG_CACHE_HOME})
else()
  set(userCache $ENV{HOME}/.cache)
endif()
set(VELTARO_THIRD_PARTY_DIR ${userCache}/veltaro-pclink/third-party CACHE PATH
    "Where the Debian sources of SQLCipher, libtomcrypt and libsodium and the SQLite amalgamation are kept between builds")
file(MAKE_DIRECTORY ${VELTARO_THIRD_PARTY_DIR})
