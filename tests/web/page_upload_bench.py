"""Upload time of the page against the native command-line tool, on the
same paced line (veltaro-sim-pty --wire-timing, an ESC, Tempest60A_V1_1):

  native CLI   veltaro-link --port <pty> update esc Tempest60A_V1_1, the
               upload time it reports itself
  page         headless Chromium, the page's UPDATE click to the completion
               text, through the test bridge

The bridge's own round-trip cost is measured alone by bridge_bench.py;
run it beside this one to tell what the page adds from what the bridge
adds. Prints the figures; asserts nothing about them.

    /usr/bin/python3 tests/web/page_upload_bench.py [--build DIR] [--build-web DIR]
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def native_seconds(build):
    simulator = subprocess.Popen([str(build / "bin" / "veltaro-sim-pty"), "--esc", "--wire-timing"],
                                 stdout=subprocess.PIPE, text=True)
    try:
        pty = simulator.stdout.readline().strip()
        out = subprocess.run([str(build / "bin" / "veltaro-link"), "-q", "--port", pty, "update", "esc",
                              "Tempest60A_V1_1"], capture_output=True, text=True, timeout=300).stdout
    finally:
        simulator.terminate()
        simulator.wait()
    match = re.search(r"\((\d+) bytes in ([0-9.]+) s", out)
    if not match:
        raise RuntimeError("no upload time in: " + out)
    return int(match.group(1)), float(match.group(2))


def page_seconds():
    import browser_page_test as page_test

    class Timed(page_test.BrowserPage):
        seconds = None

        def runTest(self):
            self.open_page(["--esc", "--wire-timing"])
            self.click("escRadio")
            self.until("s.firmwareLabel.text === 'V1.0'")
            self.choose("firmwareCombo", "Tempest60A_V1_1")
            start = self.wait(self.page.evaluate("performance.now()"))
            self.click("update")
            self.until("s.statusLine.text === 'ESC Firmware Save complete'")
            Timed.seconds = (self.wait(self.page.evaluate("performance.now()")) - start) / 1000

    suite = unittest.TestSuite([Timed()])
    result = unittest.TextTestRunner(verbosity=0).run(suite)
    if not result.wasSuccessful():
        raise RuntimeError("the page's upload failed")
    return Timed.seconds


def main():
    root = HERE.parents[1]
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=root / "build", type=pathlib.Path)
    parser.add_argument("--build-web", default=root / "build-web", type=pathlib.Path)
    args = parser.parse_args()
    os.environ["VELTARO_WEB_BUILD_DIR"] = str(args.build_web)
    os.environ["VELTARO_SIM_PTY"] = str(args.build / "bin" / "veltaro-sim-pty")
    size, native = native_seconds(args.build)
    page = page_seconds()
    print(f"image: {size} bytes over 19200 baud (wire-timed simulator)")
    print(f"native CLI upload:  {native:7.2f} s")
    print(f"page upload:        {page:7.2f} s   (click to completion text, incl. the bridge)")
    print(f"page / native:      {page / native:7.3f}")
    print("the bridge alone:   /usr/bin/python3 tests/web/bridge_bench.py")


if __name__ == "__main__":
    main()
