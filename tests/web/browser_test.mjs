// The browser test of cardview.html: headless Chromium opens the page from
// file:// and gets libraries through the page's own file inputs and drops,
// as a person would. It checks what the page shows (sections, names, every
// thumbnail's pixels against the bitmaps the fixtures were built from),
// what it says in words, its downloads against the native cardlux (IMG)
// and the shared writers run natively (PNG, SVG), its zip names, its
// keyboard use and layout, and that it makes no request at all. The speed
// figures are measured and reported beside the native cardlux, not judged.
//
//   node browser_test.mjs <page> <work dir> <cardlux> <fixtures dir> <source dir> <npm dir> <write_reference> [<cardtools>]
//
// With CARD_UPDATE_SCREENSHOT=1 the screenshot of the sample sheet replaces
// docs/cardview.png; without, it is compared loosely with that one.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [page_path, work, cardlux, fixtures, source, npm, write_reference, cardtools] = process.argv.slice(2);
const puppeteer = createRequire(path.resolve(npm, 'node_modules', 'index.js'))('puppeteer-core');
const fixture = name => path.join(fixtures, name);

let failures = 0;
function check(ok, what) {
    if (!ok) {
        failures++;
        console.log(`FAIL: ${what}`);
    }
    return ok;
}
const equal_bytes = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
const equal_lists = (a, b, what) => check(JSON.stringify(a) === JSON.stringify(b),
    `${what}: ${JSON.stringify(a)}, expected ${JSON.stringify(b)}`);
const geometry = { L: [88, 52], M: [176, 104], H: [352, 208] };
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
// What the page says beside a graphic whose data file ends inside it.
const ends_inside = 'The data file ends inside this graphic: what is there is shown, the rest is white.';

// The native cardlux on the same files, in a fresh directory that holds
// only them: the IMG files it wrote, by name.
function native(files, base, letter) {
    const dir = fs.mkdtempSync(path.join(work, 'native-'));
    for (const f of files) fs.copyFileSync(f, path.join(dir, path.basename(f)));
    try {
        execFileSync(cardlux, [base, letter], { cwd: dir, stdio: 'ignore' });
    } catch { /* a damaged library ends with status 1; its files stay */ }
    const imgs = new Map();
    for (const name of fs.readdirSync(dir))
        if (name.endsWith('.img')) imgs.set(name, fs.readFileSync(path.join(dir, name)));
    return imgs;
}

// The source bitmaps of a fixture library at `letter`.
function bitmaps(base, letter) {
    const [width, height] = geometry[letter];
    const size = width / 8 * height;
    const all = fs.readFileSync(fixture(`${base}.${letter}.bits`));
    const out = [];
    for (let at = 0; at + size <= all.length; at += size) out.push(all.subarray(at, at + size));
    return out;
}

// The rows of an IMG file: 16 header bytes, then per row 0x80, the byte
// count and the bytes.
function img_rows(img, letter) {
    const bpr = geometry[letter][0] / 8;
    const rows = [];
    for (let at = 16; at < img.length; at += bpr + 2) rows.push(img.subarray(at + 2, at + 2 + bpr));
    return Buffer.concat(rows);
}

// What a thumbnail holds: the bitmap itself, or, at one device pixel per
// column, each two rows as three (the second twice), which is the true
// shape of a pixel two wide and three high.
function thumbnail_rows(bits, letter, rows) {
    const [width, height] = geometry[letter];
    const bpr = width / 8;
    if (rows === height) return bits;
    const out = [];
    for (let y = 0; y < height; y++) {
        out.push(bits.subarray(y * bpr, (y + 1) * bpr));
        if (y % 2 === 1) out.push(bits.subarray(y * bpr, (y + 1) * bpr));
    }
    return Buffer.concat(out);
}

// A PNG's chunks, [type, data].
function png_chunks(bytes) {
    const chunks = [];
    if (!equal_bytes(bytes.subarray(0, 8), [137, 80, 78, 71, 13, 10, 26, 10])) return chunks;
    for (let at = 8; at + 12 <= bytes.length;) {
        const length = bytes.readUInt32BE(at);
        chunks.push([bytes.toString('latin1', at + 4, at + 8), bytes.subarray(at + 8, at + 8 + length)]);
        at += 12 + length;
    }
    return chunks;
}

// A page's PNG against the native writers' PNG of the same graphic: the
// same chunks in the same order, each with the same data, but for IDAT,
// whose stream must unpack to the same rows.
function compare_png(got, want, what) {
    const a = png_chunks(Buffer.from(got)), b = png_chunks(Buffer.from(want));
    if (!check(a.map(c => c[0]).join() === b.map(c => c[0]).join(), `${what}: chunks ${a.map(c => c[0])}, expected ${b.map(c => c[0])}`)) return;
    a.forEach(([type, data], i) => {
        if (type === 'IDAT') {
            let rows = Buffer.alloc(0);
            try { rows = zlib.inflateSync(data); } catch { /* judged below */ }
            check(equal_bytes(rows, zlib.inflateSync(b[i][1])), `${what}: the image rows differ`);
        } else {
            check(equal_bytes(data, b[i][1]), `${what}: chunk ${type} differs`);
        }
    });
}

// The pixel size a PNG of a graphic at H says it has, in pixels per metre:
// printed 50 mm wide, and as tall as its true shape makes it (a graphic
// pixel is 61 µm wide and 88 µm high): 50 × (208 × 88) / (352 × 61) mm.
// A graphic pixel is 2 × 3 PNG pixels in the true shape, one otherwise.
const printed_height = 0.05 * (208 * 88) / (352 * 61);
const expected_phys = {
    true: [Math.round(352 * 2 / 0.05), Math.round(208 * 3 / printed_height)],
    square: [Math.round(352 / 0.05), Math.round(208 / printed_height)],
};
function check_phys(png, shape, what) {
    const phys = png_chunks(Buffer.from(png)).find(c => c[0] === 'pHYs');
    const got = phys ? [phys[1].readUInt32BE(0), phys[1].readUInt32BE(4), phys[1][8]] : [];
    equal_lists(got, [...expected_phys[shape], 1], `${what}: pHYs`);
}

// The native writers' PNG and SVG files of every bitmap of `bits`.
function reference_files(bits, letter, shape, background) {
    const dir = fs.mkdtempSync(path.join(work, 'reference-'));
    fs.writeFileSync(path.join(dir, 'all.bits'), Buffer.concat(bits));
    execFileSync(write_reference, [path.join(dir, 'all.bits'), letter, shape, background, path.join(dir, 'g')]);
    return bits.map((_, i) => ({ png: fs.readFileSync(path.join(dir, `g${i}.png`)), svg: fs.readFileSync(path.join(dir, `g${i}.svg`)) }));
}

// A zip file's entries, by name, as Python's zipfile reads them.
function unzip(bytes) {
    const dir = fs.mkdtempSync(path.join(work, 'zip-'));
    fs.writeFileSync(path.join(dir, 'all.zip'), bytes);
    const listing = execFileSync('python3', ['-c', `
import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))`, path.join(dir, 'all.zip')],
    { maxBuffer: 256 << 20 });
    return new Map(Object.entries(JSON.parse(listing)).map(([name, data]) => [name, Buffer.from(data, 'base64')]));
}

// Names that Windows takes for devices, whatever follows a dot.
const device = name => /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i.test(name) || /^(conin\$|conout\$)$/i.test(name);
// Every entry path stays in its folder and no two clash on any file system.
// `libraries` is the number of libraries in the zip: each has a folder of
// its own, apart from every other one's in any letter case.
function check_zip_names(names, what, libraries) {
    const seen = new Set();
    const folders = new Set();
    for (const name of names) {
        const parts = name.split('/');
        check(parts.length >= 2 && parts.every(p => p && p !== '.' && p !== '..' && !/[\\:*?"<>|\u0000-\u001f]/.test(p) && !/[. ]$/.test(p)),
            `${what}: entry ${JSON.stringify(name)} is no file in a folder`);
        check(!parts.some(device), `${what}: entry ${name} uses a device name`);
        check(!seen.has(name.toLowerCase()), `${what}: entry ${name} clashes with another in another letter case`);
        seen.add(name.toLowerCase());
        folders.add(parts.slice(0, -1).join('/'));
    }
    const blind = new Set([...folders].map(f => f.toLowerCase()));
    check(folders.size === libraries && blind.size === libraries,
        `${what}: ${libraries} libraries in ${folders.size} folders, ${blind.size} in any letter case: ${[...folders].join(', ')}`);
}

// A screenshot as an 8 × 8 grid of dark shares, to compare loosely.
function darkness(png) {
    const out = execFileSync('sh', ['-c', 'pngtopnm | ppmtopgm'], { input: png, maxBuffer: 64 << 20 });
    const head = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(out.toString('latin1', 0, 40));
    const width = +head[1], height = +head[2], grey = out.subarray(head[0].length);
    const cells = new Array(64).fill(0);
    for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++)
            if (grey[y * width + x] < 128) cells[Math.floor(8 * y / height) * 8 + Math.floor(8 * x / width)] += 64 / (width * height);
    return cells;
}

const user_data = fs.mkdtempSync(path.join(work, 'chromium-'));
const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--enable-precise-memory-info', `--user-data-dir=${user_data}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
    ignoreDefaultArgs: ['--user-data-dir'],
});
const page_url = `file://${path.resolve(page_path)}`;

// A page that may make no request but for itself and its own downloads.
async function new_page(viewport = { width: 1100, height: 900, deviceScaleFactor: 1 }) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    page.on('request', r => check(r.url() === page_url || r.url().startsWith('blob:'), `request from the page: ${r.url().slice(0, 120)}`));
    page.on('pageerror', e => check(false, `error in the page: ${e.message}`));
    page.on('console', m => check(m.type() !== 'error' && m.type() !== 'warn', `console ${m.type()}: ${m.text().slice(0, 200)}`));
    // The browser's print dialog would wait for a person: the page's call
    // is counted instead, and what it prints is made with page.pdf.
    await page.evaluateOnNewDocument(() => { window.print = () => { window.prints = (window.prints || 0) + 1; }; });
    return page;
}

// Opens the page in `p` and gives it `paths` through one of its inputs,
// waiting until it has done with them.
async function open_page(p) {
    await p.goto(page_url);
    await p.waitForFunction(() => document.body.dataset.state === 'idle');
}
async function give(p, paths, input = '#files') {
    const before = await p.evaluate(() => Number(document.body.dataset.done || 0));
    await (await p.$(input)).uploadFile(...paths);
    await p.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle', { timeout: 60000 }, before);
}

// A screenshot as grey levels, one byte a device pixel.
function grey_image(png) {
    const out = execFileSync('sh', ['-c', 'pngtopnm | ppmtopgm'], { input: png, maxBuffer: 256 << 20 });
    const head = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(out.toString('latin1', 0, 40));
    return { width: +head[1], height: +head[2], grey: out.subarray(head[0].length) };
}

// The lengths of the runs of black and white in `pixels` (true is
// black), from the first black one to the last.
function runs(pixels) {
    const first = pixels.indexOf(true), last = pixels.lastIndexOf(true);
    const out = [];
    for (let i = first; first >= 0 && i <= last; i++) {
        if (i > first && pixels[i] === pixels[i - 1]) out[out.length - 1]++;
        else out.push(1);
    }
    return out;
}

// The large view open in `p`: it fills the window, and shows the graphic
// `bits` in its true shape, each pixel 2 × 3 device pixels or a whole
// multiple of that, the largest multiple its room takes, in the middle.
async function check_large(p, what, bits, letter) {
    const [width, height] = geometry[letter];
    const at = await p.evaluate(() => {
        const box = e => { const b = e.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.width, height: b.height }; };
        const c = document.querySelector('#large-canvas'), stage = document.querySelector('#large-stage');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let dark = '';
        for (let i = 0; i < c.width * c.height; i++) dark += data[4 * i] < 128 ? '1' : '0';
        return { dialog: box(document.querySelector('#large')), canvas: box(c), stage: box(stage), room: [stage.clientWidth, stage.clientHeight],
            raster: [c.width, c.height], ratio: devicePixelRatio, window: [innerWidth, innerHeight], dark, rendering: getComputedStyle(c).imageRendering };
    });
    check(at.dialog.width >= at.window[0] - 24 && at.dialog.height >= at.window[1] - 24, `${what}: the view is ${at.dialog.width} × ${at.dialog.height} in a window of ${at.window}`);
    if (!check(at.raster[0] === 2 * width && at.raster[1] === 3 * height, `${what}: a raster of ${at.raster}`)) return;
    let wrong = 0;
    for (let y = 0; y < at.raster[1]; y++)
        for (let x = 0; x < at.raster[0]; x++)
            if ((at.dark[y * at.raster[0] + x] === '1') !== (((bits[Math.floor(y / 3) * width / 8 + (x >> 4)] >> (7 - ((x >> 1) & 7))) & 1) === 1)) wrong++;
    check(wrong === 0, `${what}: ${wrong} pixels differ from the bitmap drawn 2 × 3`);
    const scale = Math.round(at.canvas.width * at.ratio / at.raster[0]);
    check(scale >= 1 && Math.abs(at.canvas.width * at.ratio - scale * at.raster[0]) < 0.01 && Math.abs(at.canvas.height * at.ratio - scale * at.raster[1]) < 0.01,
        `${what}: shown ${at.canvas.width * at.ratio} × ${at.canvas.height * at.ratio} device pixels for ${at.raster}`);
    check((scale + 1) * at.raster[0] > (at.room[0] - 2) * at.ratio || (scale + 1) * at.raster[1] > (at.room[1] - 2) * at.ratio,
        `${what}: at ${scale} it leaves room for more (${at.room} CSS pixels)`);
    const margins = [at.canvas.left - at.stage.left, at.stage.right - at.canvas.right, at.canvas.top - at.stage.top, at.stage.bottom - at.canvas.bottom];
    check(Math.abs(margins[0] - margins[1]) < 2 && Math.abs(margins[2] - margins[3]) < 2, `${what}: not in the middle of its room: ${margins.map(m => m.toFixed(1))}`);
    check(at.rendering === 'pixelated', `${what}: drawn ${at.rendering}`);
}

