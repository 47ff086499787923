// The page's front end: draws the window state the program returns
// (page_main.cpp) with the shipped artwork at the control table's places,
// and forwards clicks as intents. The program is entered one call at a
// time; the poll timer's tick is skipped while a call is in flight, so it
// never enters the program twice. While the upload job runs (suspended in
// its reads between packets), calls enter the program directly: none of
// them can suspend, and the posted progress is drawn as it comes.
'use strict';

var kCp210x = { usbVendorId: 0x10C4, usbProductId: 0xEA60 };
// The control table's places (ui/control_layout.h) and the pictures
// (ui/resource_ids.h) the window draws.
var kControls = {
  select: { x: 420, y: 275, w: 93, h: 33, normal: 144, over: 145 },
  update: { x: 420, y: 340, w: 93, h: 33, normal: 146, over: 147 },
  version: { x: 754, y: 33, w: 54, h: 18 },
  modelCombo: { x: 192, y: 279, w: 217, h: 14 },
  firmwareCombo: { x: 192, y: 345, w: 217, h: 14 },
  statusLine: { x: 42, y: 395, w: 750, h: 36 },
  adapterLamp: { x: 32, y: 170, w: 32, h: 33 },
  deviceLamp: { x: 32, y: 204, w: 32, h: 32 },
  escRadio: { x: 33, y: 56, w: 155, h: 38, normal: 150, checked: 151 },
  boxRadio: { x: 33, y: 92, w: 155, h: 35, normal: 152, checked: 153 },
  modelLabel: { x: 40, y: 282, w: 140, h: 18 },
  firmwareLabel: { x: 40, y: 348, w: 140, h: 18 },
};
var kEsc = 1, kBox = 2;

function picture(id) { return 'artwork/bitmap_' + id + '.bmp'; }

var Module = window.Module || {};
window.Module = Module;

