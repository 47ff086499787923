"""Browser end to end for the page: headless Chromium opens the site the
WebAssembly build puts in bin/ (index.html, its program, the catalogue, the
firmware, the artwork), with a SerialPort-shaped test port in front of the
test bridge to veltaro-sim-pty, and clicks through the window as a user
would: connect, choose the kind, read the identified device, update.

See browser_case.py for the environment.
"""

import json
import pathlib
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from browser_case import BUILD, HERE, OUTPUT, BrowserCase, sent_bytes  # noqa: E402

# Put in front of the page before its own scripts: the test port, bridged
# to the simulator, stands where navigator.serial would be.
TEST_SERIAL = ((HERE / "test_serial_port.js").read_text() + "\n" + (HERE / "bridged_line.js").read_text() + """
window.Module = {
  serial: new TestSerial([new TestSerialPort(new BridgedLine(
      (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/serial'))]),
};
""")


class BrowserPage(BrowserCase):
    log_folder = "page-logs"
    step_timeout = 150

    def open_page(self, simulator_args, viewport=None):
        """The page over a simulator; `viewport` (width, height) overrides
        the browser window's size."""
        self.new_page(simulator_args)
        if viewport:
            self.wait(self.page.send("Emulation.setDeviceMetricsOverride", {
                "width": viewport[0], "height": viewport[1], "deviceScaleFactor": 1, "mobile": False}))
        self.wait(self.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": TEST_SERIAL}))
        self.wait(self.page.navigate(self.bridge.url + "bin/index.html"))
        self.started = self.until("s.started")

    def until(self, condition, timeout_ms=120000):
        """The window state once `condition` (over its state `s`) holds."""
        return self.wait(self.page.evaluate(f"""new Promise((resolve, reject) => {{
            const deadline = performance.now() + {timeout_ms};
            const check = () => {{
              const s = veltaroPage.state();
              if (s && ({condition})) return resolve(s);
              if (performance.now() > deadline) return reject(new Error('timed out: ' + JSON.stringify(s)));
              setTimeout(check, 20);
            }};
            check();
        }})"""))

    def shown_box(self):
        """The message box as the page shows it once its dialog is open: the
        texts that are seen (None for a part that is not), whether the
        caption sits above the text inside the box, the control that has
        the focus, and the rectangles of the box and of the window."""
        return self.wait(self.page.evaluate("""new Promise((resolve, reject) => {
            const deadline = performance.now() + 10000;
            const rect = e => {
              const r = e.getBoundingClientRect();
              return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
            };
            const seen = id => {
              const e = document.getElementById(id);
              if (!e) return null;
              const r = e.getBoundingClientRect();
              return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility === 'visible' ? e : null;
            };
            const look = () => {
              const dialog = document.getElementById('box');
              if (!dialog.open) {
                if (performance.now() > deadline) return reject(new Error('no box is open'));
                return setTimeout(look, 20);
              }
              const box = rect(dialog), caption = seen('boxCaption'), text = seen('boxText');
              const inBox = r => r.left >= box.left && r.right <= box.right &&
                                 r.top >= box.top && r.bottom <= box.bottom;
              resolve({
                text: text && text.textContent,
                caption: caption && caption.textContent,
                captionAbove: !!(caption && text && inBox(rect(caption)) &&
                                 rect(caption).bottom <= rect(text).top),
                icon: !!(seen('boxIcon') && inBox(rect(document.getElementById('boxIcon')))),
                focused: document.activeElement && document.activeElement.id,
                box: box,
                window: rect(document.getElementById('window')),
              });
            };
            look();
        })"""))

    def assertInside(self, inner, outer):
        self.assertTrue(inner["left"] >= outer["left"] and inner["right"] <= outer["right"] and
                        inner["top"] >= outer["top"] and inner["bottom"] <= outer["bottom"],
                        f"{inner} is not within {outer}")

    def click(self, element_id):
        self.wait(self.page.evaluate(f"document.getElementById({json.dumps(element_id)}).click(), true"))

    def watch_status_line(self):
        """Notes every text the status line shows, with the time it was drawn."""
        self.wait(self.page.evaluate("""(() => {
            window.statusSeen = [];
            const line = document.getElementById('statusLine');
            new MutationObserver(() => statusSeen.push([performance.now(), line.textContent]))
                .observe(line, {childList: true, characterData: true, subtree: true});
            return true;
        })()"""))

    def open_image(self, path):
        """Chooses `path` in the page's file input, as the operator would."""
        document = self.wait(self.page.send("DOM.getDocument", {}))
        node = self.wait(self.page.send("DOM.querySelector", {
            "nodeId": document["root"]["nodeId"], "selector": "#imageFile"}))
        self.wait(self.page.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [str(path)]}))

    def choose(self, combo_id, text):
        self.wait(self.page.evaluate(f"""(() => {{
            const select = document.getElementById({json.dumps(combo_id)});
            const index = Array.from(select.options).findIndex(o => o.text === {json.dumps(text)});
            if (index < 0) throw new Error('no entry ' + {json.dumps(text)});
            select.selectedIndex = index;
            select.dispatchEvent(new Event('change'));
            return true;
        }})()"""))

    def test_the_esc_is_identified_updated_and_identified_again(self):
        self.open_page(["--esc", "--wire-timing"])
        self.assertEqual(self.started["statusLine"]["text"], "Please Select a Device")
        self.click("escRadio")
        identified = self.until("s.firmwareLabel.text === 'V1.0'")
        print(f"first identification {self.wait(self.page.evaluate('performance.now()')):.0f} ms after the page started")
        self.assertEqual(identified["modelLabel"]["text"], "Tempest 60A")
        self.assertEqual(identified["adapterLamp"], 154)
        self.choose("firmwareCombo", "Tempest60A_V1_1")
        self.watch_status_line()
        clicked = self.wait(self.page.evaluate("performance.now()"))
        self.click("update")
        done = self.until("s.statusLine.text === 'ESC Firmware Save complete'")
        self.assertIsNone(done["box"])
        # The progress was drawn while the upload ran, whole percentages
        # rising, not all at its end.
        seen = self.wait(self.page.evaluate("statusSeen"))
        progress = [(at, int(m.group(1))) for at, text in seen
                    if (m := re.fullmatch(r"ESC Firmware Save \u2026\. (\d+)%", text))]
        completed_at = next(at for at, text in seen if text == "ESC Firmware Save complete")
        self.assertGreater(len(progress), 50)
        self.assertEqual([p for _, p in progress], sorted(p for _, p in progress))
        self.assertLess(progress[0][0] - clicked, (completed_at - clicked) * 0.2)
        halfway = next(at for at, p in progress if p >= 50)
        self.assertLess(halfway - clicked, (completed_at - clicked) * 0.8)
        again = self.until("s.firmwareLabel.text === 'V1.1'")
        self.assertEqual(again["modelLabel"]["text"], "Tempest 60A")
        # Every record of the image went over the wire in order, each as
        # ':' and its bytes.
        image = (BUILD / "bin" / "Firmware" / "Tempest60A_V1_1.eup").read_text()
        sent = sent_bytes(self.bridge.simulators[-1].log())
        packets = [b":" + bytes.fromhex(line[1:].strip()) for line in image.splitlines() if line.startswith(":")]
        self.assertTrue(packets)
        at = 0
        for packet in packets:
            found = sent.find(packet, at)
            self.assertGreaterEqual(found, 0, packet)
            at = found + len(packet)
        OUTPUT.mkdir(parents=True, exist_ok=True)
        self.wait(self.page.screenshot(OUTPUT / "page.png"))

    def test_a_packet_never_acknowledged_shows_its_box_then_polling_resumes(self):
        self.open_page(["--esc", "--wire-timing", "--no-ack", "2"])
        self.click("escRadio")
        self.until("s.firmwareLabel.text === 'V1.0'")
        self.choose("firmwareCombo", "Tempest60A_V1_1")
        self.click("update")
        failed = self.until("s.box !== null")
        self.assertEqual(failed["box"]["text"], "Update Error: Data transfer no ack!")
        self.assertFalse(failed["pollTimer"]["running"])
        # The page shows it as its modal dialog, as the desktop shows a
        # failure after the upload started: the caption in its title bar,
        # no icon, over the window; OK closes it.
        shown = self.shown_box()
        self.assertEqual(shown["text"], "Update Error: Data transfer no ack!")
        self.assertEqual(shown["caption"], "Veltaro Racing PC Link")
        self.assertTrue(shown["captionAbove"])
        self.assertFalse(shown["icon"])
        self.assertEqual(shown["focused"], "boxOk")
        self.assertInside(shown["box"], shown["window"])
        self.click("boxOk")
        resumed = self.until("s.box === null && s.pollTimer.running")
        # Polling goes on: ticks reach the device again.
        log_before = len(self.bridge.simulators[-1].log())
        self.until(f"veltaroPage.calls() > {self.wait(self.page.evaluate('veltaroPage.calls()'))} + 3")
        self.assertGreater(len(self.bridge.simulators[-1].log()), log_before)
        self.assertEqual(resumed["modelLabel"]["text"], "Tempest 60A")

    def test_a_browser_without_web_serial_gets_one_sentence(self):
        self.page = self.wait(self.browser.new_page())
        self.addCleanup(self.close_page)
        self.wait(self.page.send("Page.addScriptToEvaluateOnNewDocument",
                                 {"source": "delete Navigator.prototype.serial;"}))
        self.wait(self.page.navigate(self.bridge.url + "bin/index.html"))
        shown = self.wait(self.page.evaluate("""new Promise(resolve => {
            const look = () => document.readyState === 'complete'
                ? resolve([getComputedStyle(document.getElementById('unsupported')).display,
                           getComputedStyle(document.getElementById('window')).display,
                           getComputedStyle(document.getElementById('bar')).display])
                : setTimeout(look, 20);
            look();
        })"""))
        self.assertEqual(shown, ["block", "none", "none"])

    def test_an_image_file_of_the_operator_is_checked_written_and_verified(self):
        # A browser much wider and taller than the window: the box still
        # comes over the window.
        self.open_page(["--esc"], viewport=(1920, 1080))
        self.click("escRadio")
        self.until("s.firmwareLabel.text === 'V1.0'")
        folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        shipped = BUILD / "bin" / "Firmware"

        # Another model's image is refused before the device is touched.
        shutil.copy(shipped / "DriftPro80A_V2_1.eup", folder / "DriftPro80A_V2_1.eup")
        self.open_image(folder / "DriftPro80A_V2_1.eup")
        refused = self.until("s.box !== null")
        self.assertEqual(refused["box"]["text"],
                         "Update Error: DriftPro80A_V2_1.eup is firmware for Drift Pro 80A, not for Tempest 60A!")
        self.assertTrue(refused["pollTimer"]["running"])
        # A refusal before the upload: the caption and the error icon.
        shown = self.shown_box()
        self.assertEqual(shown["text"], refused["box"]["text"])
        self.assertEqual(shown["caption"], "Veltaro Racing PC Link")
        self.assertTrue(shown["captionAbove"])
        self.assertTrue(shown["icon"])
        self.assertInside(shown["box"], shown["window"])
        self.click("boxOk")
        self.until("s.box === null")

        # V1.2's image under V1.1's name: written from the operator's file,
        # then the device's next identification gives it away.
        shutil.copy(shipped / "Tempest60A_V1_2.eup", folder / "Tempest60A_V1_1.eup")
        self.open_image(folder / "Tempest60A_V1_1.eup")
        self.until("s.statusLine.text === 'ESC Firmware Save complete'")
        boxed = self.until("s.box !== null")
        self.assertEqual(boxed["box"]["text"], "Update Error: The Tempest 60A runs V1.2 after the update, not V1.1!")
        self.assertEqual(boxed["firmwareLabel"]["text"], "V1.2")
        image = (folder / "Tempest60A_V1_1.eup").read_text()
        last_record = b":" + bytes.fromhex(image.strip().splitlines()[-1][1:])
        self.assertIn(last_record, sent_bytes(self.bridge.simulators[-1].log()))

    def test_the_version_label_and_the_about_box(self):
        self.open_page(["--esc"])
        header = (BUILD / "generated" / "veltaro_version.h").read_text()
        version = re.search(r'#define VELTARO_VERSION "([^"]+)"', header).group(1)
        self.assertEqual(self.wait(self.page.evaluate("document.getElementById('version').textContent")), version)
        self.assertEqual(self.wait(self.page.evaluate("document.getElementById('about').textContent")),
                         "关于 VeltaroPCLink...")
        self.click("about")
        about = self.wait(self.page.evaluate("""[document.getElementById('aboutBox').open,
            document.getElementById('aboutCaption').textContent,
            document.getElementById('aboutText').textContent,
            document.getElementById('aboutOk').textContent]"""))
        self.assertEqual(about, [True, "关于 VeltaroPCLink", "VeltaroPCLink，版本 " + version, "确定"])
        # The program's icon, beside the text and on the page's tab.
        icon = self.wait(self.page.evaluate("""new Promise(resolve => {
            const img = document.getElementById('aboutIcon');
            const look = () => img.complete ? resolve([img.naturalWidth, img.getAttribute('src'),
                document.getElementById('pageIcon').getAttribute('href')]) : setTimeout(look, 20);
            look();
        })"""))
        layout = self.wait(self.page.evaluate("JSON.parse(Module.ccall('veltaro_page_layout', 'string', [], []))"))
        shown = f"artwork/icon_{layout['icon']}_32.png"
        self.assertEqual(icon, [32, shown, shown])
        # Polling goes on under it, as under the desktop's about box.
        calls = self.wait(self.page.evaluate("veltaroPage.calls()"))
        self.until(f"veltaroPage.calls() > {calls} + 3")
        self.click("aboutOk")
        self.assertFalse(self.wait(self.page.evaluate("document.getElementById('aboutBox').open")))

    def test_the_window_is_drawn_from_the_control_table(self):
        # The table as the program hands it to the page (veltaro_page_layout),
        # against the elements the page drew: every control at its place,
        # none more, the background and the skinned buttons' pictures, and
        # the radio of the chosen kind checked.
        self.open_page(["--esc"])
        layout = self.wait(self.page.evaluate(
            "JSON.parse(Module.ccall('veltaro_page_layout', 'string', [], []))"))
        drawn = self.wait(self.page.evaluate("""(() => {
            const area = document.getElementById('window');
            const origin = area.getBoundingClientRect();
            const controls = {};
            for (const e of area.children) {
              const r = e.getBoundingClientRect();
              const img = e.querySelector('img');
              controls[e.id] = {rect: [r.left - origin.left, r.top - origin.top, r.width, r.height],
                                picture: (img || e).getAttribute('src'), text: e.textContent};
            }
            return {size: [origin.width, origin.height], background: getComputedStyle(area).backgroundImage,
                    controls: controls};
        })()"""))
        picture = lambda id: f"artwork/bitmap_{id}.bmp"  # noqa: E731
        self.assertEqual(drawn["size"], [layout["client"]["width"], layout["client"]["height"]])
        self.assertTrue(drawn["background"].endswith(picture(layout["background"]) + '")'), drawn["background"])
        self.assertEqual(sorted(drawn["controls"]), sorted(c["name"] for c in layout["controls"]))
        for control in layout["controls"]:
            with self.subTest(control=control["name"]):
                shown = drawn["controls"][control["name"]]
                table = [control["x"], control["y"], control["width"], control["height"]]
                if control["kind"] == "combo":
                    # A drop-down list's height in the table is the whole
                    # control's; its field takes its height from the font.
                    self.assertEqual(shown["rect"][:3], table[:3])
                else:
                    self.assertEqual(shown["rect"], table)
                if control["pictures"]:
                    self.assertEqual(shown["picture"], picture(control["pictures"]["normal"]))
        self.assertEqual(drawn["controls"]["version"]["text"],
                         next(c["text"] for c in layout["controls"] if c["name"] == "version"))

        radios = {c["name"]: c for c in layout["controls"] if c["kind"] == "radio"}
        self.click("escRadio")
        kinds = [radio["deviceKind"] for radio in radios.values()]
        chosen = self.until(f"{json.dumps(kinds)}.includes(s.checkedRadio)")
        self.assertEqual(chosen["checkedRadio"], radios["escRadio"]["deviceKind"])
        for name, radio in radios.items():
            with self.subTest(radio=name):
                shown = self.wait(self.page.evaluate(
                    f"document.querySelector('#{name} img').getAttribute('src')"))
                checked = radio["pictures"]["down" if name == "escRadio" else "normal"]
                self.assertEqual(shown, picture(checked))

    def test_connect_adapter_asks_for_the_programs_adapter(self):
        self.open_page(["--esc"])
        adapter = self.wait(self.page.evaluate(
            "JSON.parse(Module.ccall('veltaro_page_layout', 'string', [], [])).adapter"))
        self.wait(self.page.evaluate("""(() => {
            window.requested = [];
            const serial = Module.serial, request = serial.requestPort.bind(serial);
            serial.requestPort = options => {
              requested.push(options);
              return request(options).then(port => { requested.push('the test port'); return port; },
                                           error => { requested.push(error.name); throw error; });
            };
            return true;
        })()"""))
        self.click("connect")
        requested = self.wait(self.page.evaluate("""new Promise(resolve => {
            const look = () => requested.length >= 2 ? resolve(requested) : setTimeout(look, 20);
            look();
        })"""))
        # The chooser offers the CP210x the test port stands for.
        self.assertEqual(requested, [{"filters": [adapter]}, "the test port"])

    def adapter_help(self, condition="true"):
        """The line above the window and the adapter lamp's tooltip, once
        `condition` (over the line's text `t`) holds."""
        return self.wait(self.page.evaluate(f"""new Promise((resolve, reject) => {{
            const deadline = performance.now() + 30000;
            const look = () => {{
              const line = document.getElementById('adapterHelp');
              const t = line.hidden ? '' : line.textContent;
              if ({condition}) {{
                return resolve({{line: t, lamp: document.getElementById('adapterLamp').title}});
              }}
              if (performance.now() > deadline) return reject(new Error('timed out: ' + t));
              setTimeout(look, 20);
            }};
            look();
        }})"""))

    def test_the_page_says_why_the_adapter_cannot_be_used(self):
        self.open_page(["--esc"])
        # The browser cannot open the port (another program holds it, or
        # the system lets the user not have it): the page says why, on the
        # adapter lamp and above the window, and the window's texts stay.
        self.wait(self.page.evaluate("""(() => {
            const port = Module.serial.ports[0];
            port.realOpen = port.open;
            port.open = async () => { throw TestSerialError('NetworkError', 'Failed to open serial port.'); };
            return true;
        })()"""))
        self.click("escRadio")
        refused = self.until("s.adapterHelp !== ''")
        self.assertIn("could not open the adapter's port", refused["adapterHelp"])
        self.assertEqual(refused["statusLine"]["text"], "Please Connect to Program Box + ESC")
        shown = self.adapter_help("t !== ''")
        self.assertEqual(shown, {"line": refused["adapterHelp"], "lamp": refused["adapterHelp"]})

        # Once it opens, nothing is left to say.
        self.wait(self.page.evaluate(
            "(() => { const port = Module.serial.ports[0]; port.open = port.realOpen; return true; })()"))
        identified = self.until("s.firmwareLabel.text === 'V1.0'")
        self.assertEqual(identified["adapterHelp"], "")
        self.assertEqual(self.adapter_help("t === ''"), {"line": "", "lamp": ""})

        # A refused port request is told above the window, each error in
        # its words; a granted one takes the words away.
        texts = self.wait(self.page.evaluate(
            "JSON.parse(Module.ccall('veltaro_page_texts', 'string', [], [])).portRequest"))
        for error in ("NotFoundError", "SecurityError", "AbortError"):
            self.wait(self.page.evaluate(f"""(() => {{
                Module.serial.requestPort = async () => {{ throw TestSerialError({json.dumps(error)}, 'refused'); }};
                return true;
            }})()"""))
            self.click("connect")
            expected = texts.get(error, texts["other"])
            self.assertEqual(self.adapter_help(f"t === {json.dumps(expected)}")["line"], expected)
        self.assertNotEqual(texts["NotFoundError"], texts["SecurityError"])
        self.wait(self.page.evaluate("delete Module.serial.requestPort, true"))
        self.click("connect")
        self.assertEqual(self.adapter_help("t === ''")["line"], "")

    def test_the_program_box_is_identified(self):
        self.open_page(["--box"])
        self.click("boxRadio")
        identified = self.until("s.firmwareLabel.text === 'V2.3'")
        self.assertEqual(identified["modelLabel"]["text"], "Program Box")


if __name__ == "__main__":
    unittest.main()
