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

// The pixel size a PNG says it has, in pixels per metre: a graphic pixel is
// 61 µm wide and 88 µm high, made of 2 × 3 PNG pixels in the true shape
// and of one square pixel otherwise.
const expected_phys = { true: [Math.round(2e6 / 61), Math.round(3e6 / 88)], square: [Math.round(1e6 / 61), Math.round(1e6 / 88)] };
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
function check_zip_names(names, what) {
    const seen = new Set();
    for (const name of names) {
        const parts = name.split('/');
        check(parts.length === 2 && parts.every(p => p && p !== '.' && p !== '..' && !/[\\:*?"<>|\u0000-\u001f]/.test(p) && !/[. ]$/.test(p)),
            `${what}: entry ${JSON.stringify(name)} is no file in a folder`);
        check(!parts.some(device), `${what}: entry ${name} uses a device name`);
        check(!seen.has(name.toLowerCase()), `${what}: entry ${name} clashes with another in another letter case`);
        seen.add(name.toLowerCase());
    }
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
    return page;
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
        const box = { width: c.clientWidth, height: c.clientHeight };
        thumbs.push({ width: c.width, height: c.height, bits: btoa(text), grey, css_width: box.width, css_height: box.height,
            fit: c.classList.contains('fit'), rendering: getComputedStyle(c).imageRendering });
    }
    const hidden = e => !e || e.hidden;
    return {
        title: s.querySelector('h2').textContent,
        // Each graphic's name, here as its IMG file is named.
        names: items.map(i => `${i.querySelector('.name').textContent}.img`),
        labels: items.map(i => i.textContent),
        damaged: items.map(i => !!i.querySelector('.bad')),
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
        check(Number.isInteger(Math.round(scale * 1000) / 1000) && Math.abs(t.css_height * ratio / t.height - scale) < 0.01,
            `${what} ${name}: shown at ${scale} device pixels per pixel`);
    });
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
    check(await section.evaluate(s => { const r = s.getBoundingClientRect(); return r.top >= 0 && r.top < innerHeight; }), 'the new section is out of sight');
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
        const large = await page.$eval('#large-canvas', c => ({ w: c.clientWidth, h: c.clientHeight, cw: c.width, ch: c.height }));
        check(Number.isInteger(large.w / large.cw) && Math.abs(large.h / large.w - 312 / 352) < 0.01, `the large view is ${large.w} × ${large.h} for ${large.cw} × ${large.ch}`);
        const saved = await download(press(await page.$('#large-save')));
        check(saved.name === 'STAR.png', `the large view saves ${saved.name}`);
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
        check(await selected.evaluate(b => b.textContent) === 'Save selected (2)', 'the Save selected button does not count the selection');
        const zip = await download(press(selected));
        equal_lists([...unzip(zip.bytes).keys()], ['SAMPLE/HEART.png', 'SAMPLE/BALLOON.png'], 'the selection\'s zip');
        // A click opens the large view too.
        await (await section.$('.sheet li:nth-child(5)')).click();
        check(await title() === '5 of 7: SUN', `a click opens ${await title()}`);
        await page.keyboard.press('Escape');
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
        const shot = path.join(work, 'cardview.png');
        await section.screenshot({ path: shot });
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
        equal_lists((await page.$$eval('section.library h2', l => l.map(h => h.textContent))).sort(), ['GROLD.dat', 'LOWHIGH.png'], 'a chosen folder: sections');
        const shown = await read_section(await section_of('LOWHIGH.png'));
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
        check(JSON.stringify(titles) === JSON.stringify(['GROLD.dat', 'LOWHIGH.png']) || words.includes('did not let the page read the dropped folder'),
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
            ['PHOTO.png is not a New Print Shop graphics library', 'a picture'],
            ['SHORT.png is cut short: it ends after 5 bytes, inside the library\'s header', 'a header cut short'],
            ['notes.txt is not part of a graphics library', 'a text file'],
            ['ALONE.pnm is a names file. Add its data file, ALONE.png', 'a names file alone'],
        ];
        for (const [start, what] of said) check(words.some(w => w.startsWith(start)), `${what}: not said; the page says ${JSON.stringify(words)}`);
        check(words.length === said.length, `${words.length} messages about files: ${JSON.stringify(words)}`);
        // The section opened last is in view, below the others.
        check(await (await section_of('NONAMES.png')).evaluate(s => { const r = s.getBoundingClientRect(); return r.top >= -1 && r.top < innerHeight; }),
            'the section opened last, NONAMES.png, is out of sight');
        // The list of libraries brings the one chosen into view.
        await page.select('#library-list', await (await section_of('LOWHIGH.png')).evaluate(s => s.id.replace('library-', '')));
        await sleep(100);
        check(await (await section_of('LOWHIGH.png')).evaluate(s => { const r = s.getBoundingClientRect(); return r.top >= -1 && r.top < innerHeight / 2; }),
            'the list of libraries does not bring LOWHIGH.png into view');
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
        check(shown.notice === '1 of the 3 graphics at H are damaged; they are marked below.', `CUT at H: notice ${JSON.stringify(shown.notice)}`);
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
        check_zip_names(entries, 'every library');
        // Each library as its own choices say: CLASH as IMG, the others as PNG.
        equal_lists(entries, [...names.map(n => `CLASH/${n}`), ...names.map(n => `clash-2/${n.replace('.img', '.png')}`),
            'CON_/CAKE.png', 'CON_/HAT.png'], 'every library: entries');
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
        await phone.close();
    }

    // axe finds no violation: with libraries open, a message shown, and
    // the large view open. (Its script is let in past the page's CSP.)
    {
        const checked = await new_page();
        await checked.setBypassCSP(true);
        await checked.goto(page_url);
        await checked.waitForFunction(() => document.body.dataset.state === 'idle');
        const before = await checked.evaluate(() => Number(document.body.dataset.done || 0));
        await (await checked.$('#files')).uploadFile(...sample_files, fixture('CUT.png'), fixture('CUT.pnm'), fixture('ALONE.pnm'), fixture('RANDOM.png'));
        await checked.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle', {}, before);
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
