// The page's front end: draws the window state the program returns
// (page_main.cpp) with the shipped artwork at the control table's places,
// and forwards clicks as intents. The program is entered one call at a
// time; the poll timer's tick is skipped while a call is in flight, so it
// never enters the program twice. While the upload job runs (suspended in
// its reads between packets), calls enter the program directly: none of
// them can suspend, and the posted progress is drawn as it comes.
'use strict';

// The window's facts come from the program (veltaro_page_layout): the
// control table's rows, the pictures, the device kinds the radios choose
// and the adapter's USB ids. The page keeps only how each kind of control
// is drawn, and where the artwork tool put the pictures.
function picture(id) { return 'artwork/bitmap_' + id + '.bmp'; }
// The page's and the about box's icon: the 32-pixel one of the sizes the
// artwork tool draws.
function icon(id) { return 'artwork/icon_' + id + '_32.png'; }
// A drop-down list's field takes its height from its font; the table's
// height is the whole control's, list included.
var kComboFieldHeight = 20;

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
  var requestRefused = '';  // why the browser gave no port when the page last asked
  var layout = null;  // the window as the program describes it (veltaro_page_layout)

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

  function place(element, c, height) {
    element.id = c.name;
    element.style.left = c.x + 'px'; element.style.top = c.y + 'px';
    element.style.width = c.width + 'px'; element.style.height = (height || c.height) + 'px';
    document.getElementById('window').appendChild(element);
    return element;
  }

  // A skinned button: its picture over its whole rectangle, the "over"
  // picture while the pointer is on it, the "down" one while checked.
  function skinButton(c, onClick) {
    var button = document.createElement('button');
    button.className = 'skin'; button.type = 'button';
    var img = document.createElement('img');
    img.alt = c.name;
    button.appendChild(img);
    var control = { element: button, img: img, over: false, checked: false };
    control.show = function () {
      img.src = picture(control.checked ? c.pictures.down : control.over ? c.pictures.over : c.pictures.normal);
    };
    button.addEventListener('mouseenter', function () { control.over = true; control.show(); });
    button.addEventListener('mouseleave', function () { control.over = false; control.show(); });
    button.addEventListener('click', onClick);
    control.show();
    place(button, c);
    return control;
  }

  function label(c) {
    var div = document.createElement('div');
    div.className = 'label' + (c.align === 'centre' ? ' centre' : '');
    div.textContent = c.text;
    place(div, c);
    return { element: div };
  }

  function lamp(c) {
    var img = document.createElement('img');
    if (c.picture) img.src = picture(c.picture);
    place(img, c);
    return { element: img };
  }

  function combo(c) {
    var select = document.createElement('select');
    select.className = 'combo';
    select.addEventListener('change', function () {
      if (c.intent) call(c.intent, ['number'], [select.selectedIndex]);
    });
    place(select, c, kComboFieldHeight);
    return { element: select };
  }

  // Each row of the table in template order (the tab order), as its kind
  // is drawn; a click or a pick forwards the row's intent.
  function build() {
    var win = document.getElementById('window');
    win.style.width = layout.client.width + 'px';
    win.style.height = layout.client.height + 'px';
    win.style.backgroundImage = 'url(' + picture(layout.background) + ')';
    layout.controls.forEach(function (c) {
      var control;
      if (c.kind === 'radio') {
        control = skinButton(c, function () { call(c.intent, ['number'], [c.deviceKind]); });
      } else if (c.kind === 'pushButton') {
        control = skinButton(c, function () { if (c.intent) call(c.intent); });
      } else if (c.kind === 'lamp') {
        control = lamp(c);
      } else if (c.kind === 'combo') {
        control = combo(c);
      } else {
        control = label(c);
      }
      control.table = c;
      controls[c.name] = control;
    });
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
    // A control with a field of its name in the state shows that field.
    Object.keys(controls).forEach(function (name) {
      var control = controls[name], c = control.table, shown = next[name];
      if (c.kind === 'radio') {
        control.checked = next.checkedRadio === c.deviceKind;
        control.show();
      } else if (shown === undefined) {
        return;
      } else if (c.kind === 'lamp') {
        control.element.src = picture(shown);
      } else if (c.kind === 'combo') {
        fillCombo(control.element, shown);
      } else if (c.kind === 'label') {
        control.element.textContent = shown.text;
      }
    });
    showAdapterHelp();
    runTimers(next);
    // A box shows once per serial, after the call that raised it returned.
    if (next.box && next.box.serial !== shownBox) {
      shownBox = next.box.serial;
      var box = next.box;
      queueMicrotask(function () { showBox(box); });
    }
    if (next.job && !jobRunning) runJob();
  }

  // Why the adapter cannot be used: on the adapter lamp, and in the line
  // above the window, where a refused port request is told as well.
  function showAdapterHelp() {
    var help = state ? state.adapterHelp : '';
    if (controls.adapterLamp) controls.adapterLamp.element.title = help;
    var line = document.getElementById('adapterHelp');
    line.textContent = requestRefused || help;
    line.hidden = line.textContent === '';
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
    var boxDialog = document.getElementById('box');
    boxDialog.addEventListener('close', function () { call('veltaro_page_box_closed'); });
    // The title bar's close button is OK, as on the desktop.
    document.getElementById('boxClose').addEventListener('click', function () { boxDialog.close(); });
    window.addEventListener('resize', function () { if (boxDialog.open) placeBox(boxDialog); });
    await ready;
    texts = JSON.parse(Module.ccall('veltaro_page_texts', 'string', [], []));
    layout = JSON.parse(Module.ccall('veltaro_page_layout', 'string', [], []));
    // The chooser lists only the program's adapter.
    var connect = document.getElementById('connect');
    connect.addEventListener('click', async function () {
      try {
        await serial.requestPort({ filters: [layout.adapter] });
        requestRefused = '';
      } catch (e) {
        var name = e && e.name;
        var known = name !== 'other' && Object.prototype.hasOwnProperty.call(texts.portRequest, name);
        requestRefused = known ? texts.portRequest[name] : texts.portRequest.other;
      }
      showAdapterHelp();
    });
    connect.disabled = false;
    document.getElementById('pageIcon').href = icon(layout.icon);
    document.getElementById('aboutIcon').src = icon(layout.icon);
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
