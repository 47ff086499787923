"""Browser end to end: headless Chromium opens serial_probe.html, whose
WebAssembly program opens the adapter through the Web Serial backend and
probes and identifies the device that veltaro-sim-pty serves behind the
test bridge; the shipped catalogue, fetched into the page, names it.

See browser_case.py for the environment.
"""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from browser_case import BUILD, OUTPUT, BrowserCase, sent_bytes  # noqa: E402

ESC, BOX = 1, 2
ESC_PROBE, BOX_PROBE, IDENTIFY = 0xD6, 0xD4, 0xD7


class BrowserSerialProbe(BrowserCase):
    roots = {"": pathlib.Path(__file__).resolve().parent, "build": BUILD / "tests", "bin": BUILD / "bin"}

    def open_page(self, simulator_args):
        """A fresh page whose adapter, once opened, is the given simulator."""
        self.new_page(simulator_args)
        self.wait(self.page.navigate(self.bridge.url + "serial_probe.html"))
        self.wait(self.page.evaluate("probePage.ready.then(() => true)"))

    def call(self, expression):
        return self.wait(self.page.evaluate(expression))

    def test_the_esc_is_identified_and_named_from_the_shipped_catalogue(self):
        self.open_page(["--esc"])
        catalogue = self.call("probePage.loadCatalogue()")
        self.assertTrue(catalogue["open"], catalogue)
        result = self.call("probePage.identify(1)")
        print(f"first identification {self.call('probePage.sinceStart()'):.0f} ms after the page started; "
              f"catalogue opened in {catalogue['ms']:.0f} ms")
        self.assertTrue(result["opened"], result)
        self.assertEqual(result["probe"], "ok")
        self.assertEqual(result["probeReply"], [0xD7])
        self.assertEqual(result["identify"], "ok")
        # sim/sample_devices.h: software 45 3C 01 00, hardware 56 45 01 3C.
        self.assertEqual(result["version"], [0x45, 0x3C, 0x01, 0x00, 0x56, 0x45, 0x01, 0x3C])
        self.assertEqual(result["model"], "Tempest 60A")
        self.assertEqual(result["firmware"], "V1.0")
        self.assertEqual(list(sent_bytes(self.bridge.simulators[-1].log())), [ESC_PROBE, IDENTIFY])
        OUTPUT.mkdir(parents=True, exist_ok=True)
        self.wait(self.page.screenshot(OUTPUT / "serial_probe.png"))

    def test_the_program_box_is_identified(self):
        self.open_page(["--box"])
        self.assertTrue(self.call("probePage.loadCatalogue()")["open"])
        result = self.call("probePage.identify(2)")
        self.assertEqual(result["probeReply"], [0xD6, 0x41])
        self.assertEqual(result["version"], [0x50, 0x42, 0x01, 0x00, 0x02, 0x03, 0x00])
        self.assertEqual(result["model"], "Program Box")
        self.assertEqual(result["firmware"], "V2.3")
        self.assertEqual(list(sent_bytes(self.bridge.simulators[-1].log())), [BOX_PROBE, IDENTIFY])

    def test_every_echo_comes_back_through_the_bridge(self):
        self.open_page(["--esc"])
        self.assertTrue(self.call("probePage.identify(1)")["opened"])
        trips = self.call("probePage.echoRoundTrips(50)")
        self.assertEqual(trips["failed"], 0)
        self.assertEqual(len(trips["ms"]), 50)

    def test_a_dead_line_fails_the_probe(self):
        self.open_page(["--esc", "--no-echo"])
        result = self.call("probePage.identify(1)")
        self.assertTrue(result["opened"])
        self.assertEqual(result["probe"], "send failure")
        self.assertNotIn("identify", result)

    def test_unplugging_the_adapter_is_a_lost_link(self):
        self.open_page(["--esc"])
        self.assertEqual(self.call("probePage.identify(1)")["identify"], "ok")
        self.call("window.unplugged = new Promise(resolve => "
                  "Module.serial.ports[0].addEventListener('disconnect', () => resolve(true), {once: true})); true")
        self.bridge.unplug()
        self.assertTrue(self.call("unplugged"))
        result = self.call("probePage.identify(1)")
        self.assertEqual(result["probe"], "send failure")


if __name__ == "__main__":
    unittest.main()
