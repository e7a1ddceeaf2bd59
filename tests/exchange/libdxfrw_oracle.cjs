// Test oracle: what libdxfrw (the npm package @mlightcad/libdxfrw-web, WebAssembly), the DWG
// library of a widely used Qt CAD program, reads of one DWG file: whether it read the file
// whole, and the entities it found in model space by kind, as one JSON line.
// usage: node libdxfrw_oracle.cjs <folder holding node_modules> <file.dwg>
const fs = require('fs');
const path = require('path');

const [root, file] = process.argv.slice(2);
const load = require(path.resolve(root, 'node_modules', '@mlightcad', 'libdxfrw-web', 'dist', 'libdxfrw.js'));
load().then((m) => {
  const db = new m.DRW_Database();
  const handler = new m.DRW_FileHandler();
  handler.database = db;
  const reader = new m.DRW_DwgR(new Uint8Array(fs.readFileSync(file)));
  const ok = reader.read(handler, false);
  const error = reader.getError().value;
  reader.delete();
  const kindOf = {};
  for (const [name, v] of Object.entries(m.DRW_ETYPE)) if (v && v.value !== undefined) kindOf[v.value] = name;
  const counts = {};
  const list = handler.database.mBlock.entities;
  for (let i = 0; i < list.size(); ++i) {
    const kind = kindOf[list.get(i).eType.value] || String(list.get(i).eType.value);
    counts[kind] = (counts[kind] || 0) + 1;
  }
  console.log(JSON.stringify({ ok, error, counts }));
}).catch((e) => {
  console.log(JSON.stringify({ failed: String(e) }));
  process.exit(1);
});
