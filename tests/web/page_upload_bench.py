"""Upload time of the page against the native command-line tool, on the
same paced line (veltaro-sim-pty --wire-timing, an ESC, Tempest60A_V1_1),
both measured on the line: from the first byte of the opening sequence
leaving the PC to the arrival of the last packet's acknowledgement.

  native CLI   veltaro-link --trace --port <pty> update esc Tempest60A_V1_1:
               the trace's time stamps
  page         headless Chromium, the page's UPDATE click; the times at
               which the test port hands bytes to the bridge and receives
               them from it

The test line (the SerialPort-shaped port in the page, the browser's
WebSocket, the bridge) is measured alone too, as one-byte echo round trips
in JavaScript against the pseudo-terminal's own (bridge_bench.py). Each
packet waits for one turn of the line, so the test line's share of the
page's time is that difference once per packet (and per opening step);
what remains is the page's own share: its program, backend and drawing.
Prints the figures; asserts nothing about them.

    /usr/bin/python3 tests/web/page_upload_bench.py [--runs N] [--build DIR] [--build-web DIR]
"""

import argparse
import asyncio
import os
import pathlib
import re
import statistics
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import bridge_bench  # noqa: E402


def native_seconds(build):
    simulator = subprocess.Popen([str(build / "bin" / "veltaro-sim-pty"), "--esc", "--wire-timing"],
                                 stdout=subprocess.PIPE, text=True)
    try:
        pty = simulator.stdout.readline().strip()
        trace = subprocess.run([str(build / "bin" / "veltaro-link"), "-q", "--trace", "--port", pty,
                                "update", "esc", "Tempest60A_V1_1"],
                               capture_output=True, text=True, timeout=300).stderr
    finally:
        simulator.terminate()
        simulator.wait()
    # "<ms>  <port>  <direction>  <step>  <bytes>"
    rows = [line.split(None, 4) for line in trace.splitlines()]
    rows = [(float(r[0]), r[2], r[3]) for r in rows if len(r) >= 4 and re.fullmatch(r"[0-9.]+", r[0])]
    start = next(at for at, direction, step in rows if step == "opening")
    end = max(at for at, direction, step in rows if direction == "device->PC" and step == "packet")
    return (end - start) / 1000


# Notes when the page's test port hands bytes to the bridge and gets bytes
# from it.
LINE_TIMES = """(() => {
  const line = Module.serial.ports[0].line;
  window.lineTimes = [];
  const send = line.send.bind(line);
  line.send = bytes => { lineTimes.push([performance.now(), 'out']); return send(bytes); };
  line.socket.addEventListener('message', () => lineTimes.push([performance.now(), 'in']));
  return true;
})()"""


def page_seconds():
    import browser_page_test as page_test

    class Timed(page_test.BrowserPage):
        seconds = None

        def runTest(self):
            self.open_page(["--esc", "--wire-timing"])
            self.click("escRadio")
            self.until("s.firmwareLabel.text === 'V1.0'")
            self.choose("firmwareCombo", "Tempest60A_V1_1")
            self.wait(self.page.evaluate(LINE_TIMES))
            start = self.wait(self.page.evaluate("performance.now()"))
            self.click("update")
            self.until("s.statusLine.text === 'ESC Firmware Save complete'")
            times = self.wait(self.page.evaluate("lineTimes"))
            first_out = next(at for at, way in times if way == "out" and at >= start)
            last_in = max(at for at, way in times if way == "in")
            Timed.seconds = (last_in - first_out) / 1000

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
    parser.add_argument("--runs", default=3, type=int)
    args = parser.parse_args()
    os.environ["VELTARO_WEB_BUILD_DIR"] = str(args.build_web)
    os.environ["VELTARO_SIM_PTY"] = str(args.build / "bin" / "veltaro-sim-pty")
    round_trips = asyncio.run(bridge_bench.measure(200, args.build_web, os.environ["VELTARO_SIM_PTY"]))
    medians = {name: statistics.median(times) for name, times in round_trips}
    native, page = [], []
    for _ in range(args.runs):  # interleaved, so that both see the same machine
        native.append(native_seconds(args.build))
        page.append(page_seconds())
    native_median, page_median = statistics.median(native), statistics.median(page)
    packets = sum(1 for line in (args.build / "bin" / "Firmware" / "Tempest60A_V1_1.eup").read_text().splitlines()
                  if line.startswith(":"))
    print(f"Tempest60A_V1_1: {packets} packets over 19200 baud (wire-timed simulator); "
          f"first opening byte out to last acknowledgement in; medians of {args.runs}")
    print(f"native CLI:       {native_median:7.3f} s   runs " + " ".join(f"{x:.3f}" for x in native))
    print(f"page:             {page_median:7.3f} s   runs " + " ".join(f"{x:.3f}" for x in page))
    print(f"page / native:    {page_median / native_median:7.3f}")
    turns = packets + 3  # the ESC's three opening steps
    line_ms = medians["page JS"] - medians["native"]
    line_share = turns * line_ms / 1000
    own = page_median - native_median - line_share
    print(f"page - native:    {(page_median - native_median) * 1000:7.0f} ms, "
          f"{(page_median - native_median) * 1000 / turns:.3f} ms per turn")
    print(f"test line:        {line_ms:7.3f} ms per round trip more than the pseudo-terminal "
          f"(JS {medians['page JS']:.3f}, native {medians['native']:.3f}, bridge alone {medians['bridge']:.3f}), "
          f"{line_share * 1000:.0f} ms over {turns} turns")
    print(f"the page's share: {own * 1000:7.0f} ms = {own / native_median * 100:+.1f} % of the native time")


if __name__ == "__main__":
    main()
