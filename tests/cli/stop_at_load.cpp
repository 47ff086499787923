// Preloaded into veltaro-link by a test: a library whose start-up code
// sends the process a termination request, as a stop may come while the
// program's libraries start, before main.
#include <signal.h>

__attribute__((constructor)) static void StopAtLoad() { raise(SIGTERM); }
