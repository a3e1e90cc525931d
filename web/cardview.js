// The page around the converter. It puts each library's files into a
// directory of the in-memory file system, runs cardlux there (the
// WebAssembly module, CardviewCore) and shows what cardlux wrote: its IMG
// files, drawn from their rows, and the message it printed, if any. It
// reads no library itself; the only format it touches is the IMG file
// cardlux wrote, and the PNG and zip files it makes from those.
'use strict';
(async () => {
  const $ = (selector, root = document) => root.querySelector(selector);
  // Each progress line of cardlux starts with these; the file name follows.
  const progress_start = '\r            \r';
  const banner_end = '*************** THANKS !! ********************\n\n';

  let console_bytes = [];
  const core = await CardviewCore({ stdout: byte => console_bytes.push(byte), stderr: () => {} });
  const FS = core.FS;
  FS.mkdir('/libraries');
  let next_dir = 0;
  let queue = Promise.resolve();

  const frame = () => new Promise(resolve => setTimeout(resolve, 0));
  const painted = () => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  function status(text, done, total) {
    $('#status').textContent = text;
    const bar = $('#progress');
    bar.hidden = total === undefined;
    if (total !== undefined) { bar.max = total; bar.value = done; }
  }

  // Runs "cardlux base letter" in the library's directory. Returns the IMG
  // files in the order of the progress lines, with their bytes, and the
  // text cardlux printed after its banner other than the progress lines.
  // The directory holds only the library's two files, and no IMG file
  // stays there after a run, so the names are those of an empty directory.
  function run_cardlux(lib, letter) {
    FS.chdir(lib.dir);
    console_bytes = [];
    core.ccall('cardview_run', 'number', ['string', 'string'], [lib.base, letter]);
    const text = new TextDecoder().decode(new Uint8Array(console_bytes));
    const at = text.indexOf(banner_end);
    const [before, ...lines] = (at < 0 ? text : text.slice(at + banner_end.length)).split(progress_start);
    let message = before;
    const graphics = [];
    for (const line of lines) {
      const name = (/^\w+\.img/.exec(line) || [''])[0];
      message += line.slice(name.length);
      if (name && FS.analyzePath(name).exists) {
        graphics.push({ name, img: FS.readFile(name) });
        FS.unlink(name);
      }
    }
    return { graphics, message: message.replace(/^\n+|\n+$/g, '') };
  }

  // The bitmap of an IMG file: a header of big-endian words (1: its length
  // in words, 4 and 5: the pixel size in micrometres, 6: the width, 7: the
  // rows), then per row 0x80, the row's byte count and the row's bytes.
  function bitmap(img) {
    const word = i => img[2 * i] << 8 | img[2 * i + 1];
    const width = word(6), height = word(7) & 0xff, bpr = width / 8, header = 2 * word(1);
    const bits = new Uint8Array(bpr * height);
    for (let y = 0; y < height; y++)
      bits.set(img.subarray(header + y * (bpr + 2) + 2, header + (y + 1) * (bpr + 2)), y * bpr);
    return { bits, width, height, bpr, pixel_width: word(4), pixel_height: word(5) };
  }

  function draw(canvas, g) {
    canvas.width = g.width;
    canvas.height = g.height;
    canvas.style.aspectRatio = `${g.width * g.pixel_width} / ${g.height * g.pixel_height}`;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const image = context.createImageData(g.width, g.height);
    const pixels = new Uint32Array(image.data.buffer);
    let p = 0;
    for (const byte of g.bits)
      for (let bit = 0x80; bit; bit >>= 1) pixels[p++] = byte & bit ? 0xff000000 : 0xffffffff;
    context.putImageData(image, 0, 0);
  }

  const crc_table = new Uint32Array(256).map((_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ n >>> 1 : n >>> 1;
    return n;
  });
  const crc32 = bytes => ~bytes.reduce((c, b) => crc_table[(c ^ b) & 255] ^ c >>> 8, ~0) >>> 0;
  const be32 = n => [n >>> 24, n >>> 16 & 255, n >>> 8 & 255, n & 255];

  // A one-bit greyscale PNG, black on white. At bitmap size its pixels keep
  // their size (pHYs); at true shape the rows are repeated, nearest first,
  // until each pixel is as high as it is wide.
  function png(g, true_shape) {
    const height = true_shape ? Math.round(g.height * g.pixel_height / g.pixel_width) : g.height;
    const raw = new Uint8Array(height * (g.bpr + 1));
    for (let y = 0; y < height; y++) {
      const from = Math.floor((y + 0.5) * g.height / height) * g.bpr;
      for (let x = 0; x < g.bpr; x++) raw[y * (g.bpr + 1) + 1 + x] = ~g.bits[from + x];
    }
    const per_metre = micrometres => Math.round(1e6 / micrometres);
    const chunks = [
      ['IHDR', [...be32(g.width), ...be32(height), 1, 0, 0, 0, 0]],
      ['pHYs', [...be32(per_metre(g.pixel_width)), ...be32(per_metre(true_shape ? g.pixel_width : g.pixel_height)), 1]],
      ['IDAT', fflate.zlibSync(raw, { level: 9 })],
      ['IEND', []]];
    const parts = [[137, 80, 78, 71, 13, 10, 26, 10]];
    for (const [type, data] of chunks) {
      const body = new Uint8Array(4 + data.length);
      body.set(Array.from(type, c => c.charCodeAt(0)));
      body.set(data, 4);
      parts.push(be32(data.length), body, be32(crc32(body)));
    }
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
    return out;
  }

  function save(name, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  const png_name = g => g.name.replace(/\.img$/, '.png');

  function save_zip(lib, as_png) {
    const true_shape = as_png && lib.true_shape.checked;
    const files = Object.fromEntries(lib.graphics.map(g =>
      as_png ? [png_name(g), [png(g, true_shape), { level: 0 }]] : [g.name, g.img]));
    const kind = as_png ? (true_shape ? 'PNG-true-shape' : 'PNG') : 'IMG';
    save(`${lib.base}-${lib.letter}-${kind}.zip`, fflate.zipSync(files, { level: 9 }));
  }

  // Runs cardlux at `letter` and draws the sheet anew, a few graphics at a
  // time so that the page stays responsive.
  async function show(lib, letter) {
    status(`Reading ${lib.title}…`);
    await frame();
    const result = run_cardlux(lib, letter);
    lib.letter = letter;
    lib.graphics = result.graphics.map(g => ({ ...g, ...bitmap(g.img) }));
    const notice = $('.notice', lib.section);
    notice.textContent = result.message;
    notice.hidden = !result.message;
    const sheet = $('.sheet', lib.section);
    sheet.replaceChildren();
    sheet.setAttribute('aria-label', `${lib.graphics.length} graphics at ${letter}`);
    for (const [i, g] of lib.graphics.entries()) {
      const item = $('#graphic').content.firstElementChild.cloneNode(true);
      item.dataset.index = i;
      const canvas = $('canvas', item);
      draw(canvas, g);
      canvas.setAttribute('aria-label', g.name);
      canvas.textContent = g.name;
      $('.number', item).textContent = i + 1;
      $('.name', item).textContent = g.name;
      $('.img', item).setAttribute('aria-label', `Save ${g.name}`);
      $('.png', item).setAttribute('aria-label', `Save ${png_name(g)}`);
      sheet.append(item);
      if (i % 100 === 99) {
        status(`Drawing ${lib.title}: ${i + 1} of ${lib.graphics.length}`, i + 1, lib.graphics.length);
        await frame();
      }
    }
    for (const button of lib.section.querySelectorAll('.zip-img, .zip-png'))
      button.disabled = lib.graphics.length === 0;
  }

  // A section of the page; `dir`, the library's directory, goes with it
  // when it is removed.
  function new_section(title, dir) {
    const section = $('#library').content.firstElementChild.cloneNode(true);
    $('h2', section).textContent = title;
    $('.remove', section).addEventListener('click', () => {
      section.remove();
      if (dir) {
        FS.chdir('/');
        for (const name of FS.readdir(dir)) if (name !== '.' && name !== '..') FS.unlink(`${dir}/${name}`);
        FS.rmdir(dir);
      }
      summary();
      $('#choose').focus();
    });
    $('#libraries').append(section);
    return section;
  }

  // The data file as open_library looks for it: the extension as given
  // when it is all lower or all upper case, else in lower case.
  const stored_name = (base, name) => {
    const extension = name.slice(base.length + 1);
    return `${base}.${/^[a-z]+$|^[A-Z]+$/.test(extension) ? extension : extension.toLowerCase()}`;
  };

  async function add_library(base, data, names) {
    const lib = { base, title: data ? data.name : names.name, dir: `/libraries/${next_dir++}` };
    FS.mkdir(lib.dir);
    if (data) FS.writeFile(`${lib.dir}/${stored_name(base, data.name)}`, new Uint8Array(await data.arrayBuffer()));
    // Without a names file the graphics get the fallback name, as from a
    // names file that has run out before the first graphic.
    const names_bytes = names ? new Uint8Array(await names.arrayBuffer()) : new Uint8Array(0);
    FS.writeFile(`${lib.dir}/${names ? stored_name(base, names.name) : base + '.pnm'}`, names_bytes);
    FS.chdir(lib.dir);
    const flags = core.ccall('cardview_flags', 'number', ['string'], [base]);

    lib.section = new_section(lib.title, lib.dir);
    lib.section.dataset.library = base;
    lib.true_shape = $('.true-shape', lib.section);
    const files = [data, names].filter(Boolean).map(f => f.name).join(' and ');
    const note = $('.note', lib.section);
    note.textContent = `From ${files}.` + (flags > 0 && !names ? ' No names file (.pnm) was chosen: the graphics have the fallback name.' : '');
    note.hidden = false;
    const select = $('.resolution', lib.section);
    let letter = 'L';
    for (const option of select.options) {
      const bit = { L: 1, M: 2, H: 4 }[option.value];
      option.disabled = flags <= 0 || !(flags & bit);
      if (!option.disabled) letter = option.value;
    }
    select.value = letter;
    $('.choices', lib.section).hidden = flags <= 0;
    select.addEventListener('change', () => { queue = queue.then(() => show(lib, select.value)).then(idle, failed); });
    $('.zip-img', lib.section).addEventListener('click', () => save_zip(lib, false));
    $('.zip-png', lib.section).addEventListener('click', () => save_zip(lib, true));
    $('.sheet', lib.section).addEventListener('click', event => {
      const button = event.target.closest('button');
      if (!button) return;
      const g = lib.graphics[button.closest('li').dataset.index];
      if (button.classList.contains('img')) save(g.name, g.img);
      else save(png_name(g), png(g, lib.true_shape.checked));
    });
    await show(lib, letter);
  }

  // Pairs each data file with the names file of the same base name (in any
  // letter case); every pair, lone data file or lone names file is a
  // library of its own.
  async function open_files(files) {
    const started = performance.now();
    document.body.dataset.state = 'working';
    const groups = new Map(), others = [];
    for (const file of files) {
      const parts = /^(.*)\.(png|pog|pnm)$/i.exec(file.name);
      if (!parts) { others.push(file.name); continue; }
      const key = parts[1].toLowerCase();
      if (!groups.has(key)) groups.set(key, { data: [], names: null, base: parts[1] });
      const group = groups.get(key);
      if (parts[2].toLowerCase() === 'pnm') group.names = file;
      else group.data.push({ file, base: parts[1] });
    }
    for (const group of groups.values()) {
      if (group.data.length === 0) await add_library(group.base, null, group.names);
      for (const { file, base } of group.data) await add_library(base, file, group.names);
    }
    if (others.length) {
      const section = new_section('Not a library');
      $('.choices', section).hidden = true;
      const notice = $('.notice', section);
      notice.textContent = `${others.join(', ')}: not a graphics library file. ` +
        'Choose the data file (.png or .pog) and the names file (.pnm).';
      notice.hidden = false;
    }
    await painted();
    document.body.dataset.lastMs = Math.round(performance.now() - started);
  }

  function summary() {
    const count = document.querySelectorAll('.sheet li').length;
    const libraries = document.querySelectorAll('[data-library]').length;
    status(libraries ? `${libraries} ${libraries === 1 ? 'library' : 'libraries'}, ${count} graphics.` : '');
  }

  function idle() {
    summary();
    document.body.dataset.done = Number(document.body.dataset.done || 0) + 1;
    document.body.dataset.state = 'idle';
  }

  function failed(error) {
    status(`Something went wrong in this page: ${error}`);
    document.body.dataset.done = Number(document.body.dataset.done || 0) + 1;
    document.body.dataset.state = 'idle';
  }

  const take = files => {
    const list = [...files];
    queue = queue.then(() => open_files(list)).then(idle, failed);
  };
  const input = $('#files');
  input.addEventListener('change', () => { take(input.files); input.value = ''; });
  $('#choose').addEventListener('click', () => input.click());
  $('#choose').disabled = false;
  document.addEventListener('dragover', event => { event.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', event => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    take(event.dataTransfer.files);
  });
  document.body.dataset.state = 'idle';
})();
