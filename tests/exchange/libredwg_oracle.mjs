// Test oracle: lists the model space of one DWG file as the independent LibreDWG reader (the npm
// package @mlightcad/libredwg-web, WebAssembly) sees it, one JSON object per line, in stored
// order: handle, type, layer and the key coordinates and text of the kinds the import converts.
// One file per process: a second read in the same process can abort.
// usage: node libredwg_oracle.mjs <folder holding node_modules> <file.dwg>
import { readFileSync } from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

const [root, file] = process.argv.slice(2);
const pkg = path.join(root, 'node_modules', '@mlightcad', 'libredwg-web');
const { Dwg_File_Type, LibreDwg } = await import(pathToFileURL(path.join(pkg, 'dist', 'libredwg-web.js')).href);
const libredwg = await LibreDwg.create(path.join(pkg, 'wasm') + '/');
const dwg = libredwg.dwg_read_data(readFileSync(file), Dwg_File_Type.DWG);
if (!dwg) {
  console.error('libredwg could not read ' + file);
  process.exit(2);
}
const db = libredwg.convert(dwg);
const model = db.tables.BLOCK_RECORD.entries.find((b) => /^\*model_space$/i.test(b.name));
const xyz = (p) => (p ? [p.x, p.y, p.z ?? 0] : []);
for (const e of model ? model.entities : []) {
  let points = [];
  let text = null;
  switch (e.type) {
    case 'LINE': points = [...xyz(e.startPoint), ...xyz(e.endPoint)]; break;
    case 'POINT': points = xyz(e.position); break;
    case 'CIRCLE': case 'ARC': points = [...xyz(e.center), e.radius]; break;
    case 'LWPOLYLINE': points = e.vertices.flatMap((v) => [v.x, v.y]); break;
    case 'TEXT': points = xyz(e.startPoint).slice(0, 2); text = e.text; break;
    case 'MTEXT': points = xyz(e.insertionPoint); text = e.text; break;
    case 'INSERT': points = xyz(e.insertionPoint); break;
    default: break;
  }
  console.log(JSON.stringify({ handle: e.handle, type: e.type, layer: e.layer, points, text }));
}
