// The browser test of cardview.html: headless Chromium opens the page from
// file:// and gets libraries through the page's own file input, as a person
// would. It checks the graphics shown (count, names, alt text, the pixels of
// every canvas against the bitmaps the fixture was built from), the IMG,
// PNG and zip downloads against the native cardlux on the same files, the
// notices for bad input, and that the page makes no request at all.
//
//   node browser_test.mjs <page> <work dir> <cardlux> <fixtures dir> <source dir> <npm dir>
//
// With CARD_UPDATE_SCREENSHOT=1 the screenshot of the sample sheet replaces
// docs/cardview.png; without, it is compared loosely with that one.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [page_path, work, cardlux, fixtures, source, npm] = process.argv.slice(2);
const puppeteer = createRequire(path.resolve(npm, 'node_modules', 'index.js'))('puppeteer-core');
const fixture = name => path.join(fixtures, name);

let failures = 0;
function check(ok, what) {
    if (!ok) {
        failures++;
        console.log(`FAIL: ${what}`);
    }
}
const equal_bytes = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
const equal_lists = (a, b, what) => check(JSON.stringify(a) === JSON.stringify(b),
    `${what}: ${JSON.stringify(a)}, expected ${JSON.stringify(b)}`);

// The native cardlux on the same files, in a fresh directory that holds
// only them (and an empty names file where the page makes one): the IMG
// files it wrote, and what it printed after its banner apart from the
// progress lines.
function native(files, base, letter, { empty_names = false } = {}) {
    const dir = fs.mkdtempSync(path.join(work, 'native-'));
    for (const f of files) fs.copyFileSync(f, path.join(dir, path.basename(f)));
    if (empty_names) fs.writeFileSync(path.join(dir, `${base}.pnm`), '');
    let out;
    try {
        out = execFileSync(cardlux, [base, letter], { cwd: dir });
    } catch (e) {
        out = e.stdout;
    }
    const text = out.toString('latin1');
    const end = '*************** THANKS !! ********************\n\n';
    const message = text.slice(text.indexOf(end) + end.length).replace(/\r {12}\r\w+\.img/g, '')
        .replace(/^\n+|\n+$/g, '');
    const imgs = new Map();
    for (const name of fs.readdirSync(dir))
        if (name.endsWith('.img')) imgs.set(name, fs.readFileSync(path.join(dir, name)));
    return { imgs, message };
}

// The source bitmaps of graphics `first` to `last` of a fixture library.
function bitmaps(base, letter, first, last) {
    const size = { L: 11 * 52, M: 22 * 104, H: 44 * 208 }[letter];
    const all = fs.readFileSync(fixture(`${base}.${letter}.bits`));
    const out = [];
    for (let i = first; i < last; i++) out.push(all.subarray(i * size, (i + 1) * size));
    return out;
}

const geometry = { L: [88, 52], M: [176, 104], H: [352, 208] };

// A PNG as netpbm decodes it: width, height and the PBM raster (1 is black).
function decode_png(bytes) {
    let out;
    try {
        out = execFileSync('pngtopnm', [], { input: bytes, stdio: ['pipe', 'pipe', 'ignore'] });
    } catch {
        return { width: 0, height: 0, bits: Buffer.alloc(0) };
    }
    const head = /^P4\s+(\d+)\s+(\d+)\s/.exec(out.toString('latin1', 0, 32));
    if (!head) return { width: 0, height: 0, bits: Buffer.alloc(0) };
    return { width: +head[1], height: +head[2], bits: out.subarray(head[0].length) };
}

// The rows of a true-shape PNG: the bitmap's rows, each repeated so that a
// pixel 88 µm high becomes 88/61 pixels 61 µm high, nearest row first.
function true_shape(bits, letter) {
    const [width, height] = geometry[letter];
    const bpr = width / 8, rows = Math.round(height * 88 / 61);
    const out = Buffer.alloc(rows * bpr);
    for (let y = 0; y < rows; y++) bits.copy(out, y * bpr, Math.floor((y + 0.5) * height / rows) * bpr, Math.floor((y + 0.5) * height / rows) * bpr + bpr);
    return { width, height: rows, bits: out };
}

