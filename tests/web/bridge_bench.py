"""What the browser tests' bridge costs: one-byte echo round trips with the
simulator (no wire timing, so the device's side costs next to nothing),
measured four ways, each on a fresh simulator:

  native     Python on the pseudo-terminal itself: the floor
  bridge     a Python WebSocket client through the bridge, no browser
  page JS    Chromium's page through the bridge, in JavaScript alone
  page wasm  the page's WebAssembly program through the Web Serial backend
             (SerialLink write and read of the echo)

The bridge's own cost is "bridge" less "native"; what the page adds on top
of it is "page wasm" less "page JS". Prints the figures; asserts nothing
about them.

    /usr/bin/python3 tests/web/bridge_bench.py [--count N] [--build-web DIR] [--simulator PROGRAM]
"""

import argparse
import asyncio
import os
import pathlib
import select
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import websockets  # noqa: E402

from cdp import Chromium  # noqa: E402
from serial_bridge import SerialBridge, Simulator  # noqa: E402


def native_round_trips(simulator_program, count, log_dir):
    simulator = Simulator(simulator_program, ["--esc"], pathlib.Path(log_dir) / "native.log")
    try:
        times = []
        for _ in range(count):
            start = time.perf_counter()
            os.write(simulator.fd, b"\x00")
            while True:
                select.select([simulator.fd], [], [], 1.0)
                try:
                    if os.read(simulator.fd, 1) == b"\x00":
                        break
                except BlockingIOError:
                    continue
            times.append((time.perf_counter() - start) * 1000)
        return times
    finally:
        simulator.stop()


async def bridge_round_trips(bridge, count):
    times = []
    async with websockets.connect(f"ws://{bridge.host}:{bridge.port}/serial", max_size=None,
                                  compression=None) as socket:
        assert await socket.recv() == "ready"
        for _ in range(count):
            start = time.perf_counter()
            await socket.send(b"\x00")
            assert await socket.recv() == b"\x00"
            times.append((time.perf_counter() - start) * 1000)
    return times


def summary(name, times):
    ordered = sorted(times)
    p95 = ordered[min(len(ordered) - 1, int(0.95 * len(ordered)))]
    return (f"{name:<10} median {statistics.median(times):6.3f} ms   mean {statistics.mean(times):6.3f} ms   "
            f"p95 {p95:6.3f} ms   ({len(times)} round trips)")


async def measure(count, build, simulator_program):
    """The four round-trip series, as [(name, [ms, ...]), ...]."""
    log_dir = build / "tests" / "browser" / "bench"
    log_dir.mkdir(parents=True, exist_ok=True)
    results = [("native", native_round_trips(simulator_program, count, log_dir))]
    bridge = await SerialBridge(simulator_program, {"": HERE, "build": build / "tests", "bin": build / "bin"},
                                log_dir).start()
    try:
        results.append(("bridge", await bridge_round_trips(bridge, count)))
        async with Chromium() as browser:
            page = await browser.new_page()
            await page.navigate(bridge.url + "serial_probe.html")
            await page.evaluate("probePage.ready.then(() => true)")
            results.append(("page JS", await page.evaluate(f"probePage.lineRoundTrips({count})")))
            opened = await page.evaluate("probePage.identify(1)")
            if not opened.get("opened"):
                raise SystemExit(f"the page could not open the bridged adapter: {opened}")
            trips = await page.evaluate(f"probePage.echoRoundTrips({count})")
            if trips["failed"]:
                print(f"page wasm: {trips['failed']} of {count} echoes missing or wrong")
            results.append(("page wasm", trips["ms"]))
    finally:
        await bridge.stop()
    return results


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--build-web", default=str(HERE.parents[1] / "build-web"))
    parser.add_argument("--simulator", default=str(HERE.parents[1] / "build" / "bin" / "veltaro-sim-pty"))
    args = parser.parse_args()
    results = await measure(args.count, pathlib.Path(args.build_web), args.simulator)

    print(f"One-byte echo round trips with the simulator (no wire timing), {args.count} each:")
    for name, times in results:
        print(summary(name, times))
    medians = {name: statistics.median(times) for name, times in results}
    print(f"the bridge's own cost (bridge - native):        {medians['bridge'] - medians['native']:6.3f} ms")
    print(f"the browser's WebSocket (page JS - bridge):     {medians['page JS'] - medians['bridge']:6.3f} ms")
    print(f"the program and its backend (page wasm - page JS): {medians['page wasm'] - medians['page JS']:6.3f} ms")


if __name__ == "__main__":
    asyncio.run(main())
