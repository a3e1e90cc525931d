// The page around the converter's core (the WebAssembly module,
// CardviewCore). The core reads the libraries: their facts, every
// graphic's bitmap, status, name and IMG file, and writes the PNG and SVG
// files. The page pairs the files it is given, shows the graphics, and puts
// what the core wrote into downloads and zip files.
'use strict';
(() => {
  const $ = (selector, root = document) => root.querySelector(selector);
  const body = document.body;

  // ---- Slices of work that yield, and the busy line -------------------------

  // A task that runs longer than this gives way to the page.
  const slice_ms = 8;
  const channel = new MessageChannel();
  const wakers = [];
  channel.port1.onmessage = () => wakers.shift()();
  const give_way = () => new Promise(resolve => { wakers.push(resolve); channel.port2.postMessage(0); });

  class Cancelled extends Error {}

  // One piece of work at a time: opening files, drawing, saving.
  let queue = Promise.resolve();
  let job = null;
  function run_job(label, work) {
    const task = queue.then(async () => {
      job = { label, cancelled: false, started: performance.now(), slice: performance.now(), done: 0, total: 0 };
      const shown = setTimeout(() => { if (job) show_busy(); }, 100);
      body.dataset.state = 'working';
      try {
        await work();
      } catch (error) {
        if (!(error instanceof Cancelled)) {
          say(`Something went wrong in this page: ${error.message}. Reload the page and try again.`);
          console.log(error);
        }
      } finally {
        clearTimeout(shown);
        body.dataset.jobMs = Math.round(performance.now() - job.started);
        job = null;
        $('#busy').hidden = true;
        summary();
        body.dataset.done = Number(body.dataset.done || 0) + 1;
        body.dataset.state = 'idle';
      }
    });
    queue = task;
    return task;
  }

  function show_busy() {
    $('#busy-text').textContent = job.label;
    const bar = $('#progress');
    bar.max = Math.max(job.total, 1);
    bar.value = job.done;
    $('#busy').hidden = false;
  }

  // Called often inside a job: yields when the slice is used up, and ends
  // the job when it was cancelled (or `alive` says its library is gone).
  async function breathe(alive = () => true) {
    if (performance.now() - job.slice > slice_ms) {
      if (!$('#busy').hidden) show_busy();
      await give_way();
      job.slice = performance.now();
    }
    if (job.cancelled || !alive()) throw new Cancelled();
  }

  $('#cancel').addEventListener('click', () => { if (job) job.cancelled = true; });

  const say = text => { $('#status').textContent = text; };

  // ---- The core -------------------------------------------------------------

  if (typeof WebAssembly !== 'object' || typeof CardviewCore !== 'function') {
    $('#nowasm').hidden = false;
    body.dataset.state = 'no-wasm';
    return;
  }
  let core;
  try {
    core = CardviewCore();
    if (core instanceof Promise) throw new Error('asynchronous module');
  } catch {
    $('#nowasm').hidden = false;
    body.dataset.state = 'no-wasm';
    return;
  }
  const row = (address, fields) => core.HEAP32.slice(address >> 2, (address >> 2) + fields);
  const text = address => {
    const heap = core.HEAPU8;
    let end = address;
    while (heap[end]) end++;
    return new TextDecoder().decode(heap.subarray(address, end));
  };
  const resolutions = [0, 1, 2].map(i => {
    const r = row(core._cardview_resolution(i), 8);
    return { letter: String.fromCharCode(r[0]), word: text(r[1]), index: i, flag: r[2], width: r[3], height: r[4],
      bpr: r[5], size: r[6], img_size: r[7] };
  });
  const resolution = letter => resolutions.find(r => r.letter === letter);
  // The sentence beside a graphic of each status: '' for a whole one.
  const status_texts = [0, 1, 2, 3, 4, 5].map(s => text(core._cardview_status_text(s)));

  // Copies `bytes` into the core's memory; the address, or 0.
  function to_core(bytes) {
    const at = core._cardview_alloc(bytes.length);
    if (at) core.HEAPU8.set(bytes, at);
    return at;
  }

  // ---- Files: reading, sorting, pairing ----------------------------------

  // The core counts sizes in 32 bits.
  const largest_file = 2 ** 31 - 1;
  const kinds = { png: 'data', pog: 'data', pnm: 'names', dat: 'old data', nam: 'old names' };
  const split_name = name => {
    const at = name.lastIndexOf('.');
    return at > 0 ? { base: name.slice(0, at), ext: name.slice(at + 1) } : { base: name, ext: '' };
  };
  const size_words = bytes => bytes >= 1e9 ? `${(bytes / 1e9).toFixed(1)} GB` : bytes >= 1e6 ? `${(bytes / 1e6).toFixed(1)} MB`
    : `${bytes} bytes`;

  // A file as the page keeps it: its path within the folder chosen or
  // dropped ("Clipart/Old/PARTY.png"; the name alone for a file chosen by
  // itself), the folder part of that ("Clipart/Old/"), its kind and base
  // name, and a key that is the same when the same file comes again.
  function file_item(file, path = file.webkitRelativePath || file.name) {
    const dir = path.slice(0, path.lastIndexOf('/') + 1);
    const { base, ext } = split_name(file.name);
    return { file, path, dir, base, kind: kinds[ext.toLowerCase()], key: `${path}\n${file.size}\n${file.lastModified}` };
  }

  // Files not yet part of a library, and messages about files left out.
  const waiting = [];   // file items
  const left_out = [];  // text
  const again = [];     // paths of files chosen again while their library is open
  let libraries = [];
  let next_id = 0;

  // Finds, among `files` of `kind`, the one whose base name is `base`:
  // the same letter case first, then any; in the folder `dir` only, or,
  // with `dir` null, in any folder.
  function partner(files, kind, base, dir) {
    const candidates = files.filter(w => w.kind === kind && (dir === null || w.dir === dir));
    return candidates.find(w => w.base === base) || candidates.find(w => w.base.toLowerCase() === base.toLowerCase());
  }

  // Pairs each of `wanting` (file items or libraries: { kind, base, dir })
  // with a names file of `waiting`: one in its own folder first, for every
  // one of them, and only then one in another folder.
  function pair_names(wanting) {
    const pairs = new Map();
    const taken = new Set();
    for (const dir_only of [true, false]) {
      for (const w of wanting) {
        if (pairs.has(w)) continue;
        const names_kind = w.kind === 'data' ? 'names' : 'old names';
        const found = partner(waiting.filter(n => !taken.has(n)), names_kind, w.base, dir_only ? w.dir : null);
        if (found) { pairs.set(w, found); taken.add(found); }
      }
    }
    return pairs;
  }

  const is_open = item => libraries.some(lib => lib.data.key === item.key || (lib.names && lib.names.key === item.key));

  async function take(items) {
    for (const item of items) {
      if (!item.kind) {
        left_out.push(`${item.path} is not part of a graphics library (those end in .png, .pog and .pnm, or .dat and .nam), so it was left out.`);
      } else if (item.file.size > largest_file) {
        left_out.push(`${item.path} is ${size_words(item.file.size)}, larger than any graphics library, so it was left out.`);
      } else if (is_open(item)) {
        again.push(item.path);
      } else if (!waiting.some(w => w.key === item.key)) {
        waiting.push(item);
      }
    }
    // A names file for a library shown without one.
    const unnamed = libraries.filter(lib => !lib.names && !lib.refused);
    for (const [want, found] of pair_names(unnamed.map(lib => ({ lib, kind: lib.old ? 'old data' : 'data', base: lib.base, dir: lib.dir })))) {
      waiting.splice(waiting.indexOf(found), 1);
      await add_names(want.lib, found);
    }
    // Every data file, with its names file where one is there.
    const data = waiting.filter(w => w.kind === 'data' || w.kind === 'old data');
    const names = pair_names(data);
    for (const w of data) {
      const found = names.get(w);
      waiting.splice(waiting.indexOf(w), 1);
      if (found) waiting.splice(waiting.indexOf(found), 1);
      await open_library(w, found || null, w.kind === 'old data');
    }
    show_waiting();
  }

  $('#forget').addEventListener('click', () => {
    waiting.length = 0;
    left_out.length = 0;
    again.length = 0;
    show_waiting();
    summary();
  });

  function show_waiting() {
    $('#forget').hidden = waiting.length + left_out.length + again.length === 0;
    const list = $('#waiting');
    list.replaceChildren();
    for (const line of left_out) list.append(Object.assign(document.createElement('li'), { textContent: line }));
    if (again.length) {
      list.append(Object.assign(document.createElement('li'), { textContent: again.length === 1
        ? `${again[0]} is open already, so it was not opened again.`
        : `These files are open already, so they were not opened again: ${again.join(', ')}.` }));
    }
    for (const w of waiting) {
      const data = w.kind === 'names' ? `${w.base}.png (or ${w.base}.pog)` : `${w.base}.dat`;
      list.append(Object.assign(document.createElement('li'),
        { textContent: `${w.path} is a names file. Add its data file, ${data}, to see its graphics.` }));
    }
  }

  const read_bytes = async (file, end) => new Uint8Array(await file.slice(0, end).arrayBuffer());

  // Reads the data file only as far as the library needs: its start
  // first, for the header and the index; then up to the farthest byte a
  // walk may read.
  async function read_data(file) {
    let bytes = await read_bytes(file, Math.min(file.size, 65536));
    for (let round = 0; round < 3; round++) {
      const lib = core._cardview_open(to_core(bytes), bytes.length, 0, 0, 0);
      const facts = row(core._cardview_facts(lib), 10);
      const limit = facts[1] ? core._cardview_read_limit(lib) : 0;
      core._cardview_close(lib);
      const want = Math.min(file.size, limit);
      if (!facts[1] || want <= bytes.length) return { bytes: bytes.subarray(0, Math.max(want, bytes.length)), valid: facts[1] };
      bytes = await read_bytes(file, want);
    }
    return { bytes, valid: true };
  }

  // What a file that is no library is, by its first bytes: a picture, or
  // something else.
  function picture_kind(bytes) {
    const starts = (...signature) => signature.every((b, i) => bytes[i] === b);
    return starts(0x89, 0x50, 0x4e, 0x47) ? 'PNG' : starts(0xff, 0xd8, 0xff) ? 'JPEG' : starts(0x47, 0x49, 0x46, 0x38) ? 'GIF'
      : starts(0x42, 0x4d) ? 'BMP' : '';
  }

  // A title no other library has: the path, and a number after it when a
  // library of that path is open already (a file of the same name chosen
  // from another folder, which the browser does not name).
  function unique_title(path) {
    let title = path;
    for (let n = 2; libraries.some(lib => lib.title === title); n++) title = `${path} (${n})`;
    return title;
  }

  // Opens a library in the core: one of the new kind as it is, an old one
  // (its records are the low resolution's, back to back, with no header)
  // behind the header the core makes for it.
  async function open_library(data, names, old) {
    const data_file = data.file;
    const lib = { id: next_id++, base: data.base, dir: data.dir, data, names, old,
      sheets: new Map(), selected: new Set(), removed: false };
    try {
      const names_bytes = names ? await read_bytes(names.file, names.file.size) : null;
      if (old) {
        lib.old_made = await old_library(data_file);
        lib.core = open_in_core(lib.old_made, names_bytes);
        const f = row(core._cardview_facts(lib.core), 10);
        lib.facts = { whole: !!f[0], valid: !!f[1], count: f[3], holds: [!!f[4], !!f[5], !!f[6]] };
        if (!lib.facts.valid) {
          core._cardview_close(lib.core);
          left_out.push(`${data.path} holds more than 200 graphics (${data_file.size} bytes), more than a library can hold, so it was left out.`);
          return;
        }
      } else {
        const { bytes, valid } = await read_data(data_file);
        if (!valid && bytes.length >= 10) {
          const picture = picture_kind(bytes);
          left_out.push(picture ? `${data.path} is a picture (a ${picture} image), not a New Print Shop graphics library, so it was left out.`
            : `${data.path} is not a New Print Shop graphics library: it does not begin as a library does, so it was left out.`);
          return;
        }
        lib.core = open_in_core(bytes, names_bytes);
        const f = row(core._cardview_facts(lib.core), 10);
        lib.facts = { whole: !!f[0], valid: !!f[1], count: f[3], holds: [!!f[4], !!f[5], !!f[6]] };
        if (!lib.facts.whole) {
          core._cardview_close(lib.core);
          left_out.push(`${data.path} is cut short: it ends after ${bytes.length} bytes, inside the library's header. It was left out; copy the library again from where it came from.`);
          return;
        }
      }
    } catch (error) {
      left_out.push(`${data.path} could not be read (${error.message}). It was left out.`);
      return;
    }
    lib.title = unique_title(data.path);
    libraries.push(lib);
    build_section(lib);
    await show(lib, lib.letter);
  }

  function open_in_core(bytes, names) {
    const data_at = to_core(bytes);
    const names_at = names ? to_core(names) : 0;
    return core._cardview_open(data_at, bytes.length, names_at, names ? names.length : 0, names ? 1 : 0);
  }

  // A names file that came after its data file: the library is opened
  // again with it, and its sheets are drawn anew.
  async function add_names(lib, names) {
    lib.names = names;
    const names_bytes = await read_bytes(names.file, names.file.size);
    const bytes = lib.old ? lib.old_made : (await read_data(lib.data.file)).bytes;
    core._cardview_close(lib.core);
    lib.core = open_in_core(bytes, names_bytes);
    for (const sheet of lib.sheets.values()) sheet.list.remove();
    lib.sheets.clear();
    lib.selected.clear();
    describe(lib);
    await show(lib, lib.letter);
  }

  // ---- Graphics of one resolution -------------------------------------------

  // An old library's data file (its low-resolution records back to back)
  // as the core sees it: the header the core makes for its size, then its
  // bytes, as far as a library's 200 records reach.
  async function old_library(file) {
    const header = core._cardview_alloc(10);
    core._cardview_old_header(file.size, header);
    const bytes = await read_bytes(file, Math.min(file.size, 200 * resolution('L').size));
    const made = new Uint8Array(10 + bytes.length);
    made.set(core.HEAPU8.subarray(header, header + 10), 0);
    core._cardview_free(header);
    made.set(bytes, 10);
    return made;
  }

  // The core's conversion at `res`, copied out of its memory.
  function convert(handle, res) {
    const count = core._cardview_convert(handle, res.letter.charCodeAt(0));
    // The names cardtools export --zip-safe gives, the same at every
    // resolution.
    core._cardview_export_names(handle);
    const names = [];
    for (let i = 0; i < count; i++) names.push(text(core._cardview_export_name(i)));
    const sheet = { res, count, bits: new Uint8Array(count * res.size),
      imgs: new Uint8Array(count * res.img_size), names: [], status: [], files: new Map() };
    for (let i = 0; i < count; i++) {
      const g = row(core._cardview_graphic(handle, i), 13);
      sheet.status.push(g[1]);
      sheet.names.push(names[i]);
      sheet.bits.set(core.HEAPU8.subarray(g[9], g[9] + res.size), i * res.size);
      sheet.imgs.set(core.HEAPU8.subarray(g[11], g[11] + res.img_size), i * res.img_size);
    }
    return sheet;
  }

  const status_of = (sheet, i) => status_texts[sheet.status[i]];

  // Makes the sheet at `letter`, or shows the one made before.
  async function show(lib, letter) {
    const alive = () => !lib.removed;
    for (const s of lib.sheets.values()) s.list.hidden = s.res.letter !== letter;
    lib.letter = letter;
    let sheet = lib.sheets.get(letter);
    if (!sheet) {
      job.total = lib.facts.count;
      sheet = convert(lib.core, resolution(letter));
      await breathe(alive);
      sheet.list = make_list(lib, sheet);
      lib.sheets.set(letter, sheet);
      const items = [];
      for (let i = 0; i < sheet.count; i++) {
        items.push(make_item(lib, sheet, i));
        if (i % 25 === 24) {
          sheet.list.append(...items.splice(0));
          job.done = i + 1;
          await breathe(alive);
        }
      }
      sheet.list.append(...items);
      $('.sheets', lib.section).append(sheet.list);
    }
    sheet.list.hidden = false;
    describe(lib);
  }

  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const format_word = format => format.toUpperCase();

  // What the library's section says about it.
  function describe(lib) {
    const sheet = lib.sheets.get(lib.letter);
    const note = $('.note', lib.section);
    const from = lib.names ? `${lib.data.file.name} and ${lib.names.file.name}` : lib.data.file.name;
    const count = lib.facts.count;
    note.textContent = count === 0 ? `This library (${from}) is empty: it holds no graphics.`
      : `${plural(count, 'graphic', 'graphics')}, from ${from}.`;
    const notice = $('.notice', lib.section);
    const lines = [];
    if (!lib.names) {
      const names = lib.old ? `${lib.base}.nam` : `${lib.base}.pnm`;
      lines.push(`${lib.data.file.name} needs its names file, ${names}. Add it to give the graphics their names; until then they are called UNNAMED with their number.`);
    }
    if (sheet) {
      const bad = sheet.status.filter(s => s !== 0).length;
      const at = `at ${sheet.res.word} resolution (${sheet.res.letter})`;
      if (bad === 1) lines.push(`1 of the ${sheet.count} graphics ${at} is damaged; it is marked below.`);
      else if (bad) lines.push(`${bad} of the ${sheet.count} graphics ${at} are damaged; they are marked below.`);
    }
    notice.textContent = lines.join(' ');
    notice.hidden = lines.length === 0;
    const format = $('.format', lib.section).value;
    $('.export-all', lib.section).disabled = count === 0;
    const selected = $('.export-selected', lib.section);
    const n = lib.selected.size;
    selected.disabled = n === 0;
    selected.textContent = n === 0 ? 'Save selected' : n === 1 ? `Save selected: 1 ${format_word(format)}` : `Save selected: ${n} in a zip`;
    const img = format === 'img';
    $('.transparent', lib.section).disabled = img;
    $('.shape', lib.section).disabled = img;
    $('.fitted', lib.section).hidden = !(sheet && sheet.size && sheet.size.fit);
  }

  // ---- Drawing ----------------------------------------------------------------

  // A thumbnail holds the bitmap with each row drawn once or twice in
  // turn (one and a half rows per row), so that at one device pixel per
  // column it has the true shape: two pixels across to three down, as a
  // pixel of 61 × 88 µm. Larger, it is scaled by a whole number.
  const shape_rows = res => res.height * 3 / 2;
  const images = new Map();  // one ImageData per raster size, used again for every graphic
  const white = 0xffffffff | 0;

  // Paints `bits` into `canvas`, each pixel `across` wide and each row
  // `down` high; `down` 1.5 is one row and two in turn.
  function paint(canvas, res, bits, across = 1, down = 1.5) {
    const width = res.width * across, height = res.height * down;
    const key = `${width} ${height}`;
    let image = images.get(key);
    if (!image) images.set(key, image = new ImageData(width, height));
    const pixels = new Int32Array(image.data.buffer);
    const row = new Int32Array(width);
    let out = 0;
    for (let y = 0; y < res.height; y++) {
      for (let x = 0, p = 0; x < res.bpr; x++) {
        const byte = bits[y * res.bpr + x];
        // Set bits black, clear bits white, with no branch: white less
        // the colour for each set bit.
        if (across === 1) {
          for (let bit = 7; bit >= 0; bit--) row[p++] = white - ((byte >> bit) & 1) * 0x00ffffff;
        } else {
          for (let bit = 7; bit >= 0; bit--) {
            const colour = white - ((byte >> bit) & 1) * 0x00ffffff;
            for (let a = 0; a < across; a++) row[p++] = colour;
          }
        }
      }
      const times = down === 1.5 ? 1 + (y % 2) : down;
      for (let t = 0; t < times; t++) { pixels.set(row, out); out += width; }
    }
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d', { willReadFrequently: true }).putImageData(image, 0, 0);
  }

  // The widths a thumbnail aims at, in CSS pixels, for each size of the
  // size control: so they grow as the page is zoomed.
  const thumb_targets = { small: 120, medium: 270, large: 540 };

  // On a touch screen (a phone, a tablet) small and medium thumbnails
  // stand at least two a row; elsewhere (where zooming in is how to see
  // them larger) and when large, at least one.
  const touch_screen = matchMedia('(pointer: coarse)');

  // The thumbnail's size: `k` whole device pixels per column, the number
  // nearest to the size aimed at, and no more than lets the thumbnails a
  // row stand side by side. Where not even one device pixel per column
  // lets them (or the small size aims lower), it is scaled down to the
  // cell (`fit`).
  function thumb_size(res, room) {
    const ratio = window.devicePixelRatio || 1;
    const size = $('#size').value;
    const a_row = touch_screen.matches && size !== 'large' ? 2 : 1;
    // The room of a thumbnail: less the gaps, and each item's padding and
    // border and the frame's.
    const cell = (room - 8 * (a_row - 1)) / a_row - 14;
    const target = thumb_targets[size] || thumb_targets.medium;
    let k = Math.round(target * ratio / res.width);
    while (k > 0 && res.width * k / ratio > cell) k--;
    if (k > 0) return { k, ratio, width: res.width * k / ratio, height: shape_rows(res) * k / ratio, fit: false };
    const width = Math.max(40, Math.min(target, cell));
    return { k: 0, ratio, width, height: width * shape_rows(res) / res.width, fit: true };
  }

  // Sizes the thumbnails of a sheet, all at once through the list's
  // properties: the frame's size in CSS pixels, and the canvas as many
  // CSS pixels as it has device pixels, shrunk by the ratio.
  function size_sheet(lib, sheet) {
    const res = sheet.res;
    const size = thumb_size(res, $('.sheets', lib.section).clientWidth || window.innerWidth - 60);
    sheet.size = size;
    const list = sheet.list;
    list.classList.toggle('fit', size.fit);
    const set = (name, value) => list.style.setProperty(name, value);
    set('--frame-width', `${size.width}px`);
    set('--frame-height', `${size.height}px`);
    set('--canvas-width', `${res.width * size.k}px`);
    set('--canvas-height', `${shape_rows(res) * size.k}px`);
    set('--shrink', String(1 / size.ratio));
    set('--cell', `${Math.ceil(size.width) + 14}px`);
    set('--cell-height', `${Math.ceil(size.height) + 70}px`);
  }

  // Everything sized again: when the window, the zoom (which changes the
  // device pixel ratio) or the size control changes.
  function resize_all() {
    for (const lib of libraries) {
      for (const sheet of lib.sheets.values()) size_sheet(lib, sheet);
      describe(lib);
    }
    if (large.open) size_large();
    // The ratio the page is sized for, for its tests to wait on.
    $('#switcher').dataset.ratio = window.devicePixelRatio;
  }
  let resize_frame = 0;
  const resize_soon = () => {
    if (!resize_frame) resize_frame = requestAnimationFrame(() => { resize_frame = 0; resize_all(); });
  };
  window.addEventListener('resize', resize_soon);
  (function watch_ratio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => { watch_ratio(); resize_soon(); }, { once: true });
  })();
  $('#size').addEventListener('change', resize_all);

  // When the files of the last choice or drop came, until their first
  // thumbnail is drawn: the page tells its tests how long that took.
  let files_came = 0;

  const observer = new IntersectionObserver(entries => {
    if (files_came && entries.some(e => e.isIntersecting)) {
      const since = files_came;
      files_came = 0;
      requestAnimationFrame(() => { body.dataset.firstPaintMs = Math.round(performance.now() - since); });
    }
    for (const entry of entries) {
      const canvas = entry.target.querySelector('canvas');
      const { sheet, index } = entry.target.graphic;
      if (entry.isIntersecting && !canvas.width) paint(canvas, sheet.res, sheet.bits.subarray(index * sheet.res.size, (index + 1) * sheet.res.size));
      else if (!entry.isIntersecting && canvas.width) canvas.width = 0;  // its pixels are not kept
    }
  }, { rootMargin: '300px 0px' });

  function make_list(lib, sheet) {
    const list = document.createElement('ol');
    list.className = 'sheet';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-multiselectable', 'true');
    list.setAttribute('aria-label', `${lib.title}: ${sheet.count} graphics at ${sheet.res.word} resolution`);
    list.dataset.letter = sheet.res.letter;
    sheet.list = list;
    size_sheet(lib, sheet);
    list.addEventListener('keydown', event => grid_key(lib, sheet, event));
    list.addEventListener('click', event => {
      const item = event.target.closest('li');
      if (!item) return;
      focus_item(sheet, item);
      if (event.target.closest('.tick') || event.ctrlKey || event.metaKey || event.shiftKey) toggle(lib, sheet, item);
      else open_large(lib, sheet, item.graphic.index);
    });
    return list;
  }

  // One item of a sheet, copied for every graphic: its frame and canvas,
  // and its caption with the box that selects it, its number and name.
  const item_model = (() => {
    const item = document.createElement('li');
    item.setAttribute('role', 'option');
    item.setAttribute('aria-selected', 'false');
    item.tabIndex = -1;
    const frame = Object.assign(document.createElement('div'), { className: 'frame' });
    const canvas = document.createElement('canvas');
    canvas.setAttribute('aria-hidden', 'true');
    canvas.width = 0;
    frame.append(canvas);
    const caption = Object.assign(document.createElement('span'), { className: 'caption' });
    const tick = Object.assign(document.createElement('span'), { className: 'tick' });
    tick.setAttribute('aria-hidden', 'true');
    caption.append(tick, Object.assign(document.createElement('span'), { className: 'number' }),
      Object.assign(document.createElement('span'), { className: 'name' }));
    item.append(frame, caption);
    return item;
  })();

  function make_item(lib, sheet, i) {
    const item = item_model.cloneNode(true);
    if (i === 0) item.tabIndex = 0;
    item.graphic = { lib, sheet, index: i };
    item.dataset.index = i;
    const caption = item.lastChild;
    caption.children[1].textContent = `${i + 1}`;
    caption.children[2].textContent = shown_name(sheet, i);
    const bad = status_of(sheet, i);
    if (bad) caption.append(Object.assign(document.createElement('span'), { className: 'bad', textContent: bad }));
    observer.observe(item);
    return item;
  }

  const shown_name = (sheet, i) => sheet.names[i];

  // ---- The grid: one tab stop, arrow keys inside ----------------------------

  function focus_item(sheet, item) {
    for (const other of sheet.list.querySelectorAll('li[tabindex="0"]')) other.tabIndex = -1;
    item.tabIndex = 0;
    item.focus();
  }

  function columns(list) {
    return getComputedStyle(list).gridTemplateColumns.split(' ').filter(Boolean).length || 1;
  }

  function toggle(lib, sheet, item) {
    const key = item.graphic.index;
    if (lib.selected.has(key)) lib.selected.delete(key); else lib.selected.add(key);
    item.setAttribute('aria-selected', String(lib.selected.has(key)));
    describe(lib);
  }

  function grid_key(lib, sheet, event) {
    const item = event.target.closest('li');
    if (!item) return;
    const i = item.graphic.index, last = sheet.count - 1;
    const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns(sheet.list), ArrowUp: -columns(sheet.list) }[event.key];
    let to = null;
    if (step !== undefined) to = Math.min(last, Math.max(0, i + step));
    else if (event.key === 'Home') to = 0;
    else if (event.key === 'End') to = last;
    else if (event.key === 'Enter') open_large(lib, sheet, i);
    else if (event.key === ' ') toggle(lib, sheet, item);
    else return;
    event.preventDefault();
    if (to !== null) focus_item(sheet, sheet.list.children[to]);
  }

  // ---- The large view -------------------------------------------------------

  const large = $('#large');
  let shown = null;  // { lib, sheet, index }

  function open_large(lib, sheet, index) {
    shown = { lib, sheet, index };
    $('#large-saved').textContent = '';
    if (!large.open) large.showModal();
    draw_large();
  }

  // The graphic in its true shape, two device pixels across and three
  // down for each of its pixels, or a whole multiple of that: as large as
  // the window lets it be.
  function draw_large() {
    const { lib, sheet, index } = shown;
    const res = sheet.res;
    $('#large-title').textContent = `${index + 1} of ${sheet.count}: ${shown_name(sheet, index)}`;
    $('#large-note').textContent = [`${lib.title}, ${res.word} resolution.`, status_of(sheet, index) || ''].join(' ');
    paint($('#large-canvas'), res, sheet.bits.subarray(index * res.size, (index + 1) * res.size), 2, 3);
    size_large();
    $('#large-save').textContent = `Save ${sheet.names[index]}.${choices(lib).format}`;
    $('#large-previous').disabled = index === 0;
    $('#large-next').disabled = index === sheet.count - 1;
  }

  function size_large() {
    const res = shown.sheet.res;
    const ratio = window.devicePixelRatio || 1;
    const stage = $('#large-stage'), frame = $('.frame', stage), canvas = $('#large-canvas');
    // The room, less the frame's border.
    const room_width = stage.clientWidth - 2, room_height = stage.clientHeight - 2;
    const across = 2 * res.width, down = 3 * res.height;
    const scale = Math.floor(Math.min(room_width * ratio / across, room_height * ratio / down));
    frame.classList.toggle('fit', scale < 1);
    if (scale >= 1) {
      canvas.style.width = `${across * scale}px`;
      canvas.style.height = `${down * scale}px`;
      frame.style.setProperty('--shrink', String(1 / ratio));
      frame.style.width = `${across * scale / ratio}px`;
      frame.style.height = `${down * scale / ratio}px`;
    } else {
      const width = Math.max(1, Math.min(room_width, room_height * across / down));
      canvas.style.width = canvas.style.height = '';
      frame.style.width = `${width}px`;
      frame.style.height = `${width * down / across}px`;
    }
  }

  function step_large(by) {
    const to = shown.index + by;
    if (to < 0 || to >= shown.sheet.count) return;
    shown.index = to;
    $('#large-saved').textContent = '';
    draw_large();
    focus_item(shown.sheet, shown.sheet.list.children[to]);
    large.focus();
  }

  large.addEventListener('keydown', event => {
    const by = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (by && !(event.target instanceof HTMLSelectElement)) { event.preventDefault(); step_large(by); }
  });
  // Back to the graphic last shown, after the browser has given the focus
  // back to where it was when the view opened.
  large.addEventListener('close', () => setTimeout(() => {
    if (shown && !shown.lib.removed) focus_item(shown.sheet, shown.sheet.list.children[shown.index]);
  }));
  $('#large-previous').addEventListener('click', () => step_large(-1));
  $('#large-next').addEventListener('click', () => step_large(1));
  $('#large-close').addEventListener('click', () => large.close());
  $('#large-save').addEventListener('click', () => {
    const { lib, sheet, index } = shown;
    run_job('Saving…', async () => {
      const file = await make_file(lib, sheet, index, choices(lib));
      save(file.name, file.bytes);
      saved(file.name);
    });
  });

  // ---- Files to save ------------------------------------------------------------

  const choices = lib => ({ format: $('.format', lib.section).value, true_shape: $('.shape', lib.section).value === 'true',
    transparent: $('.transparent', lib.section).checked });

  // The file of graphic `i` in the chosen format, from the core's
  // writers, kept per resolution and choice.
  async function make_file(lib, sheet, i, { format, true_shape, transparent }) {
    const name = `${sheet.names[i]}.${format}`;
    if (format === 'img') return { name, bytes: sheet.imgs.subarray(i * sheet.res.img_size, (i + 1) * sheet.res.img_size) };
    const key = `${format} ${true_shape} ${transparent} ${i}`;
    let bytes = sheet.files.get(key);
    if (!bytes) {
      const bits = sheet.bits.subarray(i * sheet.res.size, (i + 1) * sheet.res.size);
      bytes = format === 'svg' ? core_svg(bits, sheet.res, true_shape, transparent)
        : core_png(bits, sheet.res, true_shape, transparent);
      sheet.files.set(key, bytes);
    }
    return { name, bytes };
  }

  function save(name, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // Says that a file was saved: in the line at the foot of the window,
  // and in the large view's own when it is open.
  let saved_timer = 0;
  function saved(name, what = '') {
    const line = `Saved ${name}${what}. Your browser keeps it with its downloads.`;
    $('#saved').textContent = line;
    if (large.open) $('#large-saved').textContent = line;
    clearTimeout(saved_timer);
    saved_timer = setTimeout(() => { $('#saved').textContent = ''; }, 10000);
  }

  // A part of a path in a zip, as every file system takes it: every
  // character that some file system refuses made "_", no dot or space at
  // its end, and never a device name.
  function safe_part(part) {
    let name = part.replace(/[\u0000-\u001f<>:"/\\|?*\u007f]/g, '_').replace(/[. ]+$/, '') || 'library';
    if (/^(con|prn|aux|nul|com[1-9]|lpt[1-9]|conin\$|conout\$)(\.|$)/i.test(name)) name = `${name}_`;
    return name;
  }

  // Folders in a zip, one for each library: its folder within the folders
  // that all of `libs` share, then its base name ("Old/PARTY"), as
  // cardtools export gives them for a folder; no two the same in any
  // letter case (the later ones numbered, "PARTY-2").
  function folder_names(libs) {
    const dirs = libs.map(lib => lib.dir.split('/').filter(Boolean));
    let shared = 0;
    while (dirs.every(d => d.length > shared && d[shared] === dirs[0][shared])) shared++;
    const given = new Set();
    return libs.map((lib, n) => {
      const parts = dirs[n].slice(shared).map(safe_part);
      const base = safe_part(lib.base);
      let candidate = [...parts, base].join('/');
      for (let k = 2; given.has(candidate.toLowerCase()); k++) candidate = [...parts, `${base}-${k}`].join('/');
      given.add(candidate.toLowerCase());
      return candidate;
    });
  }

  const zip_kind = ({ format, true_shape, transparent }) =>
    format === 'img' ? 'IMG' : `${format.toUpperCase()}${true_shape ? '' : '-square'}${transparent ? '-transparent' : ''}`;

  // Saves the zip of `entries`; false when none was left to save.
  async function save_zip(entries, zip_name) {
    const zip = new ZipWriter();
    job.total = entries.length;
    const formats = new Set();
    for (const [n, { lib, sheet, index, folder }] of entries.entries()) {
      if (lib.removed) continue;
      const file = await make_file(lib, sheet, index, choices(lib));
      zip.add(`${folder}/${file.name}`, file.bytes, choices(lib).format !== 'png');
      formats.add(format_word(choices(lib).format));
      job.done = n + 1;
      await breathe();
    }
    save(zip_name, zip.finish());
    saved(zip_name, `, ${plural(zip.directory.length, `${[...formats].join(' and ')} file`, `${[...formats].join(' and ')} files`)} in a zip`);
  }

  // Saves a library's graphics: all of them in a zip, or those selected,
  // in a zip, or alone where there is one.
  function export_library(lib, only_selected) {
    run_job(`Saving ${lib.title}…`, async () => {
      const sheet = lib.sheets.get(lib.letter);
      const indexes = only_selected ? [...lib.selected].sort((a, b) => a - b) : [...Array(sheet.count).keys()];
      if (only_selected && indexes.length === 1) {
        const file = await make_file(lib, sheet, indexes[0], choices(lib));
        save(file.name, file.bytes);
        saved(file.name);
        return;
      }
      const [folder] = folder_names([lib]);
      await save_zip(indexes.map(index => ({ lib, sheet, index, folder })), `${folder}-${lib.letter}-${zip_kind(choices(lib))}.zip`);
    });
  }

  $('#export-every').addEventListener('click', () => run_job('Saving every library…', async () => {
    const libs = libraries.filter(lib => lib.facts.count > 0);
    const folders = folder_names(libs);
    const entries = [];
    libs.forEach((lib, n) => {
      const sheet = lib.sheets.get(lib.letter);
      for (let index = 0; index < sheet.count; index++) entries.push({ lib, sheet, index, folder: folders[n] });
    });
    await save_zip(entries, 'cardview-libraries.zip');
  }));

  // ---- The printed catalogue ------------------------------------------------------

  // Each library at the resolution shown, from a new page, laid out as
  // cardtools sheet lays out a catalogue: 5 columns, each graphic in its
  // true shape 33 mm wide, drawn from the SVG writer's outlines (crisp at
  // any printer's resolution), with its number and name 4.5 mm high; on
  // every page the library's path and the page's number. 25 graphics a
  // page (cardtools' count on Letter; on A4 it puts 30), so that a page
  // fits both within margins of 12.7 mm.
  const print_columns = 5, print_rows = 5;
  const catalogue = $('#catalogue');
  let catalogue_of = '';
  const catalogue_key = () => libraries.map(lib => `${lib.id} ${lib.letter} ${lib.names ? lib.names.key : ''}`).join('\n');

  const element = (tag, className, textContent = '') => Object.assign(document.createElement(tag), { className, textContent });

  // Makes the catalogue's pages, a graphic at each step.
  function* catalogue_pages() {
    catalogue.replaceChildren();
    catalogue_of = '';
    const parser = new DOMParser();
    const decoder = new TextDecoder();
    const svg_choice = { format: 'svg', true_shape: true, transparent: false };
    for (const lib of libraries) {
      const sheet = lib.sheets.get(lib.letter);
      if (!sheet || sheet.count === 0) continue;
      const per_page = print_columns * print_rows;
      const pages = Math.ceil(sheet.count / per_page);
      for (let p = 0; p < pages; p++) {
        const page = element('section', 'print-page');
        page.style.setProperty('--shape', String(shape_rows(sheet.res) / sheet.res.width));
        const head = element('div', 'print-head');
        head.append(element('span', 'title', lib.title),
          element('span', 'page-number', `${sheet.res.word} resolution · Page ${p + 1} of ${pages}`));
        const grid = element('div', 'print-grid');
        for (let i = p * per_page; i < Math.min(sheet.count, (p + 1) * per_page); i++) {
          const cell = element('div', 'print-cell');
          // The writers' SVG file is made in this page's memory and
          // given to its own parser: no file or address is loaded.
          const file = sheet.files.get(`svg true false ${i}`) ||
            core_svg(sheet.bits.subarray(i * sheet.res.size, (i + 1) * sheet.res.size), sheet.res, true, false);
          sheet.files.set(`svg true false ${i}`, file);
          cell.append(parser.parseFromString(decoder.decode(file), 'image/svg+xml').documentElement);
          const name = element('div', 'print-name', `${i + 1} ${sheet.names[i]}`);
          if (sheet.status[i] !== 0) name.append(' ', element('span', 'bad', '(damaged)'));
          cell.append(name);
          grid.append(cell);
          yield;
        }
        page.append(head, grid);
        catalogue.append(page);
      }
    }
    catalogue_of = catalogue_key();
    body.classList.toggle('catalogue-ready', catalogue.children.length > 0);
  }

  $('#print').addEventListener('click', () => run_job('Making the catalogue…', async () => {
    if (catalogue_of !== catalogue_key()) {
      job.total = libraries.reduce((n, lib) => n + lib.facts.count, 0);
      for (const _ of catalogue_pages()) {
        job.done++;
        await breathe();
      }
    }
    window.print();
  }));
  // Printed otherwise (the browser's own menu, Ctrl+P): made at once.
  window.addEventListener('beforeprint', () => {
    if (catalogue_of !== catalogue_key()) for (const _ of catalogue_pages());
  });

  // ---- A library's section ----------------------------------------------------

  function build_section(lib) {
    const section = $('#library').content.firstElementChild.cloneNode(true);
    lib.section = section;
    section.dataset.library = lib.base;
    section.id = `library-${lib.id}`;
    $('h2', section).textContent = lib.title;
    const select = $('.resolution', section);
    for (const option of [...select.options]) {
      const i = resolutions.findIndex(r => r.letter === option.value);
      if (!lib.facts.holds[i]) option.remove();
    }
    lib.letter = select.options.length ? select.options[select.options.length - 1].value : 'L';
    select.value = lib.letter;
    select.disabled = select.options.length < 2;
    select.addEventListener('change', () => run_job(`Drawing ${lib.title}…`, () => show(lib, select.value)));
    $('.format', section).addEventListener('change', () => describe(lib));
    $('.export-all', section).addEventListener('click', () => export_library(lib, false));
    $('.export-selected', section).addEventListener('click', () => export_library(lib, true));
    const remove = $('.remove', section);
    remove.setAttribute('aria-label', `Remove ${lib.title}`);
    remove.addEventListener('click', () => remove_library(lib));
    $('#libraries').append(section);
    in_view.observe(section);
    update_switcher();
  }

  function remove_library(lib) {
    lib.removed = true;
    if (large.open && shown && shown.lib === lib) large.close();
    for (const sheet of lib.sheets.values()) for (const item of sheet.list.children) observer.unobserve(item);
    in_view.unobserve(lib.section);
    lib.section.remove();
    if (lib.core) core._cardview_close(lib.core);
    lib.core = 0;
    lib.sheets.clear();
    libraries = libraries.filter(l => l !== lib);
    update_switcher();
    summary();
    $('#choose').focus();
  }

  function update_switcher() {
    const list = $('#library-list');
    const current = list.value;
    list.replaceChildren(...libraries.map(lib => Object.assign(document.createElement('option'), { value: lib.id, textContent: lib.title })));
    if (libraries.some(lib => String(lib.id) === current)) list.value = current;
    $('#switcher').hidden = libraries.length === 0;
    const none = !libraries.some(lib => lib.facts.count > 0);
    $('#export-every').disabled = none;
    $('#print').disabled = none;
  }
  // The list names the library in view as the sheets scroll: the one
  // whose section crosses the line a third down the window.
  const in_view = new IntersectionObserver(entries => {
    for (const entry of entries) if (entry.isIntersecting) $('#library-list').value = entry.target.id.replace('library-', '');
  }, { rootMargin: '-33% 0px -66% 0px' });
  $('#library-list').addEventListener('change', event => {
    const lib = libraries.find(l => String(l.id) === event.target.value);
    if (lib) { lib.section.scrollIntoView({ block: 'start' }); lib.section.focus({ preventScroll: true }); }
  });
  // The sections start below the bar, which stays at the top.
  new ResizeObserver(() => body.style.setProperty('--bar-height', `${$('#switcher').offsetHeight}px`)).observe($('#switcher'));

  function summary() {
    const graphics = libraries.reduce((n, lib) => n + lib.facts.count, 0);
    const parts = [];
    if (libraries.length) parts.push(`${plural(libraries.length, 'library', 'libraries')}, ${plural(graphics, 'graphic', 'graphics')}.`);
    if (left_out.length) parts.push(`${plural(left_out.length, 'file', 'files')} left out.`);
    if (again.length) parts.push(`${plural(again.length, 'file was', 'files were')} open already.`);
    if (waiting.length) parts.push(`${waiting.length === 1 ? '1 file waits' : `${waiting.length} files wait`} for ${waiting.length === 1 ? 'its' : 'their'} data file.`);
    say(parts.join(' '));
  }

  // ---- Files in ------------------------------------------------------------------

  // Opens the files given; then the summary, with what was left out
  // below it, is in view and has the focus.
  function files_in(items) {
    const started = performance.now();
    files_came = started;
    run_job('Reading the files…', async () => {
      left_out.length = 0;
      again.length = 0;
      try {
        await take(items);
      } finally {
        summary();
        $('#status').focus();
      }
      body.dataset.lastMs = Math.round(performance.now() - started);
    });
  }

  // The files of a dropped folder, and of the folders in it, with their
  // paths from the folder dropped.
  async function entry_files(entry) {
    const path = entry.fullPath.replace(/^\/+/, '');
    if (entry.isFile) return [file_item(await new Promise((resolve, reject) => entry.file(resolve, reject)), path)];
    if (!entry.isDirectory) return [];
    const reader = entry.createReader();
    const out = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) return out;
      for (const child of batch) out.push(...await entry_files(child));
    }
  }

  for (const [button, input] of [['#choose', '#files'], ['#choose-folder', '#folder']]) {
    $(input).addEventListener('change', () => { files_in([...$(input).files].map(f => file_item(f))); $(input).value = ''; });
    $(button).addEventListener('click', () => $(input).click());
    $(button).disabled = false;
  }

  // The drop highlight: on from the first dragenter until the drag has
  // left the window (as many dragleave as dragenter), or is dropped. Going
  // from one element to another fires both, the enter first.
  let drag_depth = 0;
  const drag_end = () => { drag_depth = 0; body.classList.remove('dragging'); };
  document.addEventListener('dragenter', event => {
    if (![...event.dataTransfer.types].includes('Files')) return;
    drag_depth++;
    body.classList.add('dragging');
  });
  document.addEventListener('dragleave', event => {
    if (![...event.dataTransfer.types].includes('Files')) return;
    drag_depth = Math.max(0, drag_depth - 1);
    if (drag_depth === 0) body.classList.remove('dragging');
  });
  document.addEventListener('dragover', event => event.preventDefault());
  document.addEventListener('dragend', drag_end);
  document.addEventListener('drop', async event => {
    event.preventDefault();
    drag_end();
    if (event.target.closest && event.target.closest('#make')) {
      make_drop(event);
      return;
    }
    const dropped = [...event.dataTransfer.files];
    const entries = [...event.dataTransfer.items || []].map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (!entries.some(e => e.isDirectory)) {
      files_in(dropped.map(f => file_item(f, f.name)));
      return;
    }
    const items = [];
    try {
      for (const entry of entries) items.push(...await entry_files(entry));
    } catch {
      left_out.push('This browser did not let the page read the dropped folder. Choose it with “Choose a folder…” instead, or drop the files themselves.');
      show_waiting();
      summary();
      $('#status').focus();
      return;
    }
    files_in(items);
  });

  // ---- Writers: PNG, SVG and zip ----------------------------------------------------

  const crc_table = new Int32Array(256).map((_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ n >>> 1 : n >>> 1;
    return n;
  });
  function crc32(bytes) {
    let c = -1;
    for (let i = 0; i < bytes.length; i++) c = crc_table[(c ^ bytes[i]) & 255] ^ c >>> 8;
    return ~c >>> 0;
  }

  // A zip file: entries deflated one by one (or stored), the central
  // directory at the end; names in UTF-8.
  class ZipWriter {
    constructor() { this.parts = []; this.directory = []; this.at = 0; }
    add(name, bytes, deflate) {
      const name_bytes = new TextEncoder().encode(name);
      const packed = deflate ? fflate.deflateSync(bytes, { level: 6 }) : bytes;
      const crc = crc32(bytes);
      const head = (signature, extra) => {
        const h = new DataView(new ArrayBuffer(extra + name_bytes.length));
        h.setUint32(0, signature, true);
        return h;
      };
      const local = head(0x04034b50, 30);
      const fields = (h, o) => {
        h.setUint16(o, 20, true); h.setUint16(o + 2, 0x0800, true); h.setUint16(o + 4, deflate ? 8 : 0, true);
        h.setUint16(o + 6, 0, true); h.setUint16(o + 8, 0x21, true);
        h.setUint32(o + 10, crc, true); h.setUint32(o + 14, packed.length, true); h.setUint32(o + 18, bytes.length, true);
        h.setUint16(o + 22, name_bytes.length, true);
      };
      fields(local, 4);
      new Uint8Array(local.buffer).set(name_bytes, 30);
      const central = head(0x02014b50, 46);
      central.setUint16(4, 20, true);
      fields(central, 6);
      central.setUint32(42, this.at, true);
      new Uint8Array(central.buffer).set(name_bytes, 46);
      this.parts.push(new Uint8Array(local.buffer), packed);
      this.directory.push(new Uint8Array(central.buffer));
      this.at += local.byteLength + packed.length;
    }
    finish() {
      const size = this.directory.reduce((n, d) => n + d.length, 0);
      const end = new DataView(new ArrayBuffer(22));
      end.setUint32(0, 0x06054b50, true);
      end.setUint16(8, this.directory.length, true); end.setUint16(10, this.directory.length, true);
      end.setUint32(12, size, true); end.setUint32(16, this.at, true);
      return new Blob([...this.parts, ...this.directory, new Uint8Array(end.buffer)]);
    }
  }

  // The bitmap into the core's buffer for its writers; the block of
  // output pixels per graphic pixel as in cardtools: 2 x 3 for the true
  // shape, 1 x 1 for square pixels.
  function to_writer(bits, res, true_shape) {
    core.HEAPU8.set(bits, core._cardview_bitmap_buffer());
    return [res.width, res.height, res.bpr, true_shape ? 2 : 1, true_shape ? 3 : 1];
  }

  // The true shape: the core writes the whole file, as cardtools does.
  // Square pixels: the core lays out the rows and writes the chunks;
  // fflate deflates the rows in between (level 6, as cardtools' zlib).
  function core_png(bits, res, true_shape, transparent) {
    if (true_shape) {
      const at = core._cardview_png(...to_writer(bits, res, true_shape), transparent ? 1 : 0);
      return core.HEAPU8.slice(at, at + core._cardview_png_size());
    }
    const layout = row(core._cardview_png_rows(...to_writer(bits, res, true_shape), transparent ? 1 : 0), 8);
    const stream = fflate.zlibSync(core.HEAPU8.subarray(layout[2], layout[2] + layout[3]), { level: 6 });
    const size = layout[4] + stream.length + layout[5];
    const file = core._cardview_alloc(size);
    core.HEAPU8.set(stream, file + layout[4]);
    core._cardview_png_finish(file, stream.length);
    const bytes = core.HEAPU8.slice(file, file + size);
    core._cardview_free(file);
    return bytes;
  }

  function core_svg(bits, res, true_shape, transparent) {
    const at = core._cardview_svg(...to_writer(bits, res, true_shape), transparent ? 1 : 0);
    return core.HEAPU8.slice(at, at + core._cardview_svg_size());
  }

  // ---- Making a library from pictures ---------------------------------------------

  // Pictures become the graphics of a new library, in the order shown,
  // as cardtools pack makes them: the core reads each picture and makes
  // its bitmaps (shown before they are packed), stores each name as a
  // name record holds it, and writes the library's two files, which go
  // into one zip.
  const make = {
    items: [],     // { file, bytes, name, bitmaps: [L, M, H], width, height, exact }
    left_out: [],  // text
  };
  const max_graphics = 200;
  const bitmap_room = core._cardview_max_bitmap_size();
  const picture_words = [0, 1, 2, 3, 4, 5, 6].map(s => text(core._cardview_picture_word(s)));
  const fits = ['contain', 'cover', 'stretch'];
  const dithers = ['auto', 'none', 'floyd', 'atkinson', 'ordered'];

  // The panel's controls as they stand; those the graphics shown were
  // made with (a change makes them all again, and its Cancel puts the
  // controls back); and the choices of a set of controls as the core
  // takes them.
  const resolution_boxes = [...document.querySelectorAll('.make-resolutions input')];
  const make_controls = () => ({ letters: resolution_boxes.filter(b => b.checked).map(b => b.value), fit: $('#make-fit').value,
    dither: $('#make-dither').value, threshold: $('#make-threshold').value, invert: $('#make-invert').checked });
  function set_make_controls(c) {
    for (const box of resolution_boxes) box.checked = c.letters.includes(box.value);
    $('#make-fit').value = c.fit;
    $('#make-dither').value = c.dither;
    $('#make-threshold').value = c.threshold;
    $('#make-invert').checked = c.invert;
  }
  let make_applied = make_controls();
  function make_choices(c = make_applied) {
    const flags = c.letters.reduce((f, l) => f | resolution(l).flag, 0);
    // A number as cardtools reads one: its leading digits.
    const given = parseInt(c.threshold, 10);
    const threshold = Number.isNaN(given) ? -1 : Math.max(0, Math.min(256, given));
    return { flags, letters: c.letters, fit: fits.indexOf(c.fit), dither: dithers.indexOf(c.dither), threshold, invert: c.invert ? 1 : 0 };
  }

  // Why a picture was not read, in words.
  function picture_fault(status, detail) {
    switch (picture_words[status]) {
      case 'empty': return 'it is an empty file';
      case 'unknown': return 'it is not a picture this page reads (PNG, JPEG, GIF, BMP, PBM, IMG, or SVG as cardtools export writes it)';
      case 'other_svg': return `it is not an SVG file as cardtools export writes it (it differs at offset ${detail}); no other SVG is read`;
      case 'too_large': return `it is too large: a picture may be at most ${core._cardview_picture_limit(0).toLocaleString('en')} pixels each way`;
      case 'no_memory': return 'there is not enough memory for it';
      default: return `it is damaged (${detail})`;
    }
  }

  // Reads the picture's bytes with the core and makes its bitmaps at the
  // resolutions chosen, or says why it cannot be read ({ fault }).
  function make_bitmaps(bytes, choices) {
    const at = to_core(bytes);
    if (!at && bytes.length) return { fault: 'there is not enough memory for it' };
    const r = row(core._cardview_pack_picture(at, bytes.length, choices.flags, choices.fit, choices.dither, choices.threshold,
      choices.invert), 8);
    core._cardview_free(at);
    if (picture_words[r[0]] !== 'read') return { fault: picture_fault(r[0], text(r[1])) };
    const bitmaps = resolutions.map(res => choices.flags & res.flag
      ? core.HEAPU8.slice(r[5 + res.index], r[5 + res.index] + res.size) : null);
    return { bitmaps, width: r[2], height: r[3], exact: r[4] };
  }

  // A name as its record will hold it.
  function stored_name(name) {
    const bytes = new TextEncoder().encode(name);
    const at = to_core(bytes.length ? bytes : new Uint8Array(1));
    const r = row(core._cardview_store_name(at, bytes.length), 4);
    const result = { stored: text(r[0]), same: !!r[1], length: r[3], record: core.HEAPU8.slice(r[2], r[2] + 16) };
    core._cardview_free(at);
    return result;
  }

  const picture_name = name => /\.(png|jpe?g|gif|bmp|pbm|img|svg)$/i.test(name);

  // Takes the pictures of `files` (File objects), after those there.
  async function make_add(files) {
    make.left_out.length = 0;
    const choices = make_choices();
    job.total = files.length;
    try {
      for (const file of files) {
        job.done++;
        if (make.items.length >= max_graphics) {
          make.left_out.push(`${file.name} was left out: a library holds at most ${max_graphics} graphics.`);
          continue;
        }
        let bytes;
        try {
          bytes = await read_bytes(file, file.size);
        } catch (error) {
          make.left_out.push(`${file.name} could not be read (${error.message}), so it was left out.`);
          continue;
        }
        const made = make_bitmaps(bytes, choices);
        if (made.fault) {
          make.left_out.push(`${file.name} was left out: ${made.fault}.`);
          continue;
        }
        make.items.push({ file, bytes, name: split_name(file.name).base, ...made });
        await breathe();
      }
    } finally {
      make_show();
    }
  }

  // Every picture made again with the controls as they are now. The new
  // graphics take the place of the old only once all are made.
  async function make_again() {
    const controls = make_controls();
    if (JSON.stringify(controls) === JSON.stringify(make_applied)) return;
    const choices = make_choices(controls);
    const items = [...make.items];
    const made = [];
    job.total = items.length;
    try {
      for (const item of items) {
        made.push(make_bitmaps(item.bytes, choices));
        job.done++;
        await breathe();
      }
    } catch (error) {
      set_make_controls(make_applied);
      throw error;
    }
    items.forEach((item, i) => Object.assign(item, made[i]));
    make_applied = controls;
    make_show();
  }

  const picture_list = $('#make-list');

  // The list as the items are: each picture's previews, name and counter.
  function make_show(focus_item = null, focus_selector = '') {
    const choices = make_choices();
    picture_list.replaceChildren(...make.items.map((item, i) => make_row(item, i, choices)));
    const list = $('#make-left-out');
    list.replaceChildren(...make.left_out.map(line => Object.assign(document.createElement('li'), { textContent: line })));
    const n = make.items.length;
    const none = choices.flags === 0;
    $('#make-status').textContent = none ? 'Choose at least one resolution to make.'
      : n === 0 ? '' : `${plural(n, 'picture', 'pictures')}, ${plural(n, 'graphic', 'graphics')} at ${choices.letters.join(', ')}.`;
    $('#make-save').disabled = n === 0 || none;
    $('#make-clear').disabled = n === 0;
    if (focus_item) {
      const at = make.items.indexOf(focus_item);
      const li = picture_list.children[at];
      if (li) (focus_selector && !$(focus_selector, li).disabled ? $(focus_selector, li) : li).focus();
    }
  }

  // The words under a name: its bytes of the 8, and what is stored where
  // it is not the name as given.
  function name_count(name) {
    const s = stored_name(name);
    return s.same ? `${s.length} of 8 bytes`
      : `${s.length} of 8 bytes: stored as “${s.stored}”${s.length > 8 ? ' (cut to 8)' : ''}${/[^\x20-\x7e]/.test(name) ? ', each letter outside plain English (ASCII) as _' : ''}`;
  }

  function make_row(item, i, choices) {
    const li = $('#make-item').content.firstElementChild.cloneNode(true);
    li.item = item;
    $('.number', li).textContent = `${i + 1}`;
    const exact = item.exact >= 0 ? `, read exactly at ${resolutions[item.exact].letter} (no scaling)` : '';
    $('.make-file', li).textContent = `${item.file.name}: ${item.width} × ${item.height} pixels${exact}`;
    const previews = $('.make-previews', li);
    for (const res of resolutions) {
      if (!item.bitmaps || !item.bitmaps[res.index]) continue;
      const figure = element('figure', 'make-preview');
      const canvas = document.createElement('canvas');
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `${item.name} at ${res.word} resolution`);
      canvas.dataset.letter = res.letter;
      paint(canvas, res, item.bitmaps[res.index]);
      figure.append(canvas, element('figcaption', '', `${res.letter}: ${res.word}, ${res.width} × ${res.height}`));
      previews.append(figure);
    }
    const input = $('.make-graphic-name', li);
    input.value = item.name;
    input.id = `make-name-${i}`;
    const count = $('.make-count', li);
    count.id = `make-count-${i}`;
    input.setAttribute('aria-describedby', count.id);
    count.textContent = name_count(item.name);
    input.addEventListener('input', () => { item.name = input.value; count.textContent = name_count(item.name); });
    const up = $('.make-up', li), down = $('.make-down', li), remove = $('.make-remove', li);
    up.disabled = i === 0;
    down.disabled = i === make.items.length - 1;
    up.setAttribute('aria-label', `Move up: ${item.file.name}`);
    down.setAttribute('aria-label', `Move down: ${item.file.name}`);
    remove.setAttribute('aria-label', `Remove ${item.file.name}`);
    up.addEventListener('click', () => make_move(item, -1, '.make-up'));
    down.addEventListener('click', () => make_move(item, 1, '.make-down'));
    remove.addEventListener('click', () => {
      const at = make.items.indexOf(item);
      make.items.splice(at, 1);
      make_show();
      const next = picture_list.children[Math.min(at, make.items.length - 1)];
      (next || $('#make-choose')).focus();
    });
    return li;
  }

  function make_move(item, by, focus_selector = '') {
    const at = make.items.indexOf(item), to = at + by;
    if (to < 0 || to >= make.items.length) return;
    make.items.splice(at, 1);
    make.items.splice(to, 0, item);
    make_show(item, focus_selector);
    $('#make-status').textContent = `${item.file.name} is now number ${to + 1} of ${make.items.length}.`;
  }

  // Alt with an arrow key moves the picture that has the focus.
  picture_list.addEventListener('keydown', event => {
    const li = event.target.closest('li');
    const by = { ArrowUp: -1, ArrowDown: 1 }[event.key];
    if (!li || !by || !event.altKey) return;
    event.preventDefault();
    const selector = event.target.matches('.make-graphic-name') ? '.make-graphic-name' : '';
    make_move(li.item, by, selector);
  });

  // A picture dragged by its previews onto another: it takes that one's
  // place. (Files dragged in from outside go to make_drop instead.)
  let dragged = null;
  picture_list.addEventListener('dragstart', event => {
    const li = event.target.closest('li');
    if (!li) return;
    dragged = li.item;
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', li.item.name);
  });
  picture_list.addEventListener('dragover', event => { if (dragged) event.preventDefault(); });
  picture_list.addEventListener('drop', event => {
    if (!dragged) return;
    event.preventDefault();
    event.stopPropagation();
    const li = event.target.closest('li');
    if (li && li.item !== dragged) make_move(dragged, make.items.indexOf(li.item) - make.items.indexOf(dragged));
    dragged = null;
  });
  picture_list.addEventListener('dragend', () => { dragged = null; });

  // The library's name, as the files in the zip are named.
  const make_base = () => safe_part($('#make-name').value.trim() || 'MYLIB');
  $('#make-name').addEventListener('input', () => {
    for (const e of document.querySelectorAll('.make-base')) e.textContent = make_base();
  });

  $('#make-save').addEventListener('click', () => run_job('Making the library…', async () => {
    const choices = make_choices();
    const items = [...make.items];
    const count = items.length;
    if (!count || !choices.flags) return;
    if (!core._cardview_pack_start(count, choices.flags)) {
      say('There is not enough memory to make the library.');
      return;
    }
    const slot = core._cardview_pack_slot();
    job.total = count;
    for (const item of items) {
      core.HEAPU8.set(stored_name(item.name).record, slot);
      for (const res of resolutions)
        if (item.bitmaps[res.index]) core.HEAPU8.set(item.bitmaps[res.index], slot + 16 + res.index * bitmap_room);
      core._cardview_pack_add();
      job.done++;
      await breathe();
    }
    const files = row(core._cardview_pack_finish(), 4);
    if (!files[0]) {
      say('The library could not be made. Reload the page and try again.');
      return;
    }
    const base = make_base();
    const zip = new ZipWriter();
    zip.add(`${base}.png`, core.HEAPU8.slice(files[0], files[0] + files[1]), true);
    zip.add(`${base}.pnm`, core.HEAPU8.slice(files[2], files[2] + files[3]), true);
    save(`${base}.zip`, zip.finish());
    saved(`${base}.zip`, `, the library ${base}.png and ${base}.pnm of ${plural(count, 'graphic', 'graphics')}`);
  }));

  $('#make-clear').addEventListener('click', () => {
    make.items.length = 0;
    make.left_out.length = 0;
    make_show();
    $('#make-choose').focus();
  });

  for (const control of [$('#make-fit'), $('#make-dither'), $('#make-invert'), $('#make-threshold'), ...resolution_boxes])
    control.addEventListener('change', () => run_job('Making the graphics again…', make_again));

  const make_take = files => run_job('Reading the pictures…', () => make_add(files));
  $('#make-files').addEventListener('change', () => { make_take([...$('#make-files').files]); $('#make-files').value = ''; });
  $('#make-choose').addEventListener('click', () => $('#make-files').click());
  $('#make-choose').disabled = false;

  // Pictures dropped on the panel, or a folder of them.
  async function make_drop(event) {
    const entries = [...event.dataTransfer.items || []].map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (!entries.some(e => e.isDirectory)) {
      make_take([...event.dataTransfer.files]);
      return;
    }
    const items = [];
    try {
      for (const entry of entries) items.push(...await entry_files(entry));
    } catch {
      make.left_out.splice(0, make.left_out.length, 'This browser did not let the page read the dropped folder. Drop the pictures themselves instead.');
      make_show();
      return;
    }
    items.sort((a, b) => a.path < b.path ? -1 : a.path > b.path ? 1 : 0);
    make_take(items.map(i => i.file).filter(f => picture_name(f.name)));
  }

  body.dataset.state = 'idle';
})();
