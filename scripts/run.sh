#!/usr/bin/env bash
# Builds the program and opens the demo: the PC link window over a simulated
# adapter, with a small control to plug it in and attach an ESC or a
# Program Box. Arguments are passed on to the demo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
# The tests' tree, with their flags (package_flags, scripts/common.sh).
package_flags
configure_and_build "$ROOT/build" "${PACKAGE_FLAGS[@]}"
exec "$ROOT/build/bin/VeltaroPCLinkDemo" "$@"
