// Takes from fflate's browser module only what the page calls: the named
// functions and every top-level declaration they reach, and writes them
// as one script that defines `fflate` with those functions alone.
//
//   node shake_fflate.mjs <fflate esm/browser.js> <out.js> <name>...
//
// A top-level statement is kept when it declares a name that is needed,
// or declares nothing (a loop that fills a table) and uses one; whatever a
// kept statement uses is needed too.
import { createRequire } from 'node:module';
import fs from 'node:fs';

const require = createRequire(import.meta.url);
const acorn = require('acorn');
const walk = require('acorn-walk');
const [source_path, out_path, ...wanted] = process.argv.slice(2);
const source = fs.readFileSync(source_path, 'utf8');
const program = acorn.parse(source, { ecmaVersion: 2020, sourceType: 'module' });

const statements = program.body.map(node => {
    let inner = node;
    if (node.type === 'ExportNamedDeclaration') inner = node.declaration;
    if (!inner || node.type === 'ExportDefaultDeclaration' || node.type === 'ExportAllDeclaration' ||
        node.type === 'ImportDeclaration') return null;
    const declares = [];
    if (inner.type === 'VariableDeclaration') for (const d of inner.declarations) walk.full(d.id, n => { if (n.type === 'Identifier') declares.push(n.name); });
    else if (inner.id) declares.push(inner.id.name);
    const uses = new Set();
    walk.full(inner, n => { if (n.type === 'Identifier') uses.add(n.name); });
    return { text: source.slice(inner.start, inner.end), declares, uses, kept: false };
}).filter(Boolean);

const needed = new Set(wanted);
for (let changed = true; changed;) {
    changed = false;
    for (const s of statements) {
        if (s.kept) continue;
        const wanted_here = s.declares.length ? s.declares.some(n => needed.has(n)) : [...s.uses].some(n => needed.has(n));
        if (!wanted_here) continue;
        s.kept = true;
        changed = true;
        for (const n of s.uses) needed.add(n);
    }
}
for (const name of wanted)
    if (!statements.some(s => s.kept && s.declares.includes(name))) throw new Error(`fflate has no ${name}`);
const body = statements.filter(s => s.kept).map(s => s.text).join('\n');
fs.writeFileSync(out_path, `var fflate = (function () {\n${body}\nreturn { ${wanted.join(', ')} };\n})();\n`);