// What the screen shows of every thumbnail in full view of `p`'s
// visible sheet, against the rasters they hold: in each of a few rows
// of each, the runs of black and white are the raster's, each exactly
// `k` device pixels per raster pixel. A column drawn twice or left out
// (a thumbnail 351.98 device pixels wide for 352) changes a run.
async function check_columns(p, what, bits, letter) {
    const ratio = await p.evaluate(() => devicePixelRatio);
    const [width, height] = geometry[letter];
    // In full view: in the window, and below the bars that stay at its top.
    const boxes = await p.$$eval('section.library .sheet:not([hidden]) li', items => {
        const bars = Math.max(...[...document.querySelectorAll('#switcher, section.library .tools')].map(e => e.getBoundingClientRect().bottom));
        return items.map(li => {
            const c = li.querySelector('canvas'), r = c.getBoundingClientRect();
            return { index: +li.dataset.index, left: r.left, top: r.top, width: r.width, height: r.height, rows: c.height,
                whole: c.width > 0 && r.top >= Math.max(0, bars) && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth };
        }).filter(b => b.whole);
    });
    const shot = grey_image(Buffer.from(await p.screenshot({ captureBeyondViewport: false })));
    let rows_checked = 0;
    for (const b of boxes) {
        const k = Math.round(b.width * ratio / width);
        if (!check(k >= 1 && Math.abs(b.width * ratio - k * width) < 0.01, `${what}: graphic ${b.index + 1} is ${(b.width * ratio).toFixed(3)} device pixels wide for ${width}`)) continue;
        const raster = thumbnail_rows(bits[b.index], letter, b.rows);
        const bpr = width / 8;
        // The rows to look at, and what each should show: its runs, each
        // k long, but for the first and the last, which the frame's edge
        // may touch.
        const sampled = [];
        for (let r = 3; r < b.rows; r += Math.ceil(b.rows / 12)) {
            const want = [];
            for (let x = 0; x < width; x++) want.push(((raster[r * bpr + (x >> 3)] >> (7 - (x & 7))) & 1) === 1);
            sampled.push({ r, expected: runs(want).map(n => n * k).slice(1, -1) });
        }
        const seen_at = (r, dy) => {
            const y = Math.floor((b.top + (r + 0.5) * b.height / b.rows) * ratio) + dy;
            const got = [];
            for (let x = Math.floor(b.left * ratio) - 2; x < Math.ceil((b.left + b.width) * ratio) + 2; x++) got.push(shot.grey[y * shot.width + x] < 128);
            return runs(got).slice(1, -1);
        };
        // The browser puts the thumbnail on whole device pixels, up to two
        // away from where its box says: the same for all its rows.
        const fits = dy => sampled.every(({ r, expected }) => JSON.stringify(seen_at(r, dy)) === JSON.stringify(expected));
        if (![0, -1, 1, -2, 2].some(fits)) {
            const { r, expected } = sampled.find(({ r, expected }) => JSON.stringify(seen_at(r, 0)) !== JSON.stringify(expected));
            check(false, `${what}: graphic ${b.index + 1}, raster row ${r}: runs ${seen_at(r, 0).slice(0, 12)}…, expected ${expected.slice(0, 12)}… (${k} device pixels a column)`);
            continue;
        }
        rows_checked += sampled.length;
    }
    check(rows_checked >= 10, `${what}: only ${rows_checked} rows of ${boxes.length} thumbnails in view to check`);
    return boxes.length;
}

const page = await new_page();
// Counts the bytes the page reads of each file, through slices or whole.
await page.evaluateOnNewDocument(() => {
    const source = new WeakMap();
    window.bytes_read = {};
    const slice = Blob.prototype.slice, read = Blob.prototype.arrayBuffer;
    Blob.prototype.slice = function (...args) {
        const part = slice.apply(this, args);
        source.set(part, source.get(this) || this.name);
        return part;
    };
    Blob.prototype.arrayBuffer = function () {
        const name = source.get(this) || this.name;
        if (name) window.bytes_read[name] = (window.bytes_read[name] || 0) + this.size;
        return read.call(this);
    };
});
const cdp = await page.createCDPSession();
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
const suggested = new Map();
let download_done = null;
cdp.on('Browser.downloadWillBegin', e => suggested.set(e.guid, e.suggestedFilename));
cdp.on('Browser.downloadProgress', e => { if (e.state === 'completed' && download_done) download_done(e.guid); });

// Does `act` (a keypress or click) and returns the file it saved.
async function download(act) {
    const done = new Promise(resolve => { download_done = resolve; });
    // Chromium lets a page start no more than ten downloads a second.
    await sleep(120);
    await act();
    const guid = await Promise.race([done, sleep(20000).then(() => null)]);
    download_done = null;
    if (!guid) {
        check(false, 'a download did not come');
        return { name: '', bytes: Buffer.alloc(0) };
    }
    return { name: suggested.get(guid), bytes: fs.readFileSync(path.join(downloads, guid)) };
}
const press = element => async () => { await element.focus(); await page.keyboard.press('Enter'); };

const done_count = () => page.evaluate(() => Number(document.body.dataset.done || 0));
const wait_done = before => page.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle',
    { timeout: 60000 }, before);

async function upload(paths, input = '#files') {
    const before = await done_count();
    await (await page.$(input)).uploadFile(...paths);
    await wait_done(before);
}

async function remove_all() {
    await page.evaluate(() => {
        document.querySelectorAll('section.library .remove').forEach(b => b.click());
        if (!document.querySelector('#forget').hidden) document.querySelector('#forget').click();
    });
    check(await page.$eval('#waiting', w => w.children.length) === 0, 'the messages stay after Clear');
}

const section_of = async title => {
    for (const s of await page.$$('section.library'))
        if (await s.$eval('h2', h => h.textContent) === title) return s;
    check(false, `no section ${title}`);
    return null;
};

async function choose(section, selector, value) {
    const before = await done_count();
    await (await section.$(selector)).select(value);
    if (selector === '.resolution') await wait_done(before);
}

// What a section shows. Every thumbnail is scrolled into view, as a
// person would, and read back once drawn: its raster as PBM bits (1 is
// black), `grey` counting pixels neither black nor white, and its size on
// the screen.
const read_section = section => section.evaluate(async s => {
    const frame = () => new Promise(resolve => requestAnimationFrame(resolve));
    const list = [...s.querySelectorAll('.sheet')].find(l => !l.hidden);
    const items = list ? [...list.children] : [];
    const thumbs = [];
    for (const item of items) {
        const c = item.querySelector('canvas');
        item.scrollIntoView({ block: 'nearest' });
        for (let i = 0; i < 20 && !c.width; i++) await frame();
        const data = c.width ? c.getContext('2d').getImageData(0, 0, c.width, c.height).data : new Uint8Array(0);
        const bits = new Uint8Array(c.width * c.height / 8);
        let grey = 0;
        for (let i = 0; i < c.width * c.height; i++) {
            const v = data[4 * i];
            if (v < 128) bits[i >> 3] |= 0x80 >> (i & 7);
            if ((v !== 0 && v !== 255) || data[4 * i + 3] !== 255 || data[4 * i + 1] !== v || data[4 * i + 2] !== v) grey++;
        }
        let text = '';
        for (const b of bits) text += String.fromCharCode(b);
        const box = c.getBoundingClientRect();
        thumbs.push({ width: c.width, height: c.height, bits: btoa(text), grey, css_width: box.width, css_height: box.height,
            fit: list.classList.contains('fit'), rendering: getComputedStyle(c).imageRendering });
    }
    const hidden = e => !e || e.hidden;
    return {
        title: s.querySelector('h2').textContent,
        // Each graphic's name, here as its IMG file is named.
        names: items.map(i => `${i.querySelector('.name').textContent}.img`),
        labels: items.map(i => i.textContent),
        damaged: items.map(i => !!i.querySelector('.bad')),
        // What each graphic's caption says of its damage ('' when whole).
        damage: items.map(i => i.querySelector('.bad') ? i.querySelector('.bad').textContent : ''),
        note: s.querySelector('.note').textContent,
        notice: hidden(s.querySelector('.notice')) ? '' : s.querySelector('.notice').textContent,
        letter: s.querySelector('.resolution').value,
        offered: [...s.querySelector('.resolution').options].map(o => o.value),
        thumbs,
    };
});

// The sheet at `letter` against the names and bitmaps expected.
function check_sheet(shown, what, letter, names, bits, ratio = 1) {
    equal_lists(shown.names, names, `${what} names`);
    check(shown.letter === letter, `${what}: resolution ${shown.letter}, expected ${letter}`);
    const [width, height] = geometry[letter];
    shown.thumbs.forEach((t, i) => {
        const name = names[i];
        if (!check(t.width === width && (t.height === height || t.height === height * 3 / 2), `${what} ${name}: thumbnail ${t.width} × ${t.height}`)) return;
        check(t.grey === 0, `${what} ${name}: ${t.grey} pixels neither black nor white`);
        check(equal_bytes(Buffer.from(t.bits, 'base64'), thumbnail_rows(bits[i], letter, t.height)), `${what} ${name}: pixels differ from the bitmap`);
        // True shape: two across to three down; crisp: a whole number of
        // device pixels per raster pixel.
        const scale = t.css_width * ratio / width;
        check(Math.abs(t.css_height / t.css_width - height * 3 / 2 / width) < 0.01, `${what} ${name}: shown ${t.css_width} × ${t.css_height}, not in true shape`);
        // Scaled down to its cell only where one device pixel per pixel
        // leaves no room for two columns: never on a desktop.
        if (t.fit) {
            check(ratio > 1, `${what} ${name}: scaled down on a desktop`);
            return;
        }
        check(t.rendering === 'pixelated', `${what} ${name}: drawn ${t.rendering}, not pixelated`);
        // Exact to a hundredth of a device pixel over the whole width: a
        // thumbnail 351.98 device pixels wide for 352 doubles a column.
        const k = Math.round(scale);
        check(k >= 1 && Math.abs(t.css_width * ratio - k * t.width) < 0.01 && Math.abs(t.css_height * ratio - k * t.height) < 0.01,
            `${what} ${name}: shown ${(t.css_width * ratio).toFixed(3)} × ${(t.css_height * ratio).toFixed(3)} device pixels for ${t.width} × ${t.height}`);
    });
}

// ---- Making a library in the page ------------------------------------------------

// A PNG whose header says it is `width` × `height`, with no pixels.
function lying_png(width, height) {
    const chunk = (type, data) => {
        const head = Buffer.alloc(8);
        head.writeUInt32BE(data.length, 0);
        head.write(type, 4, 'latin1');
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
        return Buffer.concat([head, data, crc]);
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr.set([8, 0, 0, 0, 0], 8);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IEND', Buffer.alloc(0))]);
}

// Pictures made here with netpbm, from grey or colour values worked out
// pixel by pixel: a photo-like JPEG, a line drawing as PNG, a GIF, a BMP,
// a fixture graphic as a raw PBM of its exact size, a file that is no
// picture, one whose header claims 100,000 × 100,000 pixels, and 201
// small plain PBM drawings.
function make_pictures(dir) {
    fs.mkdirSync(dir, { recursive: true });
    const pnm = (magic, w, h, channels, f) => {
        const head = Buffer.from(`${magic}\n${w} ${h}\n255\n`);
        const body = Buffer.alloc(w * h * channels);
        for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) body.set(f(x, y), (y * w + x) * channels);
        return Buffer.concat([head, body]);
    };
    const tool = (args, input) => execFileSync(args[0], args.slice(1), { input, stdio: ['pipe', 'pipe', 'ignore'], maxBuffer: 64 << 20 });
    const photo = pnm('P6', 320, 240, 3, (x, y) => {
        const d = Math.hypot(x - 200, y - 90);
        const v = d < 50 ? 250 - d : 40 + 150 * y / 240 + 30 * Math.sin(x / 9);
        return [Math.min(255, v + 20), v, Math.max(0, v - 40 * Math.cos(y / 13))].map(c => Math.round(Math.max(0, Math.min(255, c))));
    });
    const drawing = pnm('P5', 500, 300, 1, (x, y) => [
        (Math.abs(x - 250) < 4 || Math.abs(y - 150) < 3 || Math.abs((x - 40) * 0.6 - (y - 20)) < 3 ||
         (Math.abs(Math.hypot(x - 120, y - 200) - 60) < 4)) ? 0 : 255]);
    const rings = pnm('P5', 200, 260, 1, (x, y) => [Math.round(128 + 127 * Math.cos(Math.hypot(x - 100, y - 130) / 6))]);
    const bars = pnm('P6', 90, 70, 3, (x, y) => [x * 2, y * 3, ((x >> 3) + (y >> 3)) % 2 ? 230 : 20]);
    const exact = bitmaps('BIG', 'H')[3];
    const files = {
        'Sunset photo.jpg': tool(['pnmtojpeg', '-quality=85'], photo),
        'Drawing.png': tool(['pnmtopng'], drawing),
        'Rings.gif': tool(['ppmtogif'], rings),
        'Très grand dessin.bmp': tool(['ppmtobmp'], bars),
        'EXACT.pbm': Buffer.concat([Buffer.from('P4\n352 208\n'), exact]),
        'notes.png': Buffer.from('These are no picture, only words.\n'),
        'HUGE.png': lying_png(100000, 100000),
    };
    // 201 small drawings, one more than a library holds.
    fs.mkdirSync(path.join(dir, 'many'), { recursive: true });
    for (let i = 0; i < 201; i++)
        fs.writeFileSync(path.join(dir, 'many', `D${String(i).padStart(3, '0')}.pbm`),
            Buffer.concat([Buffer.from('P1\n12 9\n'), Buffer.from([...Array(108).keys()].map(k => (k * 7 + i) % 5 === 0 ? '1 ' : '0 ').join(''))]));
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    return { exact };
}

