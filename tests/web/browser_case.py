"""What the browser tests share: where the WebAssembly build and the
simulator are, and a test case that starts the test bridge and headless
Chromium once for its class and gives each test a page of its own.

Environment (CTest sets it): VELTARO_SIM_PTY, the simulator program;
VELTARO_WEB_BUILD_DIR, the WebAssembly build tree; VELTARO_CHROMIUM.
"""

import asyncio
import os
import pathlib
import unittest

from cdp import Chromium
from serial_bridge import SerialBridge

HERE = pathlib.Path(__file__).resolve().parent
BUILD = pathlib.Path(os.environ.get("VELTARO_WEB_BUILD_DIR", HERE.parents[1] / "build-web"))
SIMULATOR = os.environ.get("VELTARO_SIM_PTY", str(HERE.parents[1] / "build" / "bin" / "veltaro-sim-pty"))
OUTPUT = BUILD / "tests" / "browser"


def sent_bytes(log):
    """The bytes the PC sent, in order, from a simulator's log."""
    return bytes(byte for direction, chunk in log if direction == "from-pc" for byte in chunk)


class BrowserCase(unittest.TestCase):
    # What the bridge serves (URL prefix: folder), where the simulators'
    # logs go (below OUTPUT), and how long one step may take.
    roots = {"": HERE, "bin": BUILD / "bin"}
    log_folder = "logs"
    step_timeout = 120

    @classmethod
    def setUpClass(cls):
        cls.loop = asyncio.new_event_loop()
        cls.bridge = SerialBridge(SIMULATOR, cls.roots, OUTPUT / cls.log_folder)
        cls.wait(cls.bridge.start())
        cls.browser = Chromium()
        cls.wait(cls.browser.__aenter__())

    @classmethod
    def tearDownClass(cls):
        cls.wait(cls.browser.__aexit__(None, None, None))
        cls.wait(cls.bridge.stop())
        cls.loop.close()

    @classmethod
    def wait(cls, coroutine, timeout=None):
        return cls.loop.run_until_complete(asyncio.wait_for(coroutine, timeout or cls.step_timeout))

    def new_page(self, simulator_args):
        """A fresh page, closed after the test, whose adapter, once opened,
        is a new simulator started with `simulator_args`."""
        self.bridge.simulator_args = simulator_args
        self.page = self.wait(self.browser.new_page())
        self.addCleanup(self.close_page)
        return self.page

    def close_page(self):
        for line in self.page.console:
            print("  page:", line)
        self.wait(self.page.close())
