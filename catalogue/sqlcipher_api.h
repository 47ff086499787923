// The SQLite API as SQLCipher builds it. The key call is declared only when
// SQLITE_HAS_CODEC is defined, and pkg-config does not define it, so every
// file that talks to the encrypted catalogue includes this header instead of
// <sqlite3.h>.
#pragma once

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlite3.h>