var page = (function () {
  var pending = 0;  // calls queued or running
  var last = Promise.resolve();
  var state = null;
  var shownBox = 0;
  var pollTimer = null, pollStarts = -1;
  var pauseTimer = null, pauseStarts = -1;
  var controls = {};
  var ready = new Promise(function (resolve) { Module.onRuntimeInitialized = resolve; });
  var calls = 0;
  var jobRunning = false;
  var texts = null;  // the program's own texts (veltaro_page_texts)

  // One call into the program at a time; each returns the window state.
  function call(name, types, args) {
    pending++;
    var result = last.then(function () {
      if (jobRunning) return enterNow(name, types || [], args || []);
      return Module.ccall(name, 'string', types || [], args || [], { async: true });
    }).then(function (text) {
      pending--;
      calls++;
      var next = JSON.parse(text);
      if (next) draw(next);
      return next;
    }, function (error) { pending--; throw error; });
    last = result.catch(function (e) { console.error(e); });
    return result;
  }
  Module.onPosted = function () { call('veltaro_page_run_posted'); };

  // A call while the upload job is suspended: ccall would take it for the
  // job's own continuation, so the export is called as it is.
  function enterNow(name, types, args) {
    var owned = [];
    var cArgs = args.map(function (value, i) {
      if (types[i] !== 'string') return value;
      var pointer = Module.allocateUTF8(value);
      owned.push(pointer);
      return pointer;
    });
    try {
      return Module.UTF8ToString(Module['_' + name].apply(null, cArgs));
    } finally {
      owned.forEach(function (pointer) { Module._free(pointer); });
    }
  }

  // The upload job an intent left waiting: a call of its own for the
  // length of the upload. Its end comes as a posted call.
  function runJob() {
    jobRunning = true;
    var done = function () { jobRunning = false; };
    Module.ccall('veltaro_page_run_job', 'number', [], [], { async: true })
      .then(done, function (error) { done(); console.error(error); });
  }

  function place(element, c) {
    element.style.left = c.x + 'px'; element.style.top = c.y + 'px';
    element.style.width = c.w + 'px';
    if (c.h) element.style.height = c.h + 'px';
    document.getElementById('window').appendChild(element);
    return element;
  }

  function skinButton(key, onClick) {
    var c = kControls[key];
    var button = document.createElement('button');
    button.className = 'skin'; button.type = 'button'; button.id = key;
    var img = document.createElement('img');
    img.src = picture(c.normal); img.alt = key;
    button.appendChild(img);
    if (c.over) {
      button.addEventListener('mouseenter', function () { img.src = picture(c.over); });
      button.addEventListener('mouseleave', function () { img.src = picture(c.normal); });
    }
    button.addEventListener('click', onClick);
    controls[key] = { element: button, img: img };
    return place(button, c);
  }

  function label(key, className) {
    var div = document.createElement('div');
    div.className = 'label ' + (className || ''); div.id = key;
    controls[key] = { element: div };
    return place(div, kControls[key]);
  }

  function lamp(key) {
    var img = document.createElement('img'); img.id = key;
    controls[key] = { element: img };
    return place(img, kControls[key]);
  }

  function combo(key, intent) {
    var select = document.createElement('select');
    select.className = 'combo'; select.id = key;
    select.style.height = '20px';
    select.addEventListener('change', function () {
      call(intent, ['number'], [select.selectedIndex]);
    });
    controls[key] = { element: select };
    var c = kControls[key];
    return place(select, { x: c.x, y: c.y, w: c.w });
  }

  function build() {
    var win = document.getElementById('window');
    win.style.backgroundImage = 'url(' + picture(130) + ')';
    skinButton('escRadio', function () { call('veltaro_page_choose_kind', ['number'], [kEsc]); });
    skinButton('boxRadio', function () { call('veltaro_page_choose_kind', ['number'], [kBox]); });
    lamp('adapterLamp'); lamp('deviceLamp');
    label('version', 'centre').textContent = texts.version;
    label('modelLabel', 'centre'); label('firmwareLabel', 'centre'); label('statusLine');
    combo('modelCombo', 'veltaro_page_select_model');
    combo('firmwareCombo', 'veltaro_page_select_firmware');
    skinButton('select', function () { call('veltaro_page_select'); });
    skinButton('update', function () { call('veltaro_page_update'); });
  }

  function fillCombo(select, combo) {
    var texts = Array.prototype.map.call(select.options, function (o) { return o.text; });
    if (texts.join('\n') !== combo.entries.join('\n') || texts.length !== combo.entries.length) {
      select.innerHTML = '';
      combo.entries.forEach(function (text) {
        var option = document.createElement('option'); option.text = text; select.add(option);
      });
    }
    select.selectedIndex = combo.selected;
  }

  function draw(next) {
    if (state && next.seq < state.seq) return;  // an older state than the one shown
    state = next;
    document.title = next.title || document.title;
    if (next.started) document.getElementById('window').style.display = 'block';
    controls.adapterLamp.element.src = picture(next.adapterLamp);
    controls.deviceLamp.element.src = picture(next.deviceLamp);
    controls.modelLabel.element.textContent = next.modelLabel.text;
    controls.firmwareLabel.element.textContent = next.firmwareLabel.text;
    controls.statusLine.element.textContent = next.statusLine.text;
    fillCombo(controls.modelCombo.element, next.modelCombo);
    fillCombo(controls.firmwareCombo.element, next.firmwareCombo);
    controls.escRadio.img.src = picture(next.checkedRadio === kEsc ? kControls.escRadio.checked : kControls.escRadio.normal);
    controls.boxRadio.img.src = picture(next.checkedRadio === kBox ? kControls.boxRadio.checked : kControls.boxRadio.normal);
    runTimers(next);
    // A box shows once per serial, after the call that raised it returned.
    if (next.box && next.box.serial !== shownBox) {
      shownBox = next.box.serial;
      var box = next.box;
      queueMicrotask(function () { showBox(box); });
    }
    if (next.job && !jobRunning) runJob();
  }

  // A box as the desktop window shows it: its caption in the title bar,
  // the error icon where the window gives it one, over the window.
  function showBox(box) {
    var dialog = document.getElementById('box');
    document.getElementById('boxCaption').textContent = box.caption;
    document.getElementById('boxIcon').hidden = !box.error;
    document.getElementById('boxText').textContent = box.text;
    dialog.showModal();
    placeBox(dialog);
  }

  // Centred on the window's rectangle, as a desktop box on its owner, in
  // the document's coordinates so that it scrolls with the window. Before
  // the window shows (a start without a catalogue), where the browser puts
  // a modal dialog.
  function placeBox(dialog) {
    var area = document.getElementById('window').getBoundingClientRect();
    if (area.width === 0 || area.height === 0) {
      dialog.classList.remove('overWindow');
      return;
    }
    dialog.classList.add('overWindow');
    var left = area.left + window.scrollX + (area.width - dialog.offsetWidth) / 2;
    var top = area.top + window.scrollY + (area.height - dialog.offsetHeight) / 2;
    dialog.style.left = Math.max(0, Math.round(left)) + 'px';
    dialog.style.top = Math.max(0, Math.round(top)) + 'px';
  }

  function runTimers(next) {
    if (!next.pollTimer.running) {
      if (pollTimer) { clearInterval(pollTimer); pollTimer = null; }
    } else if (next.pollTimer.starts !== pollStarts || !pollTimer) {
      if (pollTimer) clearInterval(pollTimer);
      // A tick that finds a call in flight or waiting is skipped, as on
      // the desktop: ticks never pile up behind a long call.
      pollTimer = setInterval(function () { if (pending === 0) call('veltaro_page_tick'); },
                              next.pollTimer.periodMs);
    }
    pollStarts = next.pollTimer.starts;
    if (!next.pauseTimer.running) {
      if (pauseTimer) { clearTimeout(pauseTimer); pauseTimer = null; }
    } else if (next.pauseTimer.starts !== pauseStarts || !pauseTimer) {
      if (pauseTimer) clearTimeout(pauseTimer);
      pauseTimer = setTimeout(function () { pauseTimer = null; call('veltaro_page_pause_elapsed'); },
                              next.pauseTimer.periodMs);
    }
    pauseStarts = next.pauseTimer.starts;
  }

  // The catalogue and the firmware, from the same origin, into the
  // program's folder in the in-memory file system.
  async function fetchData(folder, progress) {
    var listing = await (await fetch('Firmware/index.json')).json();
    var files = ['ProductData.db'].concat(listing.map(function (name) { return 'Firmware/' + name; }));
    Module.FS.mkdirTree(folder + '/Firmware');
    for (var i = 0; i < files.length; ++i) {
      progress('Loading ' + files[i] + ' (' + (i + 1) + ' of ' + files.length + ')…');
      var response = await fetch(files[i]);
      if (!response.ok) throw new Error(files[i] + ': ' + response.status);
      Module.FS.writeFile(folder + '/' + files[i], new Uint8Array(await response.arrayBuffer()));
    }
  }

  // The page's own controls above the window: the operator's image file
  // and the about box (the desktop windows' window-menu item).
  function buildBar() {
    var input = document.getElementById('imageFile');
    document.getElementById('openImage').addEventListener('click', function () { input.click(); });
    input.addEventListener('change', function () {
      var file = input.files[0];
      input.value = '';  // the same file again is a new choice
      if (file) openImage(file);
    });
    var about = document.getElementById('about');
    var item = texts.aboutItem.replace('(&A)', '');
    about.textContent = item;
    about.accessKey = 'a';
    about.addEventListener('click', function () {
      var box = document.getElementById('aboutBox');
      document.getElementById('aboutCaption').textContent = texts.aboutCaption;
      document.getElementById('aboutText').textContent = texts.aboutText;
      document.getElementById('aboutOk').textContent = texts.aboutOk;
      box.showModal();
    });
  }

  // The operator's image file into the in-memory file system, each choice
  // in a folder of its own, then UPDATE with it. Only as much is read as
  // the program would look at: a file over the size cap is refused the
  // same way at one byte over.
  var picks = 0;
  async function openImage(file) {
    var bytes = new Uint8Array(await file.slice(0, texts.imageReadLimit).arrayBuffer());
    var folder = '/veltaro/opened/' + (++picks);
    var name = file.name.replace(/[\/\\\0]/g, '_');
    if (name === '' || name === '.' || name === '..') name = '_' + name;
    Module.FS.mkdirTree(folder);
    Module.FS.writeFile(folder + '/' + name, bytes);
    await call('veltaro_page_update_from_file', ['string'], [folder + '/' + name]);
    // Earlier choices are no longer read, unless by the upload that runs.
    if (!jobRunning) forgetPicksBefore(picks);
  }
  function forgetPicksBefore(pick) {
    Module.FS.readdir('/veltaro/opened').forEach(function (entry) {
      if (entry === '.' || entry === '..' || Number(entry) >= pick) return;
      var folder = '/veltaro/opened/' + entry;
      Module.FS.readdir(folder).forEach(function (file) {
        if (file !== '.' && file !== '..') Module.FS.unlink(folder + '/' + file);
      });
      Module.FS.rmdir(folder);
    });
  }

  async function start() {
    var progress = function (text) { document.getElementById('progress').textContent = text; };
    var serial = Module.serial || navigator.serial;
    if (!serial) {
      document.getElementById('unsupported').style.display = 'block';
      document.getElementById('bar').style.display = 'none';
      return;
    }
    document.getElementById('connect').addEventListener('click', async function () {
      try {
        await serial.requestPort({ filters: [kCp210x] });
      } catch (e) { /* the user chose none */ }
    });
    var boxDialog = document.getElementById('box');
    boxDialog.addEventListener('close', function () { call('veltaro_page_box_closed'); });
    // The title bar's close button is OK, as on the desktop.
    document.getElementById('boxClose').addEventListener('click', function () { boxDialog.close(); });
    window.addEventListener('resize', function () { if (boxDialog.open) placeBox(boxDialog); });
    await ready;
    texts = JSON.parse(Module.ccall('veltaro_page_texts', 'string', [], []));
    build();
    buildBar();
    var started = performance.now();
    await fetchData('/veltaro', progress);
    progress('Loaded in ' + Math.round(performance.now() - started) + ' ms.');
    await call('veltaro_page_start', ['string'], ['/veltaro']);
  }

  return {
    start: start,
    call: call,
    state: function () { return state; },
    busy: function () { return pending > 0; },
    calls: function () { return calls; },
  };
})();
window.veltaroPage = page;
window.addEventListener('DOMContentLoaded', function () { page.start(); });
