// Replays the library fuzz corpus through the page's own WebAssembly module
// under Node: each input becomes a library in the in-memory file system,
// and the two file-system entry points run on it at its resolution (the
// header's flags must be what its bytes say); then
// it becomes a library in memory, converted at every resolution, as the
// page does it. Nothing may
// trap or throw, every run must end with status 0 or 1, and every IMG file
// that the progress lines name must be there, of its resolution's size.
//
//   node replay_page.mjs <cardview_core.js> <corpus directory>...
//
// An input is laid out as the library fuzz target takes it: byte 0 the
// resolution (mod 3: L, M, H), bytes 1 and 2 the names file's length,
// little-endian, then the names file and the data file.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const [core_path, ...corpora] = process.argv.slice(2);
const CardviewCore = createRequire(import.meta.url)(path.resolve(core_path));
let console_text = '';
const core = await CardviewCore({ stdout: b => { console_text += String.fromCharCode(b); }, stderr: () => {} });
const FS = core.FS;
FS.mkdir('/replay');
FS.chdir('/replay');
const img_size = { L: 16 + 52 * 13, M: 16 + 104 * 24, H: 16 + 208 * 46 };

let count = 0, failures = 0;
for (const dir of corpora) {
    for (const name of fs.readdirSync(dir).sort()) {
        const input = fs.readFileSync(path.join(dir, name));
        if (input.length < 3) continue;
        const letter = 'LMH'[input[0] % 3];
        const names_size = Math.min(input[1] | input[2] << 8, input.length - 3);
        FS.writeFile('/replay/F.pnm', input.subarray(3, 3 + names_size));
        FS.writeFile('/replay/F.png', input.subarray(3 + names_size));
        console_text = '';
        try {
            // The header's verdict: its flags when it is whole and valid
            // (byte 2 zero, flags 0 to 7, at most 200 graphics), else 0.
            const head = input.subarray(3 + names_size);
            const valid = head.length >= 10 && head[2] === 0 && head[3] <= 7 && head[8] <= 200;
            const flags = core.ccall('cardview_flags', 'number', ['string'], ['F']);
            if (flags !== (valid ? head[3] : 0)) throw new Error(`flags ${flags}`);
            const status = core.ccall('cardview_run', 'number', ['string', 'string'], ['F', letter]);
            if (status !== 0 && status !== 1) throw new Error(`status ${status}`);
            for (const [, written] of console_text.matchAll(/\r {12}\r(\w+\.img)/g)) {
                if (FS.stat(written).size !== img_size[letter]) throw new Error(`${written} has the wrong size`);
            }
            // The same input through the page's own path: the library in
            // memory, every resolution, and the writers on each bitmap.
            const data = input.subarray(3 + names_size), names = input.subarray(3, 3 + names_size);
            const put = bytes => { const at = core._cardview_alloc(bytes.length); core.HEAPU8.set(bytes, at); return at; };
            const lib = core._cardview_open(put(data), data.length, put(names), names.length, 1);
            for (let r = 0; r < 3; r++) {
                const res = core.HEAP32.slice(core._cardview_resolution(r) >> 2, (core._cardview_resolution(r) >> 2) + 8);
                const count = core._cardview_convert(lib, res[0]);
                for (let i = 0; i < count; i++) {
                    const g = core.HEAP32.slice(core._cardview_graphic(lib, i) >> 2, (core._cardview_graphic(lib, i) >> 2) + 13);
                    if (g[10] !== res[6] || g[12] !== res[7]) throw new Error(`graphic ${i} at ${String.fromCharCode(res[0])}: sizes ${g[10]}, ${g[12]}`);
                    if (i > 0) continue;
                    core.HEAPU8.copyWithin(core._cardview_bitmap_buffer(), g[9], g[9] + g[10]);
                    if (!core._cardview_png_rows(res[3], res[4], res[5], 2, 3, 1) || !core._cardview_svg(res[3], res[4], res[5], 2, 3, 0))
                        throw new Error(`the writers refuse graphic ${i}`);
                }
            }
            core._cardview_close(lib);
        } catch (e) {
            failures++;
            console.log(`${name}: ${e}`);
        }
        for (const file of FS.readdir('/replay'))
            if (file !== '.' && file !== '..') FS.unlink(`/replay/${file}`);
        count++;
    }
}
// No library at all: the entry says it cannot be opened.
if (core.ccall('cardview_flags', 'number', ['string'], ['NONE']) !== -1) {
    failures++;
    console.log('NONE: a library that is not there has flags');
}
console.log(`${count} inputs replayed through the page's module, ${failures} failed`);
process.exit(count > 0 && failures === 0 ? 0 : 1);
