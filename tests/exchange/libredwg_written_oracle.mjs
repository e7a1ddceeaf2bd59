// Test oracle for the files our DWG writer makes: reads one DWG file with the independent
// LibreDWG reader (the npm package @mlightcad/libredwg-web, WebAssembly) and lists, one JSON
// object per line, what a program opening it would see: the status of the read, the layers with
// their colours, a few header variables, the linetypes, the dimension styles and viewports, the text styles, the layouts, and every model-space entity in stored order.
// One file per process: a second read in the same process can abort.
// usage: node libredwg_written_oracle.mjs <folder holding node_modules> <file.dwg>
import { readFileSync } from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

const [root, file] = process.argv.slice(2);
const pkg = path.join(root, 'node_modules', '@mlightcad', 'libredwg-web');
const { Dwg_File_Type, LibreDwg } = await import(pathToFileURL(path.join(pkg, 'dist', 'libredwg-web.js')).href);
// The library reports a damaged read on the console; catch it as a line of our own.
const said = [];
const log = console.log;
console.log = (...a) => said.push(a.join(' '));
const libredwg = await LibreDwg.create(path.join(pkg, 'wasm') + '/');
const dwg = libredwg.dwg_read_data(readFileSync(file), Dwg_File_Type.DWG);
console.log = log;
const out = (o) => log(JSON.stringify(o, (k, v) => (typeof v === 'bigint' ? v.toString() : v)));
out({ kind: 'status', read: !!dwg, said });
if (!dwg) process.exit(2);
const db = libredwg.convert(dwg);
const h = db.header || {};
out({ kind: 'header', fingerprint: h.FINGERPRINTGUID, versionguid: h.VERSIONGUID, insunits: h.INSUNITS,
      lwdisplay: h.LWDISPLAY, created: h.TDCREATE, extmax: h.EXTMAX ? [h.EXTMAX.x, h.EXTMAX.y, h.EXTMAX.z] : [] });
for (const l of db.tables.LAYER.entries)
  out({ kind: 'layer', name: l.name, color: l.colorIndex, off: l.off, frozen: l.frozen, linetype: l.lineType });
for (const l of db.tables.LTYPE.entries)
  out({ kind: 'linetype', name: l.name, description: l.description, length: l.totalPatternLength,
        dashes: (l.pattern || []).map((p) => p.elementLength) });
for (const s of db.tables.STYLE.entries) out({ kind: 'style', name: s.name, font: s.font });
for (const d of db.tables.DIMSTYLE ? db.tables.DIMSTYLE.entries : [])
  out({ kind: 'dimstyle', name: d.name, points: [d.DIMSCALE, d.DIMASZ, d.DIMTXT, d.DIMGAP] });
for (const v of db.tables.VPORT ? db.tables.VPORT.entries : [])
  out({ kind: 'vport', name: v.name, points: [v.center.x, v.center.y, v.viewHeight, v.aspectRatio] });
// The layouts with the block record each one shows (by its name), tab order and paper limits.
for (const l of db.objects && db.objects.LAYOUT ? db.objects.LAYOUT : []) {
  const block = db.tables.BLOCK_RECORD.entries.find((b) => String(b.handle) === String(l.paperSpaceTableId));
  out({ kind: 'layout', name: l.layoutName, layer: block ? block.name : String(l.paperSpaceTableId),
        points: [l.tabOrder, l.maxLimit ? l.maxLimit.x : null, l.maxLimit ? l.maxLimit.y : null] });
}
const model = db.tables.BLOCK_RECORD.entries.find((b) => /^\*model_space$/i.test(b.name));
const xyz = (p) => (p ? [p.x, p.y, p.z ?? 0] : []);
for (const e of model ? model.entities : []) {
  let points = [];
  let text = null;
  switch (e.type) {
    case 'LINE': points = [...xyz(e.startPoint), ...xyz(e.endPoint)]; break;
    case 'CIRCLE': points = [...xyz(e.center), e.radius]; break;
    case 'ARC': points = [...xyz(e.center), e.radius, e.startAngle, e.endAngle]; break;
    case 'TEXT': points = [...xyz(e.startPoint).slice(0, 2), e.textHeight, e.rotation]; text = e.text; break;
    case 'POLYLINE': case 'POLYLINE3D': case 'POLYLINE_3D':
      points = (e.vertices || []).flatMap((v) => xyz(v.point ?? v)); break;
    default: break;
  }
  out({ kind: 'entity', type: e.type, layer: e.layer, color: e.colorIndex, linetype: e.lineType,
        lineweight: e.lineweight, points, text });
}