function unzip(bytes) {
    const dir = fs.mkdtempSync(path.join(work, 'zip-'));
    fs.writeFileSync(path.join(dir, 'all.zip'), bytes);
    execFileSync('python3', ['-m', 'zipfile', '-e', 'all.zip', 'files'], { cwd: dir });
    const files = new Map();
    for (const name of fs.readdirSync(path.join(dir, 'files'))) files.set(name, fs.readFileSync(path.join(dir, 'files', name)));
    return files;
}

const user_data = fs.mkdtempSync(path.join(work, 'chromium-'));
const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${user_data}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
    ignoreDefaultArgs: ['--user-data-dir'],
});
const page = await browser.newPage();
await page.setViewport({ width: 1100, height: 900, deviceScaleFactor: 1 });
const page_url = `file://${path.resolve(page_path)}`;

// Nothing may leave the page: the only request is the page itself; blob:
// URLs are the page's own downloads.
page.on('request', r => check(r.url() === page_url || r.url().startsWith('blob:'), `request from the page: ${r.url().slice(0, 120)}`));
page.on('pageerror', e => check(false, `error in the page: ${e.message}`));
page.on('console', m => check(m.type() !== 'error' && m.type() !== 'warn', `console ${m.type()}: ${m.text().slice(0, 200)}`));

const cdp = await page.createCDPSession();
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
const suggested = new Map();
let download_done = null;
cdp.on('Browser.downloadWillBegin', e => { if (process.env.DEBUG) console.log('begin', e.guid, e.suggestedFilename); suggested.set(e.guid, e.suggestedFilename); });
cdp.on('Browser.downloadProgress', e => {
    if (process.env.DEBUG && e.state !== 'inProgress') console.log('progress', e.guid, e.state);
    if (e.state === 'completed' && download_done) download_done(e.guid);
});

// Presses Enter on a button, as a keyboard user would, and returns the file
// it saved.
async function download(button) {
    const done = new Promise(resolve => { download_done = resolve; });
    // Chromium lets a page start no more than ten downloads a second.
    await new Promise(resolve => setTimeout(resolve, 120));
    await button.focus();
    await page.keyboard.press('Enter');
    const guid = await Promise.race([done, new Promise(resolve => setTimeout(() => resolve(null), 20000))]);
    download_done = null;
    if (!guid) {
        check(false, 'a download did not come');
        return { name: '', bytes: Buffer.alloc(0) };
    }
    return { name: suggested.get(guid), bytes: fs.readFileSync(path.join(downloads, guid)) };
}

const done_count = () => page.evaluate(() => Number(document.body.dataset.done || 0));
const wait_done = before => page.waitForFunction(n => Number(document.body.dataset.done || 0) > n && document.body.dataset.state === 'idle',
    { timeout: 60000 }, before);

async function upload(paths) {
    const before = await done_count();
    const started = Date.now();
    await (await page.$('#files')).uploadFile(...paths);
    await wait_done(before);
    return Date.now() - started;
}

async function choose_resolution(section, letter) {
    const before = await done_count();
    await (await section.$('.resolution')).select(letter);
    await wait_done(before);
}

// What a library's section shows, with every canvas read back at its own
// size as a PBM raster (1 is black); `grey` counts pixels neither black nor
// white.
const read_section = section => section.evaluate(s => ({
    title: s.querySelector('h2').textContent,
    names: [...s.querySelectorAll('.name')].map(e => e.textContent),
    alt: [...s.querySelectorAll('canvas')].map(c => c.getAttribute('aria-label')),
    notice: s.querySelector('.notice').hidden ? '' : s.querySelector('.notice').textContent,
    letter: s.querySelector('.resolution').value,
    canvases: [...s.querySelectorAll('canvas')].map(c => {
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const bits = new Uint8Array(c.width * c.height / 8);
        let grey = 0;
        for (let i = 0; i < c.width * c.height; i++) {
            const v = data[4 * i];
            if (v < 128) bits[i >> 3] |= 0x80 >> (i & 7);
            if ((v !== 0 && v !== 255) || data[4 * i + 3] !== 255 || data[4 * i + 1] !== v || data[4 * i + 2] !== v) grey++;
            }
        let text = '';
        for (const b of bits) text += String.fromCharCode(b);
        return { width: c.width, height: c.height, bits: btoa(text), grey };
    }),
}));