// cardtools pack on copies of `pictures` (names, in order) in a fresh
// directory, with `args` and the names of `names` in a names file: the
// two files it wrote.
function native_pack(dir, pictures, names, args) {
    const run = fs.mkdtempSync(path.join(work, 'pack-'));
    const copies = pictures.map((p, i) => {
        const to = path.join(run, `${i}-${p}`);
        fs.copyFileSync(path.join(dir, p), to);
        return to;
    });
    fs.writeFileSync(path.join(run, 'names.txt'), names.map(n => `${n}\n`).join(''));
    execFileSync(cardtools, ['pack', '-q', '-o', path.join(run, 'OUT'), '--names', path.join(run, 'names.txt'), ...args, ...copies],
        { stdio: ['ignore', 'pipe', 'ignore'] });
    return { data: fs.readFileSync(path.join(run, 'OUT.png')), names: fs.readFileSync(path.join(run, 'OUT.pnm')), base: path.join(run, 'OUT') };
}

// The bitmaps of a packed library (`base`.png, `base`.pnm) at `letter`,
// in its order, as cardtools export writes them as raw PBM files of
// square pixels with its manifest.
function packed_bitmaps(base, letter) {
    const out = fs.mkdtempSync(path.join(work, 'packed-'));
    execFileSync(cardtools, ['export', '-q', '-f', 'pbm', '--shape', 'square', '-r', letter.toLowerCase(), '--manifest', '-o', out, `${base}.png`], { stdio: 'ignore' });
    const found = [];
    const walk = d => {
        for (const e of fs.readdirSync(d, { withFileTypes: true })) {
            if (e.isDirectory()) walk(path.join(d, e.name));
            else if (e.name === 'library.json') found.push(path.join(d, e.name));
        }
    };
    walk(out);
    const manifest = JSON.parse(fs.readFileSync(found[0], 'utf8'));
    const size = geometry[letter][0] / 8 * geometry[letter][1];
    return manifest.graphics.map(g => {
        const pbm = fs.readFileSync(path.join(path.dirname(found[0]), g.files[letter.toLowerCase()]));
        return pbm.subarray(pbm.length - size);
    });
}

// What the panel shows: each picture's file line, name, counter and its
// previews' rasters as PBM bits (1 black), drawn one row or two in turn.
const read_make = p => p.evaluate(() => [...document.querySelectorAll('#make-list > li')].map(li => ({
    file: li.querySelector('.make-file').textContent,
    name: li.querySelector('.make-graphic-name').value,
    count: li.querySelector('.make-count').textContent,
    previews: Object.fromEntries([...li.querySelectorAll('canvas')].map(c => {
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const bits = new Uint8Array(c.width * c.height / 8);
        for (let i = 0; i < c.width * c.height; i++) if (data[4 * i] < 128) bits[i >> 3] |= 0x80 >> (i & 7);
        let text = '';
        for (const b of bits) text += String.fromCharCode(b);
        return [c.dataset.letter, { width: c.width, height: c.height, bits: btoa(text) }];
    })),
})));

async function make_idle(p, before) {
    await p.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle', { timeout: 60000 }, before);
}

// Sets the panel's controls to `c` (each change makes the graphics again).
async function make_set(p, c) {
    const want = { letters: c.letters || ['L', 'M', 'H'], fit: c.fit || 'contain', dither: c.dither || 'auto', threshold: c.threshold ?? '', invert: !!c.invert };
    for (const box of await p.$$('.make-resolutions input')) {
        const value = await box.evaluate(b => b.value);
        if (await box.evaluate(b => b.checked) !== want.letters.includes(value)) {
            const before = await p.evaluate(() => Number(document.body.dataset.done || 0));
            await box.click();
            await make_idle(p, before);
        }
    }
    for (const [selector, value] of [['#make-fit', want.fit], ['#make-dither', want.dither]]) {
        if (await p.$eval(selector, e => e.value) === value) continue;
        const before = await p.evaluate(() => Number(document.body.dataset.done || 0));
        await p.select(selector, value);
        await make_idle(p, before);
    }
    if (await p.$eval('#make-threshold', e => e.value) !== String(want.threshold)) {
        const before = await p.evaluate(() => Number(document.body.dataset.done || 0));
        await p.$eval('#make-threshold', (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, String(want.threshold));
        await make_idle(p, before);
    }
    if (await p.$eval('#make-invert', e => e.checked) !== want.invert) {
        const before = await p.evaluate(() => Number(document.body.dataset.done || 0));
        await p.click('#make-invert');
        await make_idle(p, before);
    }
}

async function make_library_test() {
    const dir = path.join(work, 'pictures');
    const { exact } = make_pictures(dir);
    const given = ['Sunset photo.jpg', 'Drawing.png', 'Rings.gif', 'Très grand dessin.bmp', 'EXACT.pbm', 'notes.png', 'HUGE.png'];
    await page.goto(page_url);
    await page.waitForFunction(() => document.body.dataset.state === 'idle');
    // Chosen with the keyboard: the panel's button, then the chooser.
    {
        const before = await done_count();
        const chooser = page.waitForFileChooser();
        await page.focus('#make-name');
        await page.keyboard.down('Shift');
        let focused = '';
        for (let i = 0; i < 6 && focused !== 'make-choose'; i++) {
            await page.keyboard.press('Tab');
            focused = await page.evaluate(() => document.activeElement.id);
        }
        await page.keyboard.up('Shift');
        check(focused === 'make-choose', 'the Choose pictures button is not reached with the Tab key');
        await page.keyboard.press('Enter');
        await (await chooser).accept(given.map(g => path.join(dir, g)));
        await wait_done(before);
    }
    let shown = await read_make(page);
    equal_lists(shown.map(s => s.name), ['Sunset photo', 'Drawing', 'Rings', 'Très grand dessin', 'EXACT'], 'the pictures taken, in order, named by their files');
    equal_lists(shown.map(s => s.file), ['Sunset photo.jpg: 320 × 240 pixels', 'Drawing.png: 500 × 300 pixels', 'Rings.gif: 200 × 260 pixels',
        'Très grand dessin.bmp: 90 × 70 pixels', 'EXACT.pbm: 352 × 208 pixels, read exactly at H (no scaling)'], 'what the panel says of each picture');
    equal_lists(shown.map(s => s.count), ['12 of 8 bytes: stored as “Sunset p” (cut to 8)', '7 of 8 bytes', '5 of 8 bytes',
        '17 of 8 bytes: stored as “Tr_s gra” (cut to 8), each letter outside plain English (ASCII) as _', '5 of 8 bytes'], 'the names\' counters');
    equal_lists(await page.$$eval('#make-left-out li', l => l.map(e => e.textContent)),
        ['notes.png was left out: it is not a picture this page reads (PNG, JPEG, GIF, BMP, PBM, IMG, or SVG as cardtools export writes it).',
         'HUGE.png was left out: it is too large: a picture may be at most 16,384 pixels each way.'], 'the files that are no picture or too large');
    check(await page.$eval('#make-status', e => e.textContent) === '5 pictures, 5 graphics at L, M, H.', `the panel's summary: ${await page.$eval('#make-status', e => e.textContent)}`);
    // The exact picture is its bitmap at H, pixel for pixel.
    check(equal_bytes(Buffer.from(shown[4].previews.H.bits, 'base64'), thumbnail_rows(exact, 'H', 312)), 'the exact picture\'s preview at H is not its bitmap');

    // A name typed anew, with its counter; one picture moved down by its
    // button and one up by Alt+ArrowUp, the focus staying with it.
    {
        const input = (await page.$$('.make-graphic-name'))[0];
        await input.click({ clickCount: 3 });
        await page.keyboard.type('SUNSET');
        check(await page.$eval('#make-list > li .make-count', e => e.textContent) === '6 of 8 bytes', 'the counter after typing a name');
        await (await page.$$('.make-down'))[0].click();
        check(await page.evaluate(() => document.activeElement.matches('#make-list > li:nth-child(2) .make-down')), 'the focus left the moved picture\'s button');
        const last = (await page.$$('.make-graphic-name'))[4];
        await last.focus();
        await page.keyboard.down('Alt');
        await page.keyboard.press('ArrowUp');
        await page.keyboard.up('Alt');
        check(await page.evaluate(() => document.activeElement.matches('#make-list > li:nth-child(4) .make-graphic-name')), 'the focus left the name moved with Alt+ArrowUp');
        shown = await read_make(page);
        equal_lists(shown.map(s => s.name), ['Drawing', 'SUNSET', 'Rings', 'EXACT', 'Très grand dessin'], 'the order after moving');
        // Dragged by its previews onto another picture, and back.
        const drag = (from, to) => page.evaluate((from, to) => {
            const items = document.querySelectorAll('#make-list > li');
            const data = new DataTransfer();
            items[from].querySelector('.make-previews').dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
            items[to].querySelector('.make-file').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
        }, from, to);
        await drag(4, 0);
        equal_lists((await read_make(page)).map(s => s.name), ['Très grand dessin', 'Drawing', 'SUNSET', 'Rings', 'EXACT'], 'the order after a drag');
        await drag(0, 4);
        equal_lists((await read_make(page)).map(s => s.name), shown.map(s => s.name), 'the order after dragging back');
        check(await page.$eval('#make-list > li:first-child .make-up', b => b.disabled) && await page.$eval('#make-list > li:last-child .make-down', b => b.disabled),
            'the first picture can be moved up or the last down');
    }
    const order = ['Drawing.png', 'Sunset photo.jpg', 'Rings.gif', 'EXACT.pbm', 'Très grand dessin.bmp'];
    const names = ['Drawing', 'SUNSET', 'Rings', 'EXACT', 'Très grand dessin'];

    // For each set of choices, the zip's two files are those of
    // cardtools pack, and each preview is the packed graphic.
    const cases = [
        { what: 'the defaults', args: [] },
        { what: 'M and H, cover, Atkinson, inverted', letters: ['M', 'H'], fit: 'cover', dither: 'atkinson', invert: true,
          args: ['-r', 'm,h', '--fit', 'cover', '--dither', 'atkinson', '--invert'] },
        { what: 'L, stretch, ordered', letters: ['L'], fit: 'stretch', dither: 'ordered', args: ['-r', 'l', '--fit', 'stretch', '--dither', 'ordered'] },
        { what: 'no dither, threshold 100', dither: 'none', threshold: 100, args: ['--dither', 'none', '--threshold', '100'] },
        { what: 'H and L, Floyd-Steinberg, threshold 0', letters: ['L', 'H'], dither: 'floyd', threshold: 0, args: ['-r', 'l,h', '--dither', 'floyd', '--threshold', '0'] },
    ];
    for (const c of cases) {
        await make_set(page, c);
        const zip = await download(press(await page.$('#make-save')));
        check(zip.name === 'MYLIB.zip', `${c.what}: saved as ${zip.name}`);
        const files = unzip(zip.bytes);
        equal_lists([...files.keys()], ['MYLIB.png', 'MYLIB.pnm'], `${c.what}: the zip's entries`);
        const want = native_pack(dir, order, names, c.args);
        check(equal_bytes(files.get('MYLIB.png') || [], want.data), `${c.what}: the data file differs from cardtools pack's`);
        check(equal_bytes(files.get('MYLIB.pnm') || [], want.names), `${c.what}: the names file differs from cardtools pack's`);
        shown = await read_make(page);
        const letters = c.letters || ['L', 'M', 'H'];
        equal_lists(shown.map(s => Object.keys(s.previews)), shown.map(() => letters), `${c.what}: the previews`);
        for (const letter of letters) {
            const packed = packed_bitmaps(want.base, letter);
            shown.forEach((s, i) => check(equal_bytes(Buffer.from(s.previews[letter].bits, 'base64'), thumbnail_rows(packed[i], letter, geometry[letter][1] * 3 / 2)),
                `${c.what}: picture ${i + 1}'s preview at ${letter} is not the graphic packed`));
        }
    }
    check(await page.$eval('#saved', e => e.textContent) === 'Saved MYLIB.zip, the library MYLIB.png and MYLIB.pnm of 5 graphics. Your browser keeps it with its downloads.',
        `the save is confirmed as ${await page.$eval('#saved', e => e.textContent)}`);

    // The library's own name, and a picture removed: the next one has the focus.
    {
        await make_set(page, {});
        await page.$eval('#make-name', e => { e.value = ''; });
        await page.type('#make-name', 'PARTY');
        check(await page.$eval('#make .make-base', e => e.textContent) === 'PARTY', 'the library\'s name in the panel\'s words');
        await (await page.$$('.make-remove'))[1].click();
        check(await page.evaluate(() => document.activeElement.matches('#make-list > li:nth-child(2)')), 'the focus after a picture was removed');
        const zip = await download(press(await page.$('#make-save')));
        check(zip.name === 'PARTY.zip', `a library named PARTY saved as ${zip.name}`);
        const files = unzip(zip.bytes);
        const want = native_pack(dir, order.filter((_, i) => i !== 1), names.filter((_, i) => i !== 1), []);
        check(equal_bytes(files.get('PARTY.png') || [], want.data) && equal_bytes(files.get('PARTY.pnm') || [], want.names),
            'after a removal, the library differs from cardtools pack\'s');
    }

    // 201 pictures: the first 200 are taken, the last is named and left
    // out, and the library of 200 is cardtools pack's.
    {
        const before = await done_count();
        await page.click('#make-clear');
        const many = fs.readdirSync(path.join(dir, 'many')).sort();
        await (await page.$('#make-files')).uploadFile(...many.map(f => path.join(dir, 'many', f)));
        await wait_done(before);
        check(await page.$$eval('#make-list > li', l => l.length) === 200, `of 201 pictures, ${await page.$$eval('#make-list > li', l => l.length)} taken`);
        equal_lists(await page.$$eval('#make-left-out li', l => l.map(e => e.textContent)), ['D200.pbm was left out: a library holds at most 200 graphics.'], 'the 201st picture');
        const zip = await download(press(await page.$('#make-save')));
        const files = unzip(zip.bytes);
        const want = native_pack(path.join(dir, 'many'), many.slice(0, 200), many.slice(0, 200).map(f => f.replace('.pbm', '')), []);
        check(equal_bytes(files.get('PARTY.png') || [], want.data) && equal_bytes(files.get('PARTY.pnm') || [], want.names),
            'a library of 200 graphics differs from cardtools pack\'s');
    }

    // An SVG as cardtools export writes it is read back, as pack reads it,
    // and the library is pack's; any other SVG is named and left out.
    {
        const before = await done_count();
        await page.click('#make-clear');
        const svg_dir = path.join(dir, 'svg');
        fs.mkdirSync(svg_dir, { recursive: true });
        fs.writeFileSync(path.join(svg_dir, 'RING.svg'), '<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="42.623mm" ' +
            'viewBox="0 0 88 52" preserveAspectRatio="none" shape-rendering="crispEdges">\n<rect width="88" height="52" fill="#fff"/>\n' +
            '<path fill="#000" d="M3 3h4v4h-1v-3h-2v3h-1zM80 40h8v12h-8z"/>\n</svg>\n');
        fs.writeFileSync(path.join(svg_dir, 'other.svg'), '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>\n');
        await (await page.$('#make-files')).uploadFile(path.join(svg_dir, 'RING.svg'), path.join(svg_dir, 'other.svg'));
        await wait_done(before);
        equal_lists(await page.$$eval('#make-left-out li', l => l.map(e => e.textContent)),
            ['other.svg was left out: it is not an SVG file as cardtools export writes it (it differs at offset 1); no other SVG is read.'],
            'an SVG that export did not write');
        const files = unzip((await download(press(await page.$('#make-save')))).bytes);
        const want = native_pack(svg_dir, ['RING.svg'], ['RING'], []);
        check(equal_bytes(files.get('PARTY.png') || [], want.data) && equal_bytes(files.get('PARTY.pnm') || [], want.names),
            'the library of an SVG differs from cardtools pack\'s');
    }

    // Cancel while the graphics are made again: the controls go back to
    // the choices the graphics were made with, and the graphics stay.
    // (The page's clock runs fast here, so that its work gives way at once,
    // and the first time it does, Cancel is pressed.)
    {
        const p = await new_page();
        await p.evaluateOnNewDocument(() => {
            const now = performance.now.bind(performance);
            let ahead = 0;
            performance.now = () => now() + (ahead += 5);
            const post = MessagePort.prototype.postMessage;
            MessagePort.prototype.postMessage = function (...args) {
                if (window.cancel_at_yield) {
                    window.cancel_at_yield = false;
                    document.querySelector('#cancel').click();
                }
                return post.apply(this, args);
            };
        });
        await open_page(p);
        await give(p, order.map(f => path.join(dir, f)), '#make-files');
        const before = await read_make(p);
        const done = await p.evaluate(() => Number(document.body.dataset.done || 0));
        await p.evaluate(() => { window.cancel_at_yield = true; });
        await p.click('#make-invert');
        await make_idle(p, done);
        check(await p.evaluate(() => !window.cancel_at_yield), 'the work of making the graphics again never gave way');
        check(!await p.$eval('#make-invert', b => b.checked), 'after Cancel, Swap black and white stays ticked');
        // Drawn again from what the page holds: a picture moved down and back.
        await (await p.$$('.make-down'))[0].click();
        await (await p.$$('.make-up'))[1].click();
        equal_lists(await read_make(p), before, 'after Cancel, the graphics');
        await p.close();
    }

    // 390 pixels wide, and at 200 %: nothing wider than the window, the
    // controls at hand.
    for (const viewport of [{ width: 390, height: 844, deviceScaleFactor: 3 }, { width: 640, height: 450, deviceScaleFactor: 2 }]) {
        await page.setViewport(viewport);
        await sleep(300);
        const wide = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: innerWidth,
            over: [...document.querySelectorAll('#make *')].filter(e => e.getClientRects().length && e.getBoundingClientRect().right > innerWidth + 0.5).map(e => e.className || e.tagName).slice(0, 5) }));
        check(wide.page <= wide.window && wide.over.length === 0, `the panel ${viewport.width} pixels wide: ${JSON.stringify(wide)}`);
        const button = await page.$('#make-save');
        await button.evaluate(b => b.scrollIntoView({ block: 'center' }));
        const at_hand = await button.evaluate(b => {
            const r = b.getBoundingClientRect(), hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return { height: r.height, hit: hit === b ? '' : hit && (hit.id || hit.className || hit.tagName) };
        });
        check(at_hand.height >= 44 && at_hand.hit === '', `the save button ${viewport.width} pixels wide is not at hand: ${JSON.stringify(at_hand)}`);
    }
    await page.setViewport({ width: 1100, height: 900, deviceScaleFactor: 1 });
}

