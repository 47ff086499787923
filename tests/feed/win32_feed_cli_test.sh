#!/usr/bin/env bash
# veltaro-link.exe's feed commands under Wine, with the cases of the Linux
# end-to-end test: the native feed_cli_tests program (from the host build
# tree) makes the keys, the release and the feeds with the Linux tools and
# starts feed_server.py, and runs "veltaro-link" from VELTARO_BIN_DIR,
# which here is a folder holding a stand-in that runs the Windows program
# under Wine. Paths the test passes (/tmp/..., through VELTARO_FEED_STORE
# and VELTARO_FEED_CA_FILE) are Linux paths; the Windows program, started
# in a folder of drive Z:, reads them as paths on that drive, which is the
# host's file system.
#
#   win32_feed_cli_test.sh <wine-run.sh> <wine prefix> <veltaro-link.exe> <host feed_cli_tests>
#
# The cases that need more than Wine gives a Linux pseudo-terminal or a
# file size limit (writing into the simulated ESC, a full disk) are left
# to the Linux run.
set -euo pipefail

WINE_RUN=$1
PREFIX=$2
PROGRAM=$3
CLI_TESTS=$4

if [ ! -x "$CLI_TESTS" ]; then
  echo "$CLI_TESTS is missing: build feed_cli_tests in the host tree (scripts/test-windows.sh does)" >&2
  exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin"
cat >"$WORK/bin/veltaro-link" <<STANDIN
#!/usr/bin/env bash
exec "$WINE_RUN" "$PREFIX" "$PROGRAM" "\$@"
STANDIN
chmod +x "$WORK/bin/veltaro-link"

# RSA certificates: see --key-type in feed_server.py.
cd "$WORK"
VELTARO_BIN_DIR="$WORK/bin" VELTARO_TEST_FEED_KEY_TYPE=rsa "$CLI_TESTS" \
  --gtest_filter='FeedCliTest.FailuresLeaveTheSetInUseAndSayWhy:FeedCliTest.TwoUpdatesAtOnceInstallTheSetOnce:FeedCliTest.WithoutAnAddressOrKeyNoFeedIsConfigured'

# Without VELTARO_FEED_STORE the store is the user's local application
# data folder, as the shell names it.
status="$(env -u VELTARO_FEED_STORE "$WORK/bin/veltaro-link" feed status)"
store="$(printf '%s\n' "$status" | sed -n 's/^Store: *//p' | tr -d '\r')"
case "$store" in
  [A-Za-z]:\\*\\AppData\\Local\\Veltaro\ Racing\\PC\ Link) echo "store: $store" ;;
  *)
    echo "feed status names the store \"$store\", not <drive>:\\...\\AppData\\Local\\Veltaro Racing\\PC Link:" >&2
    echo "$status" >&2
    exit 1
    ;;
esac