// The sheet of a library at `letter` against the expected names and
// bitmaps, and against the native cardlux's files.
function check_sheet(shown, what, letter, names, expected_bits, reference) {
    equal_lists(shown.names, names, `${what} names`);
    equal_lists(shown.alt, names, `${what} alt text`);
    check(shown.letter === letter, `${what}: resolution ${shown.letter}, expected ${letter}`);
    equal_lists([...reference.imgs.keys()].sort(), [...names].sort(), `${what}: names of cardlux's files`);
    const [width, height] = geometry[letter];
    shown.canvases.forEach((c, i) => {
        check(c.width === width && c.height === height, `${what} ${names[i]}: canvas ${c.width} × ${c.height}`);
        check(c.grey === 0, `${what} ${names[i]}: ${c.grey} pixels neither black nor white`);
        check(equal_bytes(Buffer.from(c.bits, 'base64'), expected_bits[i]), `${what} ${names[i]}: pixels differ from the bitmap`);
    });
}

// The rows of an IMG file as the test reads them: 16 header bytes, then per
// row 0x80, the byte count and the bytes.
function img_rows(img, letter) {
    const bpr = geometry[letter][0] / 8;
    const rows = [];
    for (let at = 16; at < img.length; at += bpr + 2) rows.push(img.subarray(at + 2, at + 2 + bpr));
    return Buffer.concat(rows);
}

async function check_downloads(section, what, letter, names, expected_bits, reference) {
    const items = await section.$$('.sheet li');
    for (const [i, item] of items.entries()) {
        const img = await download(await item.$('.img'));
        check(img.name === names[i], `${what}: IMG saved as ${img.name}, expected ${names[i]}`);
        check(equal_bytes(img.bytes, reference.imgs.get(names[i]) || []), `${what} ${names[i]}: IMG differs from cardlux's`);
        const png = await download(await item.$('.png'));
        check(png.name === names[i].replace(/\.img$/, '.png'), `${what}: PNG saved as ${png.name}`);
        const decoded = decode_png(png.bytes);
        const [width, height] = geometry[letter];
        check(decoded.width === width && decoded.height === height && equal_bytes(decoded.bits, expected_bits[i]),
            `${what} ${names[i]}: PNG does not decode to the bitmap`);
    }
}

async function check_zips(section, what, letter, names, expected_bits, reference, base) {
    const imgs = await download(await section.$('.zip-img'));
    check(imgs.name === `${base}-${letter}-IMG.zip`, `${what}: IMG zip saved as ${imgs.name}`);
    const files = unzip(imgs.bytes);
    equal_lists([...files.keys()].sort(), [...names].sort(), `${what}: files in the IMG zip`);
    for (const name of names) check(equal_bytes(files.get(name) || [], reference.imgs.get(name)), `${what} ${name}: IMG in the zip differs from cardlux's`);

    const pngs = await download(await section.$('.zip-png'));
    check(pngs.name === `${base}-${letter}-PNG.zip`, `${what}: PNG zip saved as ${pngs.name}`);
    const png_files = unzip(pngs.bytes);
    const png_names = names.map(n => n.replace(/\.img$/, '.png'));
    equal_lists([...png_files.keys()].sort(), [...png_names].sort(), `${what}: files in the PNG zip`);
    png_names.forEach((name, i) => {
        const decoded = decode_png(png_files.get(name) || Buffer.alloc(0));
        check(equal_bytes(decoded.bits, expected_bits[i]), `${what} ${name}: PNG in the zip does not decode to the bitmap`);
    });
}

// A screenshot that shows the sheet: the share of dark pixels in each cell
// of an 8 × 8 grid, compared with the last screenshot's.
function darkness(png) {
    const out = execFileSync('sh', ['-c', 'pngtopnm | ppmtopgm'], { input: png });
    const head = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(out.toString('latin1', 0, 40));
    const width = +head[1], height = +head[2], grey = out.subarray(head[0].length);
    const cells = new Array(64).fill(0);
    for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++)
            if (grey[y * width + x] < 128) cells[Math.floor(8 * y / height) * 8 + Math.floor(8 * x / width)] += 64 / (width * height);
    return cells;
}

