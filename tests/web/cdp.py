"""A small driver of headless Chromium over the DevTools protocol, for the
browser tests: start the browser, open a page, navigate, evaluate script
(awaiting promises), take screenshots, and keep what the page logs.

    async with Chromium() as browser:
        page = await browser.new_page()
        await page.navigate("http://127.0.0.1:8000/page.html")
        value = await page.evaluate("window.answer")

Needs Debian's chromium and python3-websockets.
"""

import asyncio
import atexit
import base64
import contextlib
import itertools
import json
import os
import re
import shutil
import subprocess
import tempfile

import websockets


class PageError(Exception):
    """A script the page ran threw, or the browser refused a command."""


class Chromium:
    def __init__(self, binary=None, window_size=(1024, 768), extra_args=()):
        self.binary = binary or os.environ.get("VELTARO_CHROMIUM") or shutil.which("chromium") or "chromium"
        self.window_size = window_size
        self.extra_args = list(extra_args)
        self._process = None
        self._profile = None
        self._socket = None
        self._reader = None
        self._ids = itertools.count(1)
        self._pending = {}
        self._sessions = {}

    async def __aenter__(self):
        self._profile = tempfile.TemporaryDirectory(prefix="veltaro-chromium-", ignore_cleanup_errors=True)
        args = [
            self.binary, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
            "--disable-component-update", "--mute-audio", "--remote-debugging-port=0",
            f"--user-data-dir={self._profile.name}",
            f"--window-size={self.window_size[0]},{self.window_size[1]}",
            *self.extra_args, "about:blank",
        ]
        self._process = await asyncio.create_subprocess_exec(
            *args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # Whatever happens to the test, the browser does not outlive it.
        atexit.register(self._kill)
        url = await self._devtools_url()
        self._socket = await websockets.connect(url, max_size=None, ping_interval=None)
        self._reader = asyncio.ensure_future(self._read())
        return self

    async def __aexit__(self, *exc):
        with contextlib.suppress(Exception):
            await self._send("Browser.close", timeout=5)
        if self._reader:
            self._reader.cancel()
        if self._socket:
            with contextlib.suppress(Exception):
                await self._socket.close()
        if self._process and self._process.returncode is None:
            try:
                await asyncio.wait_for(self._process.wait(), 5)
            except asyncio.TimeoutError:
                self._process.kill()
                await self._process.wait()
        if self._profile:
            self._profile.cleanup()

    def _kill(self):
        if self._process and self._process.returncode is None:
            with contextlib.suppress(ProcessLookupError):
                self._process.kill()

    async def _devtools_url(self):
        """The browser prints its DevTools address on its standard error."""
        lines = []
        while True:
            line = await asyncio.wait_for(self._process.stderr.readline(), 30)
            if not line:
                raise RuntimeError("chromium ended before it listened:\n" + "".join(lines))
            text = line.decode(errors="replace")
            lines.append(text)
            match = re.search(r"DevTools listening on (ws://\S+)", text)
            if match:
                # Keep draining its standard error so that it never blocks on it.
                asyncio.ensure_future(self._drain_stderr())
                return match.group(1)

    async def _drain_stderr(self):
        while await self._process.stderr.readline():
            pass

    async def _read(self):
        async for message in self._socket:
            data = json.loads(message)
            if "id" in data:
                future = self._pending.pop(data["id"], None)
                if future and not future.done():
                    future.set_result(data)
            elif "sessionId" in data and data["sessionId"] in self._sessions:
                self._sessions[data["sessionId"]]._event(data["method"], data.get("params", {}))

    async def _send(self, method, params=None, session_id=None, timeout=60):
        message_id = next(self._ids)
        message = {"id": message_id, "method": method, "params": params or {}}
        if session_id:
            message["sessionId"] = session_id
        future = asyncio.get_running_loop().create_future()
        self._pending[message_id] = future
        await self._socket.send(json.dumps(message))
        reply = await asyncio.wait_for(future, timeout)
        if "error" in reply:
            raise PageError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    async def new_page(self):
        target = await self._send("Target.createTarget", {"url": "about:blank"})
        attached = await self._send("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})
        page = Page(self, attached["sessionId"])
        self._sessions[page.session_id] = page
        for domain in ("Page.enable", "Runtime.enable"):
            await page.send(domain)
        return page


class Page:
    def __init__(self, browser, session_id):
        self.browser = browser
        self.session_id = session_id
        self.console = []  # every line the page logged, and uncaught errors
        self._waiters = {}

    async def send(self, method, params=None, timeout=60):
        return await self.browser._send(method, params, self.session_id, timeout)

    def _event(self, method, params):
        if method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(arg.get("value", arg.get("description", ""))) for arg in params["args"]))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.console.append("uncaught: " + details.get("exception", {}).get("description", details.get("text", "")))
        for future in self._waiters.pop(method, []):
            if not future.done():
                future.set_result(params)

    def _next_event(self, method):
        future = asyncio.get_running_loop().create_future()
        self._waiters.setdefault(method, []).append(future)
        return future

    async def navigate(self, url, timeout=30):
        loaded = self._next_event("Page.loadEventFired")
        result = await self.send("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise PageError(f"cannot load {url}: {result['errorText']}")
        await asyncio.wait_for(loaded, timeout)

    async def evaluate(self, expression, timeout=60):
        """The value of a script expression, awaited if it is a promise."""
        result = await self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
        }, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            description = details.get("exception", {}).get("description") or details.get("text")
            raise PageError(f"{expression}: {description}")
        return result["result"].get("value")

    async def close(self):
        target = await self.send("Target.getTargetInfo")
        await self.browser._send("Target.closeTarget", {"targetId": target["targetInfo"]["targetId"]})
        self.browser._sessions.pop(self.session_id, None)

    async def screenshot(self, path):
        shot = await self.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))