const reports = [];

try {
    await page.goto(page_url);
    await page.waitForFunction(() => document.body.dataset.state === 'idle');

    // A strict page: no inline code allowed beyond its own hashed script
    // and style, and a glue for the web alone.
    {
        const csp = await page.$eval('meta[http-equiv=Content-Security-Policy]', m => m.content);
        check(!csp.includes('unsafe-inline') && /script-src 'sha256-[A-Za-z0-9+/]{43}='/.test(csp) && /style-src 'sha256-/.test(csp),
            `the page's CSP: ${csp}`);
        const html = fs.readFileSync(page_path, 'latin1');
        check(!/require\(["']fs["']\)|process\.versions|ENVIRONMENT_IS_NODE\s*=\s*typeof process/.test(html), 'the page carries Node.js code');
        check(!/unzipSync|gunzipSync|AsyncZip/.test(html), 'the page carries the whole of fflate');
        reports.push(`page size: ${fs.statSync(page_path).size} bytes (${zlib.gzipSync(fs.readFileSync(page_path), { level: 9 }).length} gzipped)`);
    }

    // Files dragged over the page, across its header, buttons and empty
    // main part: the highlight comes on once and stays on, changing no
    // layout, until the drag leaves.
    {
        await page.evaluate(() => {
            window.highlight = [];
            new MutationObserver(() => {
                const on = document.body.classList.contains('dragging');
                if (window.highlight[window.highlight.length - 1] !== on) window.highlight.push(on);
            }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
        });
        const layout = () => page.evaluate(() => [document.querySelector('main').getBoundingClientRect().height, document.documentElement.scrollHeight]);
        const before = await layout();
        const drag = { items: [], files: [fixture('ONE.png')], dragOperationsMask: 1 };
        const points = [[300, 20], [300, 60], [150, 200], [170, 200], [600, 200], [400, 320], [400, 600], [500, 850], [40, 400]];
        await cdp.send('Input.dispatchDragEvent', { type: 'dragEnter', x: points[0][0], y: points[0][1], data: drag });
        const seen = [];
        for (const [x, y] of points) {
            await cdp.send('Input.dispatchDragEvent', { type: 'dragOver', x, y, data: drag });
            seen.push(await page.evaluate(() => document.body.classList.contains('dragging')));
        }
        const during = await layout();
        const states = await page.evaluate(() => window.highlight.slice());
        // Out of the window, and let go there.
        await cdp.send('Input.dispatchDragEvent', { type: 'dragOver', x: 1300, y: 1000, data: drag });
        await cdp.send('Input.dispatchDragEvent', { type: 'dragCancel', x: 1300, y: 1000, data: drag });
        await sleep(100);
        equal_lists(seen, points.map(() => true), 'the drop highlight over the page');
        equal_lists(states, [true], 'the drop highlight while the files moved over the page (on, off)');
        equal_lists(during, before, 'the page\'s layout while files are dragged over it');
        check(!await page.evaluate(() => document.body.classList.contains('dragging')), 'the drop highlight stays after the drag left');
    }

    // The bundled sample, reached and opened with the keyboard alone.
    const sample_files = ['SAMPLE.png', 'SAMPLE.pnm'].map(f => path.join(source, 'examples', f));
    const sample_order = ['HEART.img', 'STAR.img', 'BALLOON.img', 'HOUSE.img', 'SUN.img', 'GIFT_BOX.img', 'Party_.img'];
    {
        const before = await done_count();
        const chooser = page.waitForFileChooser();
        await page.focus('body');
        let focused = '';
        for (let i = 0; i < 10 && focused !== 'choose'; i++) {
            await page.keyboard.press('Tab');
            focused = await page.evaluate(() => document.activeElement.id);
        }
        check(focused === 'choose', 'the Choose files button is not reached with the Tab key');
        const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
        check(outline !== 'none', 'the focused button shows no outline');
        await page.keyboard.press('Enter');
        await (await chooser).accept(sample_files);
        await wait_done(before);
    }
    let section = await section_of('SAMPLE.png');
    // After a load the summary has the focus, in view, with what was left
    // out below it; the page does not jump to the library opened last.
    const summary_in_view = async what => {
        const at = await page.evaluate(() => {
            const status = document.querySelector('#status'), notes = document.querySelector('#waiting');
            const r = status.getBoundingClientRect(), n = notes.getBoundingClientRect();
            return { focus: document.activeElement === status, top: r.top, notes: n.top, height: innerHeight };
        });
        check(at.focus && at.top >= 0 && at.top < at.height && at.notes < at.height, `${what}: the summary is not in view with the focus: ${JSON.stringify(at)}`);
    };
    await summary_in_view('the sample opened');
    const sample_bits = {};
    for (const letter of ['H', 'M', 'L']) {
        if (letter !== 'H') await choose(section, '.resolution', letter);
        const reference = native(sample_files, 'SAMPLE', letter);
        equal_lists([...reference.keys()].sort(), [...sample_order].sort(), `sample at ${letter}: cardlux's files`);
        sample_bits[letter] = sample_order.map(n => img_rows(reference.get(n) || Buffer.alloc(0), letter));
        const shown = await read_section(section);
        check_sheet(shown, `sample at ${letter}`, letter, sample_order, sample_bits[letter]);
        equal_lists(shown.offered, ['L', 'M', 'H'], 'sample: resolutions offered');
        check(shown.notice === '', `sample at ${letter}: notice ${shown.notice}`);
        // IMG files as cardlux writes them, all in one zip.
        await choose(section, '.format', 'img');
        const zip = await download(press(await section.$('.export-all')));
        check(zip.name === `SAMPLE-${letter}-IMG.zip`, `sample at ${letter}: IMG zip saved as ${zip.name}`);
        // A save is confirmed in words.
        const confirmed = await page.$eval('#saved', e => e.textContent);
        check(confirmed === `Saved SAMPLE-${letter}-IMG.zip, 7 IMG files in a zip. Your browser keeps it with its downloads.`, `sample at ${letter}: the save is confirmed as ${JSON.stringify(confirmed)}`);
        const files = unzip(zip.bytes);
        equal_lists([...files.keys()], sample_order.map(n => `SAMPLE/${n}`), `sample at ${letter}: IMG zip entries`);
        for (const name of sample_order) check(equal_bytes(files.get(`SAMPLE/${name}`) || [], reference.get(name)), `sample at ${letter}: ${name} in the zip differs from cardlux's`);
        await choose(section, '.format', 'png');
    }
    await choose(section, '.resolution', 'H');

    // Every export choice against the shared writers run natively.
    const export_cases = [
        { format: 'png', shape: 'true', background: 'opaque' },
        { format: 'png', shape: 'square', background: 'opaque' },
        { format: 'png', shape: 'true', background: 'transparent' },
        { format: 'svg', shape: 'true', background: 'opaque' },
        { format: 'svg', shape: 'square', background: 'transparent' },
    ];
    for (const c of export_cases) {
        await choose(section, '.format', c.format);
        await choose(section, '.shape', c.shape);
        const box = await section.$('.transparent');
        if (await box.evaluate(b => b.checked) !== (c.background === 'transparent')) await box.click();
        const what = `sample ${c.format}, ${c.shape} shape, ${c.background}`;
        const reference = reference_files(sample_bits.H, 'H', c.shape, c.background);
        const zip = await download(press(await section.$('.export-all')));
        const kind = `${c.format.toUpperCase()}${c.shape === 'square' ? '-square' : ''}${c.background === 'transparent' ? '-transparent' : ''}`;
        check(zip.name === `SAMPLE-H-${kind}.zip`, `${what}: zip saved as ${zip.name}`);
        const files = unzip(zip.bytes);
        sample_order.forEach((name, i) => {
            const entry = `SAMPLE/${name.replace(/\.img$/, `.${c.format}`)}`;
            const got = files.get(entry) || Buffer.alloc(0);
            if (c.format === 'svg') check(equal_bytes(got, reference[i].svg), `${what}: ${entry} differs from the writers' SVG`);
            else {
                compare_png(got, reference[i].png, `${what}: ${entry}`);
                // The true shape's file is written by the core whole, as cardtools writes it.
                if (c.shape === 'true') check(equal_bytes(got, reference[i].png), `${what}: ${entry} differs from cardtools' file`);
                check_phys(got, c.shape, `${what}: ${entry}`);
            }
        });
    }
    await choose(section, '.format', 'png');
    await choose(section, '.shape', 'true');
    if (await (await section.$('.transparent')).evaluate(b => b.checked)) await (await section.$('.transparent')).click();

    // Keyboard only: the grid is one tab stop, arrows move in it, Space
    // selects, Enter opens the large view, where arrows step and Esc closes.
    {
        const active = () => page.evaluate(() => {
            const e = document.activeElement;
            return e.closest('dialog') ? `dialog ${e.id}` : e.matches('.sheet li') ? `item ${e.dataset.index}` : e.className || e.id || e.tagName;
        });
        await (await section.$('.remove')).focus();
        await page.keyboard.press('Tab');
        check(await active() === 'item 0', `Tab after Remove goes to ${await active()}, not the first graphic`);
        check(await section.$$eval('.sheet:not([hidden]) li[tabindex="0"]', l => l.length) === 1, 'the grid has more than one tab stop');
        const columns = await section.$eval('.sheet', l => getComputedStyle(l).gridTemplateColumns.split(' ').length);
        const moves = [['ArrowRight', 1], ['ArrowDown', 1 + columns], ['ArrowLeft', columns], ['ArrowUp', 0], ['End', 6], ['Home', 0]];
        for (const [key, to] of moves) {
            await page.keyboard.press(key);
            check(await active() === `item ${to}`, `${key} in the grid goes to ${await active()}, expected item ${to}`);
        }
        await page.keyboard.press('Space');
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('Space');
        equal_lists(await section.$$eval('.sheet li[aria-selected=true]', l => l.map(e => e.dataset.index)), ['0', '2'], 'selected with Space');
        await page.keyboard.press('Tab');
        check(!(await active()).startsWith('item'), 'Tab does not leave the grid');
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
        check(await active() === 'item 2', `Shift+Tab comes back to ${await active()}, not the graphic last focused`);
        await page.keyboard.press('Enter');
        const title = () => page.$eval('#large', d => d.open ? document.querySelector('#large-title').textContent : 'closed');
        check(await title() === '3 of 7: BALLOON', `Enter opens ${await title()}`);
        await page.keyboard.press('ArrowRight');
        check(await title() === '4 of 7: HOUSE', `ArrowRight in the large view shows ${await title()}`);
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        check(await title() === '2 of 7: STAR', `ArrowLeft in the large view shows ${await title()}`);
        await check_large(page, 'the large view at 1100 × 900', sample_bits.H[1], 'H');
        check(await page.$eval('#large-save', b => b.textContent) === 'Save STAR.png', `the large view's save button says ${await page.$eval('#large-save', b => b.textContent)}`);
        const saved = await download(press(await page.$('#large-save')));
        check(saved.name === 'STAR.png', `the large view saves ${saved.name}`);
        const confirmed = await page.$eval('#large-saved', e => e.textContent);
        check(confirmed === 'Saved STAR.png. Your browser keeps it with its downloads.', `the large view confirms the save as ${JSON.stringify(confirmed)}`);
        const star = reference_files([sample_bits.H[1]], 'H', 'true', 'opaque')[0].png;
        compare_png(saved.bytes, star, 'the large view\'s STAR.png');
        check(equal_bytes(saved.bytes, star), 'the large view\'s STAR.png differs from cardtools\' file');
        await (await page.$('#large-next')).focus();
        await page.keyboard.press('Escape');
        // The browser first gives the focus back to the graphic that opened
        // the view; the page then moves it to the one last shown.
        await page.waitForFunction(() => document.activeElement.matches('.sheet li[data-index="1"]'), { timeout: 5000 }).catch(() => {});
        check(await title() === 'closed', 'Esc does not close the large view');
        check(await active() === 'item 1', `after the large view the focus is on ${await active()}`);
        // Save selected: the two graphics in one zip.
        const selected = await section.$('.export-selected');
        check(await selected.evaluate(b => b.textContent) === 'Save selected: 2 in a zip', `the Save selected button says ${await selected.evaluate(b => b.textContent)}`);
        const zip = await download(press(selected));
        equal_lists([...unzip(zip.bytes).keys()], ['SAMPLE/HEART.png', 'SAMPLE/BALLOON.png'], 'the selection\'s zip');
        // A click opens the large view too.
        await (await section.$('.sheet li:nth-child(5)')).click();
        check(await title() === '5 of 7: SUN', `a click opens ${await title()}`);
        await page.keyboard.press('Escape');
        // The box under a graphic selects it with a click, and a second
        // click undoes that; neither opens the large view.
        const selection = () => section.$$eval('.sheet li[aria-selected=true]', l => l.map(e => e.dataset.index));
        const tick = await section.$('.sheet li:nth-child(4) .tick');
        await tick.click();
        check(await title() === 'closed', 'a click on a graphic\'s box opens the large view');
        equal_lists(await selection(), ['0', '2', '3'], 'selected with a click on the box');
        check(await selected.evaluate(b => b.textContent) === 'Save selected: 3 in a zip', `the Save selected button says ${await selected.evaluate(b => b.textContent)}`);
        await tick.click();
        equal_lists(await selection(), ['0', '2'], 'a second click on the box');
        // (Brought out from under the bars that stay at the window's top,
        // where the page below the sheets lets it scroll that far.)
        const first_tick = await section.$('.sheet li:nth-child(1) .tick');
        await first_tick.evaluate(t => t.scrollIntoView({ block: 'center' }));
        await first_tick.click();
        check(await selected.evaluate(b => b.textContent) === 'Save selected: 1 PNG', `the Save selected button says ${await selected.evaluate(b => b.textContent)}`);
        const one = await download(press(selected));
        check(one.name === 'BALLOON.png', `one graphic selected is saved as ${one.name}`);
        await (await section.$('.sheet li:nth-child(1) .tick')).click();
        check(await title() === 'closed', 'the large view opened');
    }

    // Labels, touch targets, a disabled control that looks disabled.
    {
        const unlabelled = await page.evaluate(() => [...document.querySelectorAll('button, select, input:not([hidden]), progress')]
            .filter(e => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim()).map(e => e.outerHTML.slice(0, 80)));
        equal_lists(unlabelled, [], 'controls without a label');
        check(await section.$eval('.remove', b => b.getAttribute('aria-label')) === 'Remove SAMPLE.png', 'the Remove button does not say what it removes');
        check(await page.$eval('#progress', p => p.labels.length) === 1, 'the progress bar has no label');
        const small = await page.evaluate(() => [...document.querySelectorAll('button, select, label.check')].filter(e => e.offsetParent)
            .map(e => [e.className || e.id, e.getBoundingClientRect().height]).filter(([, h]) => h < 44));
        equal_lists(small, [], 'touch targets under 44 px high');
    }

    // The screenshot of the sample sheet at H.
    {
        await section.evaluate(s => s.scrollIntoView());
        await page.evaluate(() => document.querySelectorAll('.sheet li[aria-selected=true]')
            .forEach(l => l.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }))));
        check(await section.$eval('.export-selected', b => b.disabled), 'Save selected is enabled with nothing selected');
        // The whole section in the window, every thumbnail drawn, and
        // no passing message or focus ring over it.
        await page.setViewport({ width: 1100, height: 1900, deviceScaleFactor: 1 });
        await page.evaluate(() => { document.querySelector('#saved').textContent = ''; document.activeElement.blur(); });
        await section.evaluate(s => s.scrollIntoView());
        await page.waitForFunction(() => [...document.querySelectorAll('.sheet:not([hidden]) canvas')].every(c => c.width > 0));
        const shot = path.join(work, 'cardview.png');
        await section.screenshot({ path: shot });
        await page.setViewport({ width: 1100, height: 900, deviceScaleFactor: 1 });
        const last = path.join(source, 'docs', 'cardview.png');
        if (process.env.CARD_UPDATE_SCREENSHOT === '1') {
            fs.copyFileSync(shot, last);
        } else if (fs.existsSync(last)) {
            const now = darkness(fs.readFileSync(shot)), before = darkness(fs.readFileSync(last));
            const worst = Math.max(...now.map((d, i) => Math.abs(d - before[i])));
            const ink = now.reduce((a, b) => a + b, 0) / 64;
            check(worst < 0.15 && ink > 0.03, `the screenshot differs from docs/cardview.png: cell difference ${worst.toFixed(3)}, ink ${ink.toFixed(3)}`);
        } else {
            check(false, 'no docs/cardview.png to compare the screenshot with');
        }
    }
    await remove_all();
    check((await page.$$('section.library')).length === 0, 'the sample stays after Remove');

    // Pairing: files at once in any case and order, or one at a time.
    // Each case: the uploads, one after the other, and the sections then
    // shown with their graphics' names.
    const party = ['CAKE.img', 'HAT.img'];
    const pairing = [
        ['both at once, mixed-case extension', [['SAMPLE.Png', 'SAMPLE.pnm']], { 'SAMPLE.Png': sample_order }],
        ['both at once, upper case', [['SAMPLE.PNG', 'SAMPLE.PNM']], { 'SAMPLE.PNG': sample_order }],
        ['names file in another case only', [['Clip.png', 'CLIP.PNM']], { 'Clip.png': ['SCISSORS.img', 'GLUE.img'] }],
        ['same case first, lower case given first', [['party.pnm', 'PARTY.pnm', 'PARTY.png']], { 'PARTY.png': party }],
        ['same case first, lower case given last', [['PARTY.pnm', 'PARTY.png', 'party.pnm']], { 'PARTY.png': party }],
        ['data file, then names file', [['Clip.png'], ['CLIP.PNM']], { 'Clip.png': ['SCISSORS.img', 'GLUE.img'] }],
        ['names file, then data file', [['PARTY.pnm'], ['PARTY.png']], { 'PARTY.png': party }],
        ['old library, one at a time', [['GROLD.nam'], ['GROLD.dat']], { 'GROLD.dat': ['HEART.img', 'MY_DOG.img', 'Star_.img'] }],
    ];
    const staged = name => {
        const from = name.startsWith('SAMPLE') ? path.join(source, 'examples', `SAMPLE.${name.endsWith('nm') || name.endsWith('NM') ? 'pnm' : 'png'}`) : fixture(name);
        const dir = fs.mkdtempSync(path.join(work, 'files-'));
        fs.copyFileSync(from, path.join(dir, name));
        return path.join(dir, name);
    };
    for (const [what, steps, expected] of pairing) {
        for (const [n, step] of steps.entries()) {
            await upload(step.map(staged));
            if (n === 0 && steps.length > 1 && step[0] === 'Clip.png') {
                const alone = await read_section(await section_of('Clip.png'));
                check(alone.notice.startsWith('Clip.png needs its names file, Clip.pnm.'), `${what}: a lone data file says ${JSON.stringify(alone.notice)}`);
            }
            if (n === 0 && steps.length > 1 && step[0].endsWith('nam') || step[0] === 'PARTY.pnm' && steps.length > 1 && n === 0) {
                const waiting = await page.$eval('#waiting', w => w.textContent);
                check(waiting.includes(`${step[0]} is a names file. Add its data file`), `${what}: a lone names file says ${JSON.stringify(waiting)}`);
            }
        }
        const titles = await page.$$eval('section.library h2', l => l.map(h => h.textContent));
        equal_lists(titles, Object.keys(expected), `${what}: sections`);
        for (const [title, names] of Object.entries(expected)) {
            const s = await section_of(title);
            if (!s) continue;
            const shown = await read_section(s);
            equal_lists(shown.names, names, `${what}: ${title}`);
            check(shown.notice === '', `${what}: ${title} says ${JSON.stringify(shown.notice)}`);
        }
        if (what.startsWith('same case first')) {
            const waiting = await page.$eval('#waiting', w => w.textContent);
            check(waiting.includes('party.pnm is a names file.'), `${what}: the other names file is not named: ${JSON.stringify(waiting)}`);
        }
        await remove_all();
    }
    {
        const shown = await (async () => { await upload([fixture('GROLD.dat'), fixture('GROLD.nam')]); return read_section(await section_of('GROLD.dat')); })();
        check_sheet(shown, 'old library', 'L', ['HEART.img', 'MY_DOG.img', 'Star_.img'], bitmaps('GROLD', 'L'));
        equal_lists(shown.offered, ['L'], 'old library: resolutions offered');
        await remove_all();
    }
    // An old library whose last record is cut short: its three graphics
    // are shown, the third marked damaged, as cardtools lists and checks
    // the same files.
    {
        const dir = fs.mkdtempSync(path.join(work, 'old-cut-'));
        const whole = fs.readFileSync(fixture('GROLD.dat'));
        fs.writeFileSync(path.join(dir, 'OLDCUT.dat'), whole.subarray(0, whole.length - 100));
        fs.copyFileSync(fixture('GROLD.nam'), path.join(dir, 'OLDCUT.nam'));
        await upload([path.join(dir, 'OLDCUT.dat'), path.join(dir, 'OLDCUT.nam')]);
        const shown = await read_section(await section_of('OLDCUT.dat'));
        equal_lists(shown.names, ['HEART.img', 'MY_DOG.img', 'Star_.img'], 'old library cut short: names');
        equal_lists(shown.damaged, [false, false, true], 'old library cut short: graphics marked damaged');
        equal_lists(shown.damage, ['', '', ends_inside], 'old library cut short: what the mark says');
        check_sheet({ ...shown, names: shown.names.slice(0, 2), thumbs: shown.thumbs.slice(0, 2) }, 'old library cut short', 'L',
            ['HEART.img', 'MY_DOG.img'], bitmaps('GROLD', 'L'));
        if (cardtools) {
            let listed = '';
            try {
                listed = execFileSync(cardtools, ['list', '--json', path.join(dir, 'OLDCUT.dat')], { encoding: 'utf8' });
            } catch (e) { listed = e.stdout; }
            const count = JSON.parse(listed)[0].graphics.length;
            check(count === shown.names.length, `old library cut short: cardtools lists ${count} graphics, the page shows ${shown.names.length}`);
        }
        await remove_all();
    }

    // A folder, chosen as a folder and dropped.
    {
        const folder = fs.mkdtempSync(path.join(work, 'folder-'));
        fs.mkdirSync(path.join(folder, 'names'));
        fs.copyFileSync(fixture('LOWHIGH.png'), path.join(folder, 'LOWHIGH.png'));
        fs.copyFileSync(fixture('LOWHIGH.pnm'), path.join(folder, 'names', 'LOWHIGH.pnm'));
        fs.copyFileSync(fixture('GROLD.dat'), path.join(folder, 'GROLD.dat'));
        fs.copyFileSync(fixture('GROLD.nam'), path.join(folder, 'GROLD.nam'));
        fs.writeFileSync(path.join(folder, 'readme.txt'), 'not a library\n');
        await upload([folder], '#folder');
        // Each library is named by its path in the folder.
        const top = path.basename(folder);
        const in_folder = [`${top}/GROLD.dat`, `${top}/LOWHIGH.png`];
        equal_lists((await page.$$eval('section.library h2', l => l.map(h => h.textContent))).sort(), in_folder, 'a chosen folder: sections');
        const shown = await read_section(await section_of(`${top}/LOWHIGH.png`));
        equal_lists(shown.names, ['HEART.img', 'MY_DOG.img', 'Star_.img'], 'a chosen folder: names found in its sub-folder');
        check((await page.$eval('#waiting', w => w.textContent)).includes('readme.txt is not part of a graphics library'), 'a chosen folder: readme.txt is not named');
        await remove_all();
        // Dropped: Chromium may refuse a page from file:// the folder's
        // contents; then the page must say so in words.
        const before = await done_count();
        await cdp.send('Input.dispatchDragEvent', { type: 'dragEnter', x: 200, y: 200, data: { items: [], files: [folder], dragOperationsMask: 1 } });
        await cdp.send('Input.dispatchDragEvent', { type: 'drop', x: 200, y: 200, data: { items: [], files: [folder], dragOperationsMask: 1 } });
        await sleep(500);
        await page.waitForFunction(n => Number(document.body.dataset.done || 0) > n || document.querySelector('#waiting').textContent.includes('folder'), { timeout: 20000 }, before);
        await page.waitForFunction(() => document.body.dataset.state === 'idle');
        const titles = await page.$$eval('section.library h2', l => l.map(h => h.textContent).sort());
        const words = await page.$eval('#waiting', w => w.textContent);
        check(JSON.stringify(titles) === JSON.stringify(in_folder) || words.includes('did not let the page read the dropped folder'),
            `a dropped folder: sections ${titles}, ${JSON.stringify(words)}`);
        reports.push(`a dropped folder: ${titles.length ? `opened ${titles.join(', ')}` : 'Chromium did not let the page read it; the page said so'}`);
        await remove_all();
    }

    // Good libraries and bad files together: each bad one is named, in
    // words, and the rest go on.
    {
        const huge = path.join(work, 'HUGE.png');
        fs.writeFileSync(huge, '');
        fs.truncateSync(huge, 2.2e9);
        fs.copyFileSync(path.join(source, 'docs', 'sample.png'), path.join(work, 'PHOTO.png'));
        fs.writeFileSync(path.join(work, 'notes.txt'), 'not a library\n');
        await upload([fixture('DUPS.png'), fixture('DUPS.pnm'), huge, fixture('CUT.png'), fixture('CUT.pnm'), fixture('RANDOM.png'),
            path.join(work, 'PHOTO.png'), fixture('SHORT.png'), fixture('SHORT.pnm'), fixture('EMPTY.png'), fixture('EMPTY.pnm'),
            fixture('ALONE.pnm'), path.join(work, 'notes.txt'), fixture('LOWONLY.png'), fixture('LOWONLY.pnm'),
            fixture('LOWHIGH.png'), fixture('LOWHIGH.pnm'), fixture('NONAMES.png')]);
        equal_lists(await page.$$eval('section.library h2', l => l.map(h => h.textContent)),
            ['DUPS.png', 'CUT.png', 'EMPTY.png', 'LOWONLY.png', 'LOWHIGH.png', 'NONAMES.png'], 'good and bad files: sections');
        const words = await page.$$eval('#waiting li', l => l.map(e => e.textContent));
        const said = [
            ['HUGE.png is 2.2 GB, larger than any graphics library', 'a file over 2 GB'],
            ['RANDOM.png is not a New Print Shop graphics library', 'noise'],
            ['PHOTO.png is a picture (a PNG image), not a New Print Shop graphics library, so it was left out.', 'a picture'],
            ['SHORT.png is cut short: it ends after 5 bytes, inside the library\'s header', 'a header cut short'],
            ['notes.txt is not part of a graphics library', 'a text file'],
            ['ALONE.pnm is a names file. Add its data file, ALONE.png', 'a names file alone'],
        ];
        for (const [start, what] of said) check(words.some(w => w.startsWith(start)), `${what}: not said; the page says ${JSON.stringify(words)}`);
        check(words.length === said.length, `${words.length} messages about files: ${JSON.stringify(words)}`);
        await summary_in_view('good and bad files');
        // The list of libraries brings the one chosen into view.
        await page.select('#library-list', await (await section_of('LOWHIGH.png')).evaluate(s => s.id.replace('library-', '')));
        await sleep(100);
        check(await (await section_of('LOWHIGH.png')).evaluate(s => { const r = s.getBoundingClientRect(); return r.top >= -1 && r.top < innerHeight / 2; }),
            'the list of libraries does not bring LOWHIGH.png into view');
        // Scrolled by hand, the list names the library in view.
        const dups_id = await (await section_of('DUPS.png')).evaluate(s => { s.scrollIntoView(); return s.id.replace('library-', ''); });
        await sleep(200);
        check(await page.$eval('#library-list', l => l.value) === dups_id, 'the list of libraries does not name the library in view');
        const status = await page.$eval('#status', s => s.textContent);
        check(status === '6 libraries, 17 graphics. 5 files left out. 1 file waits for its data file.', `the counts: ${JSON.stringify(status)}`);

        const dups = ['STAR.img', 'STAR01.img', 'MOON.img', 'MOON01.img', 'MOON02.img'];
        const dups_native = native([fixture('DUPS.png'), fixture('DUPS.pnm')], 'DUPS', 'H');
        equal_lists([...dups_native.keys()].sort(), [...dups].sort(), 'DUPS: cardlux\'s names');
        check_sheet(await read_section(await section_of('DUPS.png')), 'DUPS', 'H', dups, bitmaps('DUPS', 'H'));

        // Cut short in the last high-resolution block: every graphic at L,
        // the third marked damaged at H.
        const cut = await section_of('CUT.png');
        let shown = await read_section(cut);
        equal_lists(shown.names, ['HEART.img', 'MY_DOG.img', 'Star_.img'], 'CUT at H: names');
        equal_lists(shown.damaged, [false, false, true], 'CUT at H: graphics marked damaged');
        equal_lists(shown.damage, ['', '', ends_inside], 'CUT at H: what the mark says');
        check(shown.notice === '1 of the 3 graphics at high resolution (H) is damaged; it is marked below.', `CUT at H: notice ${JSON.stringify(shown.notice)}`);
        check_sheet({ ...shown, names: shown.names.slice(0, 2), thumbs: shown.thumbs.slice(0, 2) }, 'CUT at H', 'H', ['HEART.img', 'MY_DOG.img'], bitmaps('CUT', 'H'));
        await choose(cut, '.resolution', 'L');
        shown = await read_section(cut);
        check_sheet(shown, 'CUT at L', 'L', ['HEART.img', 'MY_DOG.img', 'Star_.img'], bitmaps('CUT', 'L'));
        check(shown.notice === '', `CUT at L: notice ${JSON.stringify(shown.notice)}`);

        shown = await read_section(await section_of('EMPTY.png'));
        check(shown.note === 'This library (EMPTY.png and EMPTY.pnm) is empty: it holds no graphics.', `EMPTY: ${JSON.stringify(shown.note)}`);
        check(await (await section_of('EMPTY.png')).$eval('.export-all', b => b.disabled), 'EMPTY: Save all is enabled');
        shown = await read_section(await section_of('LOWONLY.png'));
        equal_lists(shown.offered, ['L'], 'LOWONLY: resolutions offered');
        check_sheet(shown, 'LOWONLY', 'L', ['HEART.img', 'MY_DOG.img', 'Star_.img'], bitmaps('LOWONLY', 'L'));
        shown = await read_section(await section_of('LOWHIGH.png'));
        equal_lists(shown.offered, ['L', 'H'], 'LOWHIGH: resolutions offered');
        shown = await read_section(await section_of('NONAMES.png'));
        equal_lists(shown.names, ['UNNAMED-001.img', 'UNNAMED-002.img', 'UNNAMED-003.img'], 'NONAMES: names');
        check(shown.notice.startsWith('NONAMES.png needs its names file, NONAMES.pnm.'), `NONAMES: notice ${JSON.stringify(shown.notice)}`);
        fs.rmSync(huge);
        await remove_all();
    }

    // A library with 1.5 GB after its end (sparse): the page reads only
    // what the library needs, and shows it.
    {
        const tailed = path.join(work, 'TAILED.png');
        fs.copyFileSync(fixture('DUPS.png'), tailed);
        fs.truncateSync(tailed, 1.5e9);
        fs.copyFileSync(fixture('DUPS.pnm'), path.join(work, 'TAILED.pnm'));
        await upload([tailed, path.join(work, 'TAILED.pnm')]);
        const s = await section_of('TAILED.png');
        if (s) check_sheet(await read_section(s), 'a library with a long tail', 'H', ['STAR.img', 'STAR01.img', 'MOON.img', 'MOON01.img', 'MOON02.img'], bitmaps('DUPS', 'H'));
        const read = await page.evaluate(() => window.bytes_read['TAILED.png']);
        check(read < 4 << 20, `a library with a long tail: ${read} bytes of it read`);
        fs.rmSync(tailed);
        await remove_all();
    }

    // Names that clash in another letter case or with a device, in one
    // library and across libraries: every entry of the zip stays apart.
    {
        const dir = fs.mkdtempSync(path.join(work, 'clash-'));
        for (const [from, to] of [['CLASH.png', 'CLASH.png'], ['CLASH.pnm', 'CLASH.pnm'], ['CLASH.png', 'clash.png'], ['CLASH.pnm', 'clash.pnm'],
            ['PARTY.png', 'CON.png'], ['PARTY.pnm', 'CON.pnm']])
            fs.copyFileSync(fixture(from), path.join(dir, to));
        await upload(['CLASH.png', 'CLASH.pnm', 'clash.png', 'clash.pnm', 'CON.png', 'CON.pnm'].map(n => path.join(dir, n)));
        const names = ['HEART.img', 'Heart01.img', 'heart02.img', 'CON01.img', 'con02.img'];
        check_sheet(await read_section(await section_of('CLASH.png')), 'CLASH', 'H', names, bitmaps('CLASH', 'H'));
        const one = await section_of('CLASH.png');
        await choose(one, '.format', 'img');
        const zip = unzip((await download(press(await one.$('.export-all')))).bytes);
        equal_lists([...zip.keys()], names.map(n => `CLASH/${n}`), 'CLASH: the zip of one library');
        const every = unzip((await download(press(await page.$('#export-every')))).bytes);
        const entries = [...every.keys()];
        check_zip_names(entries, 'every library', 3);
        // Each library as its own choices say: CLASH as IMG, the others as PNG.
        equal_lists(entries, [...names.map(n => `CLASH/${n}`), ...names.map(n => `clash-2/${n.replace('.img', '.png')}`),
            'CON_/CAKE.png', 'CON_/HAT.png'], 'every library: entries');
        await remove_all();
    }

    // Libraries of one name in different folders, chosen as one folder:
    // each is named by its path, and zipped in its folder, as cardtools
    // export names the folders it makes for a folder. The same files
    // chosen again open nothing more.
    {
        const top = fs.mkdtempSync(path.join(work, 'folders-'));
        const put = (from, to) => { fs.mkdirSync(path.dirname(path.join(top, to)), { recursive: true }); fs.copyFileSync(fixture(from), path.join(top, to)); };
        put('PARTY.png', 'PARTY.png'); put('PARTY.pnm', 'PARTY.pnm');
        put('DUPS.png', 'A/PARTY.png'); put('DUPS.pnm', 'A/PARTY.pnm');
        put('Clip.png', 'B/PARTY.png'); put('CLIP.PNM', 'B/PARTY.pnm');
        // Without a names file of its own: it takes none of another
        // folder's that is its library's own.
        put('ONE.png', 'A/C/PARTY.png');
        await upload([top], '#folder');
        const name = path.basename(top);
        const titles = [`${name}/A/C/PARTY.png`, `${name}/A/PARTY.png`, `${name}/B/PARTY.png`, `${name}/PARTY.png`];
        equal_lists((await page.$$eval('section.library h2', l => l.map(h => h.textContent))).sort(), titles, 'libraries of one name in folders: sections');
        equal_lists((await read_section(await section_of(`${name}/B/PARTY.png`))).names, ['SCISSORS.img', 'GLUE.img'], 'B/PARTY.png: names from its own folder\'s names file');
        equal_lists((await page.$$eval('#library-list option', l => l.map(o => o.textContent))).sort(), titles, 'libraries of one name in folders: the list of libraries');
        const zip = unzip((await download(press(await page.$('#export-every')))).bytes);
        const entries = [...zip.keys()];
        check_zip_names(entries, 'libraries of one name in folders', 4);
        equal_lists(entries.slice().sort(), ['A/C/PARTY/UNNAMED-001.png', 'A/PARTY/MOON.png', 'A/PARTY/MOON01.png', 'A/PARTY/MOON02.png', 'A/PARTY/STAR.png', 'A/PARTY/STAR01.png',
            'B/PARTY/GLUE.png', 'B/PARTY/SCISSORS.png', 'PARTY/CAKE.png', 'PARTY/HAT.png'], 'libraries of one name in folders: the zip');
        if (cardtools) {
            const out = fs.mkdtempSync(path.join(work, 'cardtools-'));
            try {
                execFileSync(cardtools, ['export', '--zip-safe', '-q', '-r', 'h', '-f', 'png', '-o', out, top], { stdio: 'ignore' });
            } catch { /* a library without its names file ends with status 1 */ }
            const theirs = new Map();
            const walk = dir => {
                for (const f of fs.readdirSync(path.join(out, dir), { withFileTypes: true }))
                    if (f.isDirectory()) walk(path.join(dir, f.name)); else theirs.set(path.join(dir, f.name), fs.readFileSync(path.join(out, dir, f.name)));
            };
            walk('');
            equal_lists(entries.slice().sort(), [...theirs.keys()].sort(), 'libraries of one name in folders: entries against cardtools\' files');
            for (const entry of entries) if (theirs.has(entry)) compare_png(zip.get(entry), theirs.get(entry), `libraries of one name in folders: ${entry}`);
        }
        // Chosen again: nothing more is opened, and the page says so.
        await upload([top], '#folder');
        check((await page.$$('section.library')).length === 4, 'a folder chosen again opens its libraries again');
        const again = await page.$eval('#waiting', w => w.textContent);
        check(again.startsWith('These files are open already, so they were not opened again: ') && ['A/PARTY.png', 'A/PARTY.pnm', 'B/PARTY.pnm', 'PARTY.png'].every(f => again.includes(`${name}/${f}`)),
            `a folder chosen again: ${JSON.stringify(again)}`);
        check((await page.$eval('#status', e => e.textContent)).endsWith('7 files were open already.'), `a folder chosen again: the summary says ${await page.$eval('#status', e => e.textContent)}`);
        await remove_all();
        await upload(sample_files);
        await upload(sample_files);
        check((await page.$$('section.library')).length === 1, 'the same files chosen twice open twice');
        await remove_all();
        // Folders whose names differ in letter case alone: their libraries
        // still get folders apart in the zip.
        const cases = fs.mkdtempSync(path.join(work, 'cases-'));
        for (const [dir, from] of [['Cards', 'PARTY'], ['cards', 'CLASH']]) {
            fs.mkdirSync(path.join(cases, dir));
            fs.copyFileSync(fixture(`${from}.png`), path.join(cases, dir, 'PARTY.png'));
            fs.copyFileSync(fixture(`${from}.pnm`), path.join(cases, dir, 'PARTY.pnm'));
        }
        await upload([cases], '#folder');
        const folders = [...unzip((await download(press(await page.$('#export-every')))).bytes).keys()];
        check_zip_names(folders, 'folders that differ in letter case', 2);
        const cake = folders.find(e => e.endsWith('/CAKE.png')), heart = folders.find(e => e.endsWith('/HEART.png'));
        check([cake, heart].sort().join() === ['Cards/PARTY/CAKE.png', 'cards/PARTY-2/HEART.png'].sort().join() ||
            [cake, heart].sort().join() === ['Cards/PARTY-2/CAKE.png', 'cards/PARTY/HEART.png'].sort().join(), `folders that differ in letter case: ${cake}, ${heart}`);
        await remove_all();
    }

    // Every library exported at once against cardtools export --zip-safe
    // on the same libraries: the same folders, file names and SVG bytes,
    // and PNGs with the same chunks and rows.
    if (cardtools) {
        const libs = ['SAMPLE', 'CLASH', 'NONAMES', 'DUPS', 'CUT'];
        const files = libs.flatMap(b => b === 'SAMPLE' ? sample_files : b === 'NONAMES' ? [fixture('NONAMES.png')] : [fixture(`${b}.png`), fixture(`${b}.pnm`)]);
        await upload(files);
        for (const [format, shape, transparent] of [['svg', 'true', false], ['png', 'true', false], ['png', 'square', true], ['img', 'true', false]]) {
            const what = `every library as ${format}, ${shape} shape${transparent ? ', transparent' : ''}`;
            for (const s of await page.$$('section.library')) {
                await choose(s, '.resolution', 'H');
                await choose(s, '.format', format);
                await choose(s, '.shape', shape);
                const box = await s.$('.transparent');
                if (await box.evaluate(b => b.checked) !== transparent) await box.click();
            }
            const zip = unzip((await download(press(await page.$('#export-every')))).bytes);
            const out = fs.mkdtempSync(path.join(work, 'cardtools-'));
            try {
                execFileSync(cardtools, ['export', '--zip-safe', '-q', '-r', 'h', '-f', format, '--shape', shape, ...(transparent ? ['--transparent'] : []), '-o', out,
                    ...libs.map(b => b === 'SAMPLE' ? sample_files[0] : fixture(`${b}.png`))], { stdio: 'ignore' });
            } catch { /* a damaged library ends with status 1 */ }
            const theirs = new Map();
            for (const folder of fs.readdirSync(out))
                for (const name of fs.readdirSync(path.join(out, folder))) theirs.set(`${folder}/${name}`, fs.readFileSync(path.join(out, folder, name)));
            // cardtools leaves out what does not decode whole: the third graphic of CUT at H.
            const ours = [...zip.keys()].filter(n => n !== `CUT/Star_.${format}`);
            equal_lists(ours.slice().sort(), [...theirs.keys()].sort(), `${what}: entries against cardtools' files`);
            for (const name of ours) {
                const a = zip.get(name), b = theirs.get(name);
                if (!b) continue;
                if (format === 'png') compare_png(a, b, `${what}: ${name}`);
                else check(equal_bytes(a, b), `${what}: ${name} differs from cardtools'`);
            }
        }
        await remove_all();
    } else {
        reports.push('cardtools was not given: the exports were compared with the shared writers alone');
    }

    // Removing a library while its sheet is drawn.
    {
        const big = [fixture('BIG.png'), fixture('BIG.pnm')];
        const before = await done_count();
        await (await page.$('#files')).uploadFile(...big);
        await page.waitForFunction(() => document.querySelector('section.library .remove'), { timeout: 20000 });
        await page.evaluate(() => document.querySelector('section.library .remove').click());
        await wait_done(before);
        check((await page.$$('section.library')).length === 0, 'a library removed while drawn stays');
        const status = await page.$eval('#status', s => s.textContent);
        check(!/wrong|error/i.test(status), `removal during drawing: ${JSON.stringify(status)}`);
        // And while another resolution is drawn.
        await upload(big);
        const s = await section_of('BIG.png');
        const again = await done_count();
        await (await s.$('.resolution')).select('M');
        await page.evaluate(() => document.querySelector('section.library .remove').click());
        await wait_done(again);
        check((await page.$$('section.library')).length === 0 && !/wrong|error/i.test(await page.$eval('#status', e => e.textContent)),
            'removal while another resolution is drawn');
    }

    // 200 graphics at H: the sheet, the zip, and the speed figures.
    {
        const big = [fixture('BIG.png'), fixture('BIG.pnm')];
        await page.evaluate(() => {
            window.long_tasks = [];
            new PerformanceObserver(list => { for (const e of list.getEntries()) window.long_tasks.push(Math.round(e.duration)); }).observe({ type: 'longtask' });
        });
        const renderer = async () => {
            const info = await (await browser.target().createCDPSession()).send('SystemInfo.getProcessInfo');
            let rss = 0;
            for (const p of info.processInfo.filter(p => p.type === 'renderer')) {
                try { rss += +/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p.id}/status`, 'latin1'))[1]; } catch { /* gone */ }
            }
            return rss / 1024;
        };
        await page.evaluate(() => window.gc && window.gc());
        const memory_before = await renderer();
        await upload(big);
        const timing = await page.evaluate(() => ({ sheet: +document.body.dataset.lastMs, first: +document.body.dataset.firstPaintMs }));
        const memory_after = await renderer();
        section = await section_of('BIG.png');
        const names = Array.from({ length: 200 }, (_, i) => `PIC${String(i).padStart(3, '0')}.img`);
        const bits = bitmaps('BIG', 'H');
        await choose(section, '.resolution', 'M');
        await choose(section, '.resolution', 'H');
        const switch_ms = await page.evaluate(() => +document.body.dataset.jobMs);
        const tasks = await page.evaluate(() => window.long_tasks);
        check_sheet(await read_section(section), 'BIG at H', 'H', names, bits);
        // Work that takes long shows that it is busy, and can be cancelled.
        {
            await choose(section, '.format', 'svg');
            const before = await done_count(), saved = suggested.size;
            await (await section.$('.export-all')).click();
            await page.waitForFunction(() => !document.querySelector('#busy').hidden, { timeout: 5000 });
            check(await page.$eval('#busy-text', e => e.textContent) === 'Saving BIG.png…', 'the busy line does not say what is done');
            await page.click('#cancel');
            await wait_done(before);
            await sleep(1000);
            check(suggested.size === saved, 'a cancelled zip was saved all the same');
            check(await page.$eval('#busy', e => e.hidden), 'the busy line stays after Cancel');
            await choose(section, '.format', 'png');
        }
        const tasks_before_zip = await page.evaluate(() => window.long_tasks.length);
        const zipped = Date.now();
        const zip = await download(press(await section.$('.export-all')));
        const zip_ms = Date.now() - zipped;
        const files = unzip(zip.bytes);
        const reference = reference_files(bits, 'H', 'true', 'opaque');
        names.forEach((n, i) => compare_png(files.get(`BIG/${n.replace('.img', '.png')}`) || Buffer.alloc(0), reference[i].png, `BIG ${n}`));
        const zip_tasks = (await page.evaluate(() => window.long_tasks)).slice(tasks_before_zip);
        const dir = fs.mkdtempSync(path.join(work, 'timing-'));
        for (const f of big) fs.copyFileSync(f, path.join(dir, path.basename(f)));
        let native_ms = Infinity;
        for (let run = 0; run < 3; run++) {
            for (const f of fs.readdirSync(dir)) if (f.endsWith('.img')) fs.rmSync(path.join(dir, f));
            const t = process.hrtime.bigint();
            execFileSync(cardlux, ['BIG', 'H'], { cwd: dir, stdio: 'ignore' });
            native_ms = Math.min(native_ms, Number(process.hrtime.bigint() - t) / 1e6);
        }
        reports.push(`200 graphics at H: first paint ${timing.first} ms, sheet ready ${timing.sheet} ms after the files were set; native cardlux ${native_ms.toFixed(1)} ms`);
        reports.push(`long tasks (>= 50 ms) while opening and drawing: ${tasks.length ? tasks.join(', ') + ' ms' : 'none'}; while zipping the PNGs (${zip_ms} ms): ${zip_tasks.length ? zip_tasks.join(', ') + ' ms' : 'none'}`);
        reports.push(`back to a resolution already shown: ${switch_ms} ms; renderer memory ${memory_before.toFixed(0)} MB before, ${memory_after.toFixed(0)} MB with the sheet (+${(memory_after - memory_before).toFixed(0)} MB)`);
        await remove_all();
    }

    // A library of one graphic: Save all (zip) saves a zip all the same;
    // the button for every library says what it does.
    {
        await upload([fixture('ONE.png'), fixture('ONE.pnm')]);
        const one = await section_of('ONE.png');
        const zip = await download(press(await one.$('.export-all')));
        check(zip.name === 'ONE-H-PNG.zip', `a library of one graphic saves ${zip.name}`);
        equal_lists([...unzip(zip.bytes).keys()], ['ONE/ALONE.png'], 'a library of one graphic: the zip');
        check(await page.$eval('#saved', e => e.textContent) === 'Saved ONE-H-PNG.zip, 1 PNG file in a zip. Your browser keeps it with its downloads.',
            `a library of one graphic: the save is confirmed as ${JSON.stringify(await page.$eval('#saved', e => e.textContent))}`);
        check(await page.$eval('#export-every', b => b.textContent) === 'Save every library (zip)', 'the button for every library');
        await remove_all();
    }

    // The printed catalogue: each library from a new page, 25 graphics a
    // page, the library's name and the page's number on each; in print
    // every page fits A4 and Letter within margins of 12.7 mm, no graphic
    // is cut across pages, names are at least 3 mm high, and each graphic
    // is the SVG writer's, in its true shape.
    {
        const libs = [['SAMPLE.png', sample_files, 7], ['BIG.png', [fixture('BIG.png'), fixture('BIG.pnm')], 200], ['CUT.png', [fixture('CUT.png'), fixture('CUT.pnm')], 3]];
        await upload(libs.flatMap(l => l[1]));
        const before = await done_count();
        await page.click('#print');
        await wait_done(before);
        check(await page.evaluate(() => window.prints) === 1, 'Print catalogue does not open the print dialog');
        const mm = 96 / 25.4;
        const pages_of = count => Math.ceil(count / 25);
        const read_catalogue = () => page.evaluate(() => {
            const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
            const canvas = document.createElement('canvas').getContext('2d');
            return [...document.querySelectorAll('.print-page')].map(p => ({
                title: p.querySelector('.print-head .title').textContent, number: p.querySelector('.print-head .page-number').textContent,
                box: box(p), shown: p.getClientRects().length > 0,
                cells: [...p.querySelectorAll('.print-cell')].map(c => {
                    const name = c.querySelector('.print-name');
                    canvas.font = getComputedStyle(name).font;
                    return { box: box(c), svg: box(c.querySelector('svg')), name: name.textContent, cap: canvas.measureText('H').actualBoundingBoxAscent,
                        d: c.querySelector('path') ? c.querySelector('path').getAttribute('d') : '' };
                }),
            }));
        });
        await page.emulateMediaType('print');
        const printed = await read_catalogue();
        check(await page.evaluate(() => [...document.body.children].filter(e => e.getClientRects().length > 0).map(e => e.id).join()) === 'catalogue',
            'the print shows more than the catalogue');
        await page.emulateMediaType(null);
        equal_lists(printed.map(p => `${p.title}: ${p.number}`), libs.flatMap(([title, , count]) =>
            Array.from({ length: pages_of(count) }, (_, k) => `${title}: high resolution · Page ${k + 1} of ${pages_of(count)}`)), 'the catalogue\'s pages');
        const inside = (inner, outer) => inner[0] >= outer[0] - 0.5 && inner[1] >= outer[1] - 0.5 && inner[2] <= outer[2] + 0.5 && inner[3] <= outer[3] + 0.5;
        const sample_reference = reference_files(sample_bits.H, 'H', 'true', 'opaque').map(r => /<path fill="#000" d="([^"]*)"/.exec(r.svg.toString())?.[1] ?? '');
        let n = 0;
        for (const [title, , count] of libs) {
            const pages = printed.filter(p => p.title === title);
            const cells = pages.flatMap(p => p.cells);
            const names = title === 'SAMPLE.png' ? sample_order.map(x => x.replace('.img', '')) : title === 'CUT.png' ? ['HEART', 'MY_DOG', 'Star_'] : Array.from({ length: 200 }, (_, i) => `PIC${String(i).padStart(3, '0')}`);
            equal_lists(cells.map(c => c.name), names.map((x, i) => `${i + 1} ${x}${title === 'CUT.png' && i === 2 ? ' (damaged)' : ''}`).slice(0, count), `the catalogue of ${title}: names`);
            for (const p of pages) {
                check(p.box[3] - p.box[1] <= (279.4 - 25.4) * mm && p.box[2] - p.box[0] <= (210 - 25.4) * mm, `the catalogue of ${title}, ${p.number}: ${((p.box[2] - p.box[0]) / mm).toFixed(1)} × ${((p.box[3] - p.box[1]) / mm).toFixed(1)} mm, more than a page holds`);
                for (const c of p.cells) {
                    check(inside(c.svg, c.box) && inside(c.box, p.box), `the catalogue of ${title}: ${c.name} stands out of its page`);
                    check(c.cap >= 3 * mm, `the catalogue of ${title}: ${c.name} is ${(c.cap / mm).toFixed(2)} mm high`);
                    check(Math.abs((c.svg[3] - c.svg[1]) / (c.svg[2] - c.svg[0]) - 312 / 352) < 0.01, `the catalogue of ${title}: ${c.name} is not in its true shape`);
                }
            }
            if (title === 'SAMPLE.png') cells.forEach((c, i) => check(c.d === sample_reference[i], `the catalogue of SAMPLE.png: ${c.name} is not the SVG writer's`));
            n += pages.length;
        }
        // Printed to PDF on A4 and on Letter: as many pages as the
        // catalogue has, so no page ran over onto another.
        const pdf_pages = async format => (Buffer.from(await page.pdf({ format })).toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
        for (const format of ['A4', 'Letter']) check(await pdf_pages(format) === n, `the catalogue printed on ${format}: ${await pdf_pages(format)} pages for ${n}`);
        // Printed from the browser's menu after a change: made again at once.
        await choose(await section_of('SAMPLE.png'), '.resolution', 'L');
        check(await pdf_pages('A4') === n, 'the catalogue printed after a change');
        check(await page.$eval('.print-page .page-number', e => e.textContent) === 'low resolution · Page 1 of 1', 'the catalogue is not made again for a change');
        await remove_all();
    }

    // A phone: two columns or more, crisp thumbnails in true shape.
    {
        const phone = await new_page({ width: 360, height: 740, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
        await phone.goto(page_url);
        await phone.waitForFunction(() => document.body.dataset.state === 'idle');
        const before = await phone.evaluate(() => Number(document.body.dataset.done || 0));
        await (await phone.$('#files')).uploadFile(...sample_files);
        await phone.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle', {}, before);
        const s = await phone.$('section.library');
        for (const letter of ['H', 'M', 'L']) {
            if (letter !== 'H') {
                const n = await phone.evaluate(() => Number(document.body.dataset.done || 0));
                await (await s.$('.resolution')).select(letter);
                await phone.waitForFunction(m => Number(document.body.dataset.done || 0) > m && document.body.dataset.state === 'idle', {}, n);
            }
            const tops = await s.$$eval('.sheet:not([hidden]) li', l => l.map(e => Math.round(e.getBoundingClientRect().top)));
            const columns = tops.filter(t => t === tops[0]).length;
            check(columns >= 2, `a phone at ${letter}: ${columns} column`);
            const shown = await read_section(s);
            check_sheet(shown, `a phone at ${letter}`, letter, sample_order, sample_bits[letter], 2);
        }
        const wide = await phone.evaluate(() => document.documentElement.scrollWidth);
        check(wide <= 360, `a phone: the page is ${wide} px wide`);
        // Taps: on a graphic's box it is selected, and on the graphic it
        // is shown large, filling the screen.
        const items = await s.$$('.sheet:not([hidden]) li');
        const tap = async element => {
            await element.evaluate(e => e.scrollIntoView({ block: 'center' }));
            const b = await element.boundingBox();
            await phone.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
            await sleep(50);
        };
        await tap(await items[1].$('.tick'));
        check(await items[1].evaluate(e => e.getAttribute('aria-selected')) === 'true', 'a phone: a tap on the box does not select the graphic');
        check(!await phone.$eval('#large', d => d.open), 'a phone: a tap on the box opens the large view');
        check(await s.$eval('.export-selected', b => !b.disabled && b.textContent === 'Save selected: 1 PNG'), 'a phone: Save selected after a tap');
        await tap(await items[1].$('.tick'));
        check(await items[1].evaluate(e => e.getAttribute('aria-selected')) === 'false', 'a phone: a second tap on the box leaves the graphic selected');
        await tap(await items[0].$('.frame'));
        check(await phone.$eval('#large', d => d.open), 'a phone: a tap on a graphic does not show it large');
        await check_large(phone, 'a phone\'s large view', sample_bits.L[0], 'L');
        await tap(await phone.$('#large-close'));
        check(!await phone.$eval('#large', d => d.open), 'a phone: Close does not close the large view');
        // The words speak of taps, not of keys, mice or drops.
        const shown_text = (p, selector) => p.$$eval(selector, l => l.filter(e => e.getClientRects().length > 0).map(e => e.textContent.trim().replace(/\s+/g, ' ')));
        equal_lists(await shown_text(phone, 'section.library .hint'), ['Tap a graphic to see it large. To select graphics, tap the box under each.'], 'a phone: the hint');
        equal_lists(await shown_text(phone, '.choose span'), [], 'a phone: the words beside the buttons');
        await phone.close();
        await upload(sample_files);
        equal_lists(await shown_text(page, 'section.library .hint'), ['Click a graphic to see it large. To select graphics, tick the box under each (or Ctrl-click them). With the keyboard: the arrow keys move through the graphics, Space selects, Enter shows one large.'], 'a desktop: the hint');
        equal_lists(await shown_text(page, '.choose span'), ['or drop them anywhere on this page.'], 'a desktop: the words beside the buttons');
        await remove_all();
    }

    // Thumbnails at device pixel ratios 1, 2, 2.625 and 3, on a desktop
    // and on phones: what the screen shows of each is its raster, every
    // column a whole number of device pixels; and the large view fills
    // the window.
    for (const [viewport, letters] of [
        [{ width: 1100, height: 900, deviceScaleFactor: 1 }, ['H', 'M', 'L']],
        [{ width: 1100, height: 900, deviceScaleFactor: 2 }, ['H', 'L']],
        [{ width: 1100, height: 900, deviceScaleFactor: 3 }, ['H', 'M']],
        [{ width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true }, ['H', 'L']],
        [{ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, ['H', 'M']],
    ]) {
        const what = `${viewport.width} × ${viewport.height} at ${viewport.deviceScaleFactor}`;
        const p = await new_page(viewport);
        await open_page(p);
        await give(p, sample_files);
        const s = await p.$('section.library');
        for (const letter of letters) {
            if (letter !== 'H') {
                const n = await p.evaluate(() => Number(document.body.dataset.done || 0));
                await (await s.$('.resolution')).select(letter);
                await p.waitForFunction(m => Number(document.body.dataset.done || 0) > m && document.body.dataset.state === 'idle', {}, n);
            }
            await s.evaluate(e => e.querySelector('.sheet:not([hidden]) li').scrollIntoView({ block: 'center' }));
            await p.waitForFunction(() => [...document.querySelectorAll('.sheet:not([hidden]) li')].every(li => {
                const r = li.getBoundingClientRect();
                return r.bottom < 0 || r.top > innerHeight || li.querySelector('canvas').width > 0;
            }));
            check(await s.$eval('.sheet:not([hidden])', l => !l.classList.contains('fit')), `${what} at ${letter}: the thumbnails are scaled down`);
            await check_columns(p, `${what} at ${letter}`, sample_bits[letter], letter);
        }
        const last = letters[letters.length - 1];
        await (await s.$('.sheet:not([hidden]) li .frame')).click();
        await check_large(p, `the large view at ${what}`, sample_bits[last][0], last);
        await p.close();
    }

    // The size control: small thumbnails fit more a row, large ones
    // fewer; thumbnails grow with the zoom (at 200 %, half the CSS pixels
    // and twice the device pixels to each) and stay exact.
    {
        const p = await new_page({ width: 1366, height: 900, deviceScaleFactor: 1 });
        await open_page(p);
        await give(p, [fixture('BIG.png'), fixture('BIG.pnm')]);
        const s = await p.$('section.library');
        const measure = () => s.evaluate(e => {
            const items = [...e.querySelectorAll('.sheet:not([hidden]) li')];
            const tops = items.map(i => Math.round(i.getBoundingClientRect().top));
            const c = items[0].querySelector('canvas').getBoundingClientRect();
            return { columns: tops.filter(t => t === tops[0]).length, width: c.width * devicePixelRatio,
                fit: e.querySelector('.sheet:not([hidden])').classList.contains('fit'), said: !e.querySelector('.fitted').hidden };
        });
        const medium = await measure();
        await p.select('#size', 'small');
        const small = await measure();
        await p.select('#size', 'large');
        const large = await measure();
        await p.select('#size', 'medium');
        check(medium.columns >= 3 && !medium.fit && !medium.said, `medium thumbnails at H: ${JSON.stringify(medium)}`);
        check(small.columns >= 2 * medium.columns && small.fit && small.said, `small thumbnails at H: ${JSON.stringify(small)}`);
        check(large.columns < medium.columns && large.width > medium.width && !large.fit, `large thumbnails at H: ${JSON.stringify(large)}`);
        await p.setViewport({ width: 683, height: 900, deviceScaleFactor: 2 });
        await p.waitForFunction(() => document.querySelector('#switcher').dataset.ratio === '2', { timeout: 10000 });
        const zoomed = await measure();
        check(zoomed.width >= 1.9 * medium.width && !zoomed.fit, `thumbnails at 200 %: ${zoomed.width} device pixels wide, at 100 % ${medium.width}`);
        await s.evaluate(e => e.querySelector('.sheet li').scrollIntoView({ block: 'center' }));
        await sleep(200);
        await check_columns(p, 'BIG at 200 %', bitmaps('BIG', 'H'), 'H');

        // Deep in the sheet, the bars are at the top of the window, and
        // their controls are there to use.
        await p.setViewport({ width: 1366, height: 900, deviceScaleFactor: 1 });
        await p.waitForFunction(() => document.querySelector('#switcher').dataset.ratio === '1', { timeout: 10000 });
        await p.evaluate(() => window.scrollTo(0, document.querySelector('.sheet li:nth-child(100)').getBoundingClientRect().top + scrollY));
        await sleep(200);
        const bars = await p.evaluate(() => Object.fromEntries(['#library-list', '#size', '#export-every', '#print', 'section .resolution', 'section .format',
            'section .export-selected', 'section .export-all'].map(selector => {
            const e = document.querySelector(selector), r = e.getBoundingClientRect();
            return [selector, r.top >= 0 && r.bottom < 200 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === e];
        })));
        equal_lists(Object.entries(bars).filter(([, ok]) => !ok).map(([selector]) => selector), [], 'controls not at hand deep in the sheet');
        // A narrower window (the same device pixel ratio): the thumbnails are sized again to fit it.
        await p.setViewport({ width: 320, height: 900, deviceScaleFactor: 1 });
        await p.waitForFunction(() => document.documentElement.scrollWidth <= 320, { timeout: 5000 }).catch(() => {});
        check(await p.evaluate(() => document.documentElement.scrollWidth) <= 320, `a window 320 pixels wide: the page is ${await p.evaluate(() => document.documentElement.scrollWidth)} wide`);
        await p.close();
    }

    // Pictures made into a library in the page, against cardtools pack.
    await make_library_test();

    // axe finds no violation: with libraries open, a message shown,
    // pictures in the panel that makes a library, and the large view open. (Its script is let in past the page's CSP.)
    {
        const checked = await new_page();
        await checked.setBypassCSP(true);
        await checked.goto(page_url);
        await checked.waitForFunction(() => document.body.dataset.state === 'idle');
        const before = await checked.evaluate(() => Number(document.body.dataset.done || 0));
        await (await checked.$('#files')).uploadFile(...sample_files, fixture('CUT.png'), fixture('CUT.pnm'), fixture('ALONE.pnm'), fixture('RANDOM.png'));
        await checked.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle', {}, before);
        const pictures = await checked.evaluate(() => Number(document.body.dataset.done || 0));
        await (await checked.$('#make-files')).uploadFile(...['Drawing.png', 'EXACT.pbm', 'notes.png'].map(f => path.join(work, 'pictures', f)));
        await checked.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle', {}, pictures);
        await checked.addScriptTag({ path: path.join(npm, 'node_modules', 'axe-core', 'axe.min.js') });
        const axe = () => checked.evaluate(async () => (await axe.run(document)).violations.map(v => `${v.id}: ${v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(', ')}`));
        equal_lists(await axe(), [], 'axe on the sheets');
        await (await checked.$('.sheet li')).click();
        equal_lists(await axe(), [], 'axe on the large view');
        await checked.close();
    }

    // Without WebAssembly the page says so.
    {
        const bare = await new_page();
        await bare.evaluateOnNewDocument(() => { delete window.WebAssembly; });
        await bare.goto(page_url);
        await bare.waitForFunction(() => document.body.dataset.state === 'no-wasm', { timeout: 10000 });
        check(await bare.$eval('#nowasm', e => !e.hidden && e.textContent.includes('needs WebAssembly')), 'without WebAssembly the page says nothing');
        check(await bare.$eval('#choose', b => b.disabled), 'without WebAssembly the Choose button is enabled');
        const looks = await bare.$eval('#choose', b => getComputedStyle(b).color);
        await bare.close();
        const enabled = await page.$eval('#choose', b => getComputedStyle(b).color);
        check(looks !== enabled, `a disabled button looks like an enabled one (${looks})`);
    }
} catch (e) {
    check(false, `the test stopped: ${e.stack}`);
} finally {
    await browser.close();
}
for (const line of reports) console.log(line);
console.log(failures ? `${failures} checks failed` : 'every check passed');
process.exit(failures ? 1 : 0);