try {
    await page.goto(page_url);
    await page.waitForFunction(() => document.body.dataset.state === 'idle');

    // The bundled sample, chosen with the keyboard through the file chooser.
    const sample_files = ['SAMPLE.png', 'SAMPLE.pnm'].map(f => path.join(source, 'examples', f));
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
    let [section] = await page.$$('section.library');
    for (const letter of ['H', 'M', 'L']) {
        if (letter !== 'H') await choose_resolution(section, letter);
        const reference = native(sample_files, 'SAMPLE', letter);
        const shown = await read_section(section);
        const names = [...reference.imgs.keys()];
        // The sample's names in library order, from the sample's drawing program.
        const order = ['HEART.img', 'STAR.img', 'BALLOON.img', 'HOUSE.img', 'SUN.img', 'GIFT_BOX.img', 'Party_.img'];
        check(names.length === order.length, `sample: cardlux wrote ${names.length} files`);
        const bits = order.map(n => img_rows(reference.imgs.get(n) || Buffer.alloc(0), letter));
        check_sheet(shown, `sample at ${letter}`, letter, order, bits, reference);
        check(shown.notice === '', `sample at ${letter}: notice ${shown.notice}`);
        if (letter === 'H') {
            await check_downloads(section, 'sample at H', letter, order, bits, reference);
            await check_zips(section, 'sample at H', letter, order, bits, reference, 'SAMPLE');
            // The true-shape PNG, one by one and in the zip.
            await (await section.$('.true-shape')).click();
            const first = await download(await section.$('.sheet li .png'));
            const want = true_shape(bits[0], letter);
            const got = decode_png(first.bytes);
            check(got.width === want.width && got.height === want.height && equal_bytes(got.bits, want.bits),
                `sample: true-shape PNG ${got.width} × ${got.height}, expected ${want.width} × ${want.height} with the rows repeated`);
            const zip = await download(await section.$('.zip-png'));
            check(zip.name === 'SAMPLE-H-PNG-true-shape.zip', `sample: true-shape zip saved as ${zip.name}`);
            const files = unzip(zip.bytes);
            order.forEach((name, i) => {
                const t = true_shape(bits[i], letter);
                const d = decode_png(files.get(name.replace(/\.img$/, '.png')) || Buffer.alloc(0));
                check(d.height === t.height && equal_bytes(d.bits, t.bits), `sample: true-shape ${name} in the zip`);
            });
            await (await section.$('.true-shape')).click();
        }
    }
    await choose_resolution(section, 'H');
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
    await page.evaluate(() => document.querySelector('section.library .remove').click());
    check((await page.$$('section.library')).length === 0, 'the sample stays after Remove');

    // The same files dropped on the page, with upper-case extensions.
    {
        const before = await done_count();
        const files = sample_files.map(f => [path.basename(f).toUpperCase(), fs.readFileSync(f).toString('base64')]);
        await page.evaluate(files => {
            const transfer = new DataTransfer();
            for (const [name, bytes] of files)
                transfer.items.add(new File([Uint8Array.from(atob(bytes), c => c.charCodeAt(0))], name));
            document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, files);
        await wait_done(before);
        const dropped = await page.$$('section.library');
        check(dropped.length === 1, `${dropped.length} sections after the drop`);
        if (dropped.length === 1) {
            const shown = await read_section(dropped[0]);
            check(shown.title === 'SAMPLE.PNG' && shown.names.length === 7 && shown.notice === '',
                `dropped sample: ${shown.title}, ${shown.names.length} graphics, notice ${JSON.stringify(shown.notice)}`);
        }
        await page.evaluate(() => document.querySelectorAll('section.library .remove').forEach(b => b.click()));
    }

    // 200 graphics, the most a library holds.
    const big_files = [fixture('BIG.png'), fixture('BIG.pnm')];
    const wall = await upload(big_files);
    const page_ms = await page.evaluate(() => Number(document.body.dataset.lastMs));
    [section] = await page.$$('section.library');
    {
        const names = Array.from({ length: 200 }, (_, i) => `PIC${String(i).padStart(3, '0')}.img`);
        const reference = native(big_files, 'BIG', 'H');
        const bits = bitmaps('BIG', 'H', 0, 200);
        check_sheet(await read_section(section), 'BIG at H', 'H', names, bits, reference);
        await check_zips(section, 'BIG at H', 'H', names, bits, reference, 'BIG');
    }
    console.log(`200 graphics at H: ${page_ms} ms from the files' arrival to the full sheet (${wall} ms with the upload)`);
    await page.evaluate(() => document.querySelector('section.library .remove').click());

    // Several libraries at once, bad ones among them.
    fs.copyFileSync(path.join(source, 'docs', 'sample.png'), path.join(work, 'PHOTO.png'));
    fs.writeFileSync(path.join(work, 'notes.txt'), 'not a library\n');
    await upload([fixture('DUPS.png'), fixture('DUPS.pnm'), fixture('CUT.png'), fixture('CUT.pnm'),
        fixture('NONAMES.png'), fixture('RANDOM.png'), path.join(work, 'PHOTO.png'), fixture('ALONE.pnm'),
        path.join(work, 'notes.txt')]);
    const sections = await page.$$('section.library');
    const titles = await Promise.all(sections.map(s => s.$eval('h2', h => h.textContent)));
    equal_lists(titles, ['DUPS.png', 'CUT.png', 'NONAMES.png', 'RANDOM.png', 'PHOTO.png', 'ALONE.pnm', 'Not a library'], 'sections');

    // Duplicate names, and a names file that runs out after the third.
    {
        const names = ['STAR.img', 'STAR01.img', 'MOON.img', 'MOON01.img', 'MOON02.img'];
        const reference = native([fixture('DUPS.png'), fixture('DUPS.pnm')], 'DUPS', 'H');
        const bits = bitmaps('DUPS', 'H', 0, 5);
        check_sheet(await read_section(sections[0]), 'DUPS', 'H', names, bits, reference);
        await check_downloads(sections[0], 'DUPS', 'H', names, bits, reference);
    }
    // Cut short in the last high-resolution block: two graphics and the
    // message at H, every graphic at L.
    {
        const files = [fixture('CUT.png'), fixture('CUT.pnm')];
        let reference = native(files, 'CUT', 'H');
        let shown = await read_section(sections[1]);
        check_sheet(shown, 'CUT at H', 'H', ['HEART.img', 'MY_DOG.img'], bitmaps('CUT', 'H', 0, 2), reference);
        check(shown.notice === 'Unexpected end of file in CUT.png', `CUT at H: notice ${JSON.stringify(shown.notice)}`);
        check(shown.notice === reference.message, `CUT at H: cardlux says ${JSON.stringify(reference.message)}`);
        await check_downloads(sections[1], 'CUT at H', 'H', ['HEART.img', 'MY_DOG.img'], bitmaps('CUT', 'H', 0, 2), reference);
        await choose_resolution(sections[1], 'L');
        reference = native(files, 'CUT', 'L');
        shown = await read_section(sections[1]);
        check_sheet(shown, 'CUT at L', 'L', ['HEART.img', 'MY_DOG.img', 'Star_.img'], bitmaps('CUT', 'L', 0, 3), reference);
        check(shown.notice === '', `CUT at L: notice ${JSON.stringify(shown.notice)}`);
    }
    // No names file: the fallback name, numbered.
    {
        const reference = native([fixture('NONAMES.png')], 'NONAMES', 'H', { empty_names: true });
        check_sheet(await read_section(sections[2]), 'NONAMES', 'H', ['UNNAMED.img', 'UNNAME01.img', 'UNNAME02.img'],
            bitmaps('NONAMES', 'H', 0, 3), reference);
    }
    // Files that are no library, and a names file alone.
    const bad = [
        [sections[3], 'Wrong file type:  RANDOM.png', [fixture('RANDOM.png')], 'RANDOM'],
        [sections[4], 'Wrong file type:  PHOTO.png', [path.join(work, 'PHOTO.png')], 'PHOTO'],
        [sections[5], 'Could not open ALONE.png or ALONE.pog !', [fixture('ALONE.pnm')], 'ALONE'],
    ];
    for (const [s, message, files, base] of bad) {
        const shown = await read_section(s);
        check(shown.notice === message, `${base}: notice ${JSON.stringify(shown.notice)}, expected ${JSON.stringify(message)}`);
        const reference = native(files, base, 'L', { empty_names: !files[0].endsWith('.pnm') });
        check(shown.notice === reference.message, `${base}: cardlux says ${JSON.stringify(reference.message)}`);
        check(shown.names.length === 0, `${base}: ${shown.names.length} graphics shown`);
    }
    const other = await sections[6].$eval('.notice', n => n.textContent);
    check(other.startsWith('notes.txt: not a graphics library file.'), `notes.txt: notice ${JSON.stringify(other)}`);
} catch (e) {
    check(false, `the test stopped: ${e.stack}`);
} finally {
    await browser.close();
}
console.log(failures ? `${failures} checks failed` : 'every check passed');
process.exit(failures ? 1 : 0);
