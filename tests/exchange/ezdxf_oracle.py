#!/usr/bin/python3
"""Oracle for the DXF tests: ezdxf makes fixture files, audits files and lists what it reads.

  ezdxf_oracle.py make DIR [VER]  write fixtures DIR/<version>_<ascii|bin>.dxf (all, or one version)
  ezdxf_oracle.py audit FILE      print "errors=<n> fixes=<n>" of ezdxf's recover + audit
  ezdxf_oracle.py dump FILE       one line per model-space entity (the tests' common format)
  ezdxf_oracle.py extents FILE    the header's $EXTMIN and $EXTMAX on one line
  ezdxf_oracle.py layouts FILE    the names of the layouts, sorted
  ezdxf_oracle.py make-import DIR VER  write import fixtures DIR/import_<version>_<ascii|bin>.dxf
  ezdxf_oracle.py elements FILE U H    the elements an import at U world units per sheet unit and a
                                  sheet H sheet units high makes of FILE, one line each
"""
import math
import re
import sys

import ezdxf
from ezdxf import recover
from ezdxf.math import OCS, Vec3

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]


def fmt(v):
    return "%.9g" % v


def pts(points):
    out = []
    for p in points:
        p = Vec3(p)
        out += [fmt(p.x), fmt(p.y), fmt(p.z)]
    return " ".join(out)


def make(directory, only=None):
    for version in VERSIONS:
        if only and version != only:
            continue
        doc = ezdxf.new(version)
        doc.layers.add("Walls", color=3)
        off = doc.layers.add("Hidden", color=5)
        off.off()
        doc.layers.add("Ünïcode Ω" if version >= "R2007" else "Ünï", color=1)
        msp = doc.modelspace()
        msp.add_line((1, 2, 3), (4, 5, 6), dxfattribs={"layer": "Walls"})
        msp.add_line((0, 0), (10, 0), dxfattribs={"color": 1, "lineweight": 35 if version >= "R2000" else -1})
        msp.add_point((7, 8, 9))
        msp.add_circle((5, 5), 2.5)
        msp.add_circle((1, 2, 3), 4, dxfattribs={"extrusion": (0, 0, -1)})
        msp.add_arc((0, 0), 3, 30, 120)
        msp.add_arc((2, 1, 0.5), 3, 10, 80, dxfattribs={"extrusion": (0.6, 0, 0.8)})
        msp.add_polyline2d([(0, 0), (5, 0), (5, 5)], close=True)
        msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
        pf = msp.add_polyface()
        pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
        mesh = msp.add_polymesh(size=(2, 3))
        for m in range(2):
            for n in range(3):
                mesh.set_mesh_vertex((m, n), (m, n, m * n))
        msp.add_solid([(0, 0), (4, 0), (0, 3), (4, 3)])
        msp.add_solid([(1, 1), (2, 1), (1, 2)], dxfattribs={"extrusion": (0, 0, -1)})
        msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])
        msp.add_3dface([(0, 0, 0), (1, 0, 1), (1, 1, 2), (0, 1, 3)])
        msp.add_text("Hello %%c50", dxfattribs={"insert": (1, 1), "height": 2.5, "rotation": 30})
        msp.add_text("ä€ Ω", dxfattribs={"insert": (3, 1), "height": 1})
        msp.add_text("Gone", dxfattribs={"insert": (3, 1), "height": 1, "invisible": 1})
        msp.add_text("Tilted", dxfattribs={"insert": (3, 1, 2), "height": 1, "extrusion": (0, 0.6, 0.8)})
        blk = doc.blocks.new("BOX", base_point=(1, 1))
        blk.add_line((1, 1), (3, 1))
        blk.add_circle((2, 2), 1)
        blk.add_attdef("TAG1", (1, 1), dxfattribs={"height": 0.5})
        ref = msp.add_blockref("BOX", (10, 10), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 90})
        ref.add_attrib("TAG1", "value1", (10, 10))
        msp.add_blockref("BOX", (20, 0), dxfattribs={"column_count": 3, "row_count": 2,
                                                     "column_spacing": 5, "row_spacing": 4})
        msp.add_attdef("LOOSE", (0, 9), dxfattribs={"height": 1, "flags": 2})
        if version >= "R2000":
            msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (3, 0), (3, 3)], format="xyseb", close=True,
                               dxfattribs={"elevation": 2})
            msp.add_mtext("Line one\\PLine {\\Ltwo}", dxfattribs={"insert": (0, 20), "char_height": 2})
            msp.add_line((0, 0), (1, 1), dxfattribs={"true_color": ezdxf.rgb2int((10, 20, 30))}
                         if version >= "R2004" else {})
        dim = msp.add_linear_dim(base=(0, -5), p1=(0, 0), p2=(10, 0))
        dim.render()
        doc.layout("Layout1").add_line((0, 0), (1, 1))  # paper space: not model space
        doc.saveas("%s/%s_ascii.dxf" % (directory, version))
        doc.saveas("%s/%s_bin.dxf" % (directory, version), fmt="bin")


def make_import(directory, version):
    """Every entity kind the import converts, and some it does not."""
    doc = ezdxf.new(version)
    if version == "R2000":
        doc.header["$DWGCODEPAGE"] = "ANSI_1251"
        doc.encoding = "cp1251"
    doc.layers.add("Walls", color=3)
    doc.layers.add("Off", color=5).off()
    doc.layers.add("Red", color=1)
    msp = doc.modelspace()
    new = version >= "R2000"
    msp.add_line((1, 2, 3), (4, 5, 6), dxfattribs={"layer": "Walls"})
    msp.add_line((0, 0), (10, 0), dxfattribs={"color": 30, "lineweight": 35 if new else -1})
    msp.add_line((0, 0), (0, 10), dxfattribs={"color": 0})  # by block on layer "0"
    msp.add_line((0, 0), (5, 5), dxfattribs={"layer": "Off"})
    msp.add_line((1, 1), (2, 2), dxfattribs={"layer": "Walls", "color": 0})
    if version >= "R2004":
        msp.add_line((0, 0), (1, 1), dxfattribs={"true_color": ezdxf.rgb2int((10, 20, 30)), "lineweight": 211})
    msp.add_point((7, 8, 9), dxfattribs={"color": 4})
    msp.add_circle((5, 5), 2.5)
    msp.add_circle((1, 2, 3), 4, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((0, 0), 3, 30, 120, dxfattribs={"lineweight": 50 if new else -1})
    msp.add_arc((2, 1), 3, 10, 80, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((2, 1), 3, 300, 30)
    if new:
        msp.add_lwpolyline([(0, 0), (3, 0), (3, 3), (0, 3)], close=True, dxfattribs={"elevation": 2, "color": 2})
        msp.add_lwpolyline([(0, 0), (1, 1)])
    msp.add_polyline2d([(0, 0), (5, 0), (5, 5)], close=True)  # gives nothing
    msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)], close=True, dxfattribs={"color": 6})
    pf = msp.add_polyface()
    pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])
    mesh = msp.add_polymesh(size=(2, 2))
    for m in range(2):
        for n in range(2):
            mesh.set_mesh_vertex((m, n), (m, n, 0))
    msp.add_solid([(0, 0), (4, 0), (0, 3), (4, 3)], dxfattribs={"color": 5})
    msp.add_solid([(10, 10), (12, 10), (11, 12)])
    msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_3dface([(0, 0, 0), (1, 0, 1), (1, 1, 2), (0, 1, 3)])
    msp.add_text("Hello %%c50", dxfattribs={"insert": (1, 1), "height": 2.5, "rotation": 30})
    msp.add_text("Upside", dxfattribs={"insert": (3, 1), "height": 1, "rotation": 180})
    msp.add_text("x" * 50, dxfattribs={"insert": (3, 4), "height": 1})
    msp.add_text("\u0410\u0411 \u03a9" if version == "R2000" else "Gr\u00f6\u00dfe \u20ac", dxfattribs={"insert": (3, 5)})
    msp.add_attdef("LOOSE", (0, 9), dxfattribs={"height": 1, "flags": 2, "text": "fixed"})
    msp.add_attdef("FREE", (0, 8), dxfattribs={"height": 1})
    if new:
        msp.add_mtext("First line\\PSecond line\\Pthird", dxfattribs={"insert": (0, 20), "char_height": 2, "color": 3})
    # Blocks: layer "0" and by-block content keeps what it has; attributes show their values.
    simple = doc.blocks.new("SIMPLE", base_point=(1, 1))
    simple.add_line((1, 1), (3, 1))
    simple.add_arc((2, 2), 1, 0, 90, dxfattribs={"color": 0})
    byb = doc.blocks.new("BYB")
    byb.add_line((0, 0), (1, 0), dxfattribs={"color": 0})
    byb.add_circle((0, 0), 1)
    byb.add_line((0, 0), (0, 1), dxfattribs={"layer": "Walls", "color": 2})
    byb.add_attdef("TAG1", (0, 2), dxfattribs={"height": 0.5})
    ref = msp.add_blockref("BYB", (10, 10), dxfattribs={"layer": "Red", "color": 5, "xscale": 2, "yscale": 2,
                                                        "rotation": 90})
    ref.add_attrib("TAG1", "value1", (10, 14), dxfattribs={"color": 4})
    nest = doc.blocks.new("NEST")
    nest.add_blockref("SIMPLE", (5, 0), dxfattribs={"rotation": 45})
    nest.add_circle((0, 0), 0.5, dxfattribs={"color": 1})
    msp.add_blockref("NEST", (-20, 5), dxfattribs={"xscale": 1.5, "yscale": 1.5, "zscale": 1.5})
    msp.add_blockref("SIMPLE", (20, 0), dxfattribs={"column_count": 3, "row_count": 2,
                                                    "column_spacing": 5, "row_spacing": 4})
    dim = msp.add_linear_dim(base=(0, -5), p1=(0, 0), p2=(10, 0), dxfattribs={"color": 2})
    dim.render()
    if new:
        msp.add_ellipse((0, 0), (3, 0), 0.5)
        msp.add_spline([(0, 0), (1, 1), (2, 0), (3, 1)])
        hatch = msp.add_hatch(color=2)
        hatch.paths.add_polyline_path([(0, 0), (1, 0), (1, 1)], is_closed=True)
    doc.layout("Layout1").add_line((0, 0), (1, 1))  # paper space: not imported
    doc.saveas("%s/import_%s_ascii.dxf" % (directory, version))
    doc.saveas("%s/import_%s_bin.dxf" % (directory, version), fmt="bin")


class Elements:
    """The elements the import makes of a file, worked out from what ezdxf reads."""

    def __init__(self, doc, u, height):
        self.doc, self.u, self.h = doc, u, height

    def sheet(self, p):
        p = Vec3(p)
        return "%s %s %s" % (fmt(p.x / self.u), fmt(self.h - p.y / self.u), fmt(p.z))

    def colour(self, e):
        tc = e.dxf.get("true_color", None)
        if tc is not None:
            return "rgb:%06X" % tc
        aci = e.dxf.get("color", 256)
        layer = e.dxf.get("layer", "0")
        if aci == 256:
            if layer == "0":
                return "idx:6"
            try:
                aci = abs(self.doc.layers.get(layer).dxf.color)
            except Exception:
                aci = 7
            return "aci:%d" % (aci if 1 <= aci <= 255 else 7)
        if aci == 0:
            return "aci:7" if layer == "0" else "idx:1"
        return "aci:%d" % aci

    @staticmethod
    def thickness(e):
        lw = e.dxf.get("lineweight", -1)
        if lw < 0:
            return 1
        x = lw / 100 / 0.2
        return min(int(math.floor(x + 0.5)), 9)

    @staticmethod
    def text8(s, mtext=False):
        s = unescape(s).encode("cp1252", errors="replace")
        if mtext:
            s = s.replace(b"\xd8", b"\xaf")
        s = s.replace(b"%%C", b"\xaf").replace(b"%%c", b"\xaf")
        return s[:40].decode("latin-1")

    @staticmethod
    def angle(rotation_degrees):
        a = math.fmod(100 - rotation_degrees * 400 / 360, 400)
        if a < 0:
            a += 400
        r = math.floor(a + 0.5)
        return int(r - 400 if r >= 400 else r)

    def head(self, kind, layer, source):
        return "%s|%d|%s|%d" % (kind, layer, self.colour(source), self.thickness(source))

    def line(self, e, source):
        return [self.head("SEG", 1, source) + "|" + self.sheet(e.dxf.start) + " " + self.sheet(e.dxf.end)]

    def arc(self, e, source):
        ocs = e.ocs()
        c = ocs.to_wcs(e.dxf.center)
        a0, a1 = e.dxf.start_angle, e.dxf.end_angle
        if Vec3(e.dxf.extrusion).z < 0:
            a0, a1 = 180 - a1, 180 - a0
        start = 90 - a1
        sweep = (90 - a0) - start
        start = start + 360 if start < 0 else start
        sweep = sweep + 360 if sweep < 0 else sweep
        return [self.head("ARC", 1, source) + "|%s %s %s %s %s" % (
            fmt(c.x / self.u), fmt(self.h - c.y / self.u), fmt(e.dxf.radius / self.u), fmt(start), fmt(sweep))]

    def polygon(self, points, closed, fill, source, header_z=True):
        pts = [Vec3(p) for p in points]
        if closed and pts:
            pts.append(pts[0])
        if pts and not header_z:
            pts[0] = Vec3(pts[0].x, pts[0].y, 0)
            if closed:
                pts[-1] = pts[0]
        coords = " ".join(self.sheet(p) for p in pts) if pts else "0 0 0"
        return [self.head("POLY", 1, source) + "|%d %d %s" % (fill, max(len(pts), 1), coords)]

    def text(self, s, insert, rotation, source, mtext=False):
        s8 = self.text8(s, mtext)
        if not s8:
            return []
        where = "* *" if insert is None else " ".join(self.sheet(insert).split()[:2])
        return ["TEXT|1|%s|%d|%s|%s" % (self.colour(source), self.angle(rotation), where, s8)]

    def mtext(self, e, source):
        if source.dxf.get("invisible", 0):
            return []
        out = []
        for line in e.plain_text(split=True):
            out += self.text(line, None, e.get_rotation(), source, mtext=True)
        return out

    def convert(self, e):
        t = e.dxftype()
        if t == "LINE":
            return self.line(e, e)
        if t == "POINT":
            return [self.head("MARK", 4, e) + "|" + self.sheet(e.dxf.location)]
        if t == "CIRCLE":
            c = e.ocs().to_wcs(e.dxf.center)
            return [self.head("CIRC", 1, e) + "|%s %s %s" % (fmt(c.x / self.u), fmt(self.h - c.y / self.u),
                                                             fmt(e.dxf.radius / self.u))]
        if t == "ARC":
            return self.arc(e, e)
        if t == "LWPOLYLINE":
            return self.polygon(list(e.vertices_in_wcs()), e.closed, 0, e)
        if t == "POLYLINE" and e.is_3d_polyline:
            return self.polygon(list(e.points()), e.is_closed, 1 - 1, e)
        if t == "SOLID":
            ocs = e.ocs()
            corners = [ocs.to_wcs(e.dxf.get("vtx%d" % i, e.dxf.vtx2 if i == 3 else Vec3())) for i in range(4)]
            ring = [corners[0]]
            for i in (1, 3, 2):
                if corners[i] != ring[-1]:
                    ring.append(corners[i])
            return self.polygon(ring, True, 1, e, header_z=False)
        if t in ("TEXT", "ATTDEF"):
            if e.dxf.get("invisible", 0) and t == "TEXT":
                return []
            s = e.dxf.text
            if t == "ATTDEF":
                if e.dxf.flags & 1:
                    return []
                if not e.dxf.flags & 2:
                    s = "####" + e.dxf.tag
            return self.text(s, e.ocs().to_wcs(e.dxf.insert), e.dxf.get("rotation", 0), e)
        if t == "MTEXT":
            return self.mtext(e, e)
        if t == "DIMENSION":
            out = []
            for part in e.virtual_entities():
                pt = part.dxftype()
                if pt == "LINE":
                    out += self.line(part, e)
                elif pt == "MTEXT":
                    out += self.mtext(part, e)
                elif pt == "ARC":
                    out += self.arc(part, part)
            return out
        return []

    def walk(self):
        queue = list(self.doc.modelspace())
        out = []
        i = 0
        while i < len(queue):
            e = queue[i]
            i += 1
            if isinstance(e, tuple):
                out += e[1]
                continue
            if e.dxftype() == "INSERT":
                cells = list(e.multi_insert()) if e.mcount > 1 else [e]
                for cell in cells:
                    queue += list(cell.virtual_entities())
                for a in e.attribs:
                    if a.dxf.get("flags", 0) & 1 or a.dxf.get("invisible", 0):
                        continue
                    out_text = self.text(a.dxf.text, a.ocs().to_wcs(a.dxf.insert), a.dxf.get("rotation", 0), a)
                    queue.append(("TEXT", out_text))
                continue
            out += self.convert(e)
        return out


def elements(path, u, height):
    doc = ezdxf.readfile(path)
    for line in Elements(doc, float(u), float(height)).walk():
        print(line)


def audit(path):
    doc, auditor = recover.readfile(path)
    a2 = doc.audit()
    print("errors=%d fixes=%d" % (len(auditor.errors) + len(a2.errors), len(auditor.fixes) + len(a2.fixes)))
    for e in list(auditor.errors) + list(a2.errors) + list(auditor.fixes) + list(a2.fixes):
        print("  ", e.message)


def unescape(s):
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), s)


def colour(e):
    tc = e.dxf.get("true_color", None)
    return "c=%s/%s lw=%d inv=%d" % (
        "*" if tc is not None else str(e.dxf.get("color", 256)), "-" if tc is None else "%06X" % tc,
        e.dxf.get("lineweight", -1), e.dxf.get("invisible", 0))


def dump_entity(e):
    t = e.dxftype()
    layer = e.dxf.layer
    head = "%s|%s|%s" % (t, layer, colour(e))
    ocs = e.ocs() if hasattr(e, "ocs") else OCS()
    if t == "LINE":
        return head + "|" + pts([e.dxf.start, e.dxf.end])
    if t == "POINT":
        return head + "|" + pts([e.dxf.location])
    if t == "CIRCLE":
        return head + "|" + pts([ocs.to_wcs(e.dxf.center)]) + " " + fmt(e.dxf.radius)
    if t == "ARC":
        return head + "|" + pts([ocs.to_wcs(e.dxf.center)]) + " " + fmt(e.dxf.radius) + " " + \
            fmt(e.dxf.start_angle) + " " + fmt(e.dxf.end_angle)
    if t == "LWPOLYLINE":
        return head + "|%d %d %s" % (e.closed, len(e), pts(e.vertices_in_wcs()))
    if t == "POLYLINE":
        if e.is_poly_face_mesh:
            return "POLYFACE|%s|%s|%d %d" % (layer, colour(e), len([v for v in e.vertices if v.is_poly_face_mesh_vertex]),
                                             len([v for v in e.vertices if v.is_face_record]))
        if e.is_polygon_mesh:
            return "POLYMESH|%s|%s|%d %d" % (layer, colour(e), e.dxf.m_count, e.dxf.n_count)
        if e.is_3d_polyline:
            kind, points = "POLYLINE3D", list(e.points())
        else:
            z = Vec3(e.dxf.get("elevation", (0, 0, 0))).z
            kind, points = "POLYLINE2D", [ocs.to_wcs(Vec3(p.x, p.y, z)) for p in e.points()]
        return "%s|%s|%s|%d %d %s" % (kind, layer, colour(e), e.is_closed, len(e.vertices), pts(points))
    if t in ("SOLID", "TRACE"):
        return head + "|" + pts([ocs.to_wcs(e.dxf.get("vtx%d" % i, e.dxf.vtx2 if i == 3 else Vec3()))
                                 for i in range(4)])
    if t == "3DFACE":
        return head + "|" + pts([e.dxf.get("vtx%d" % i, e.dxf.vtx2 if i == 3 else Vec3()) for i in range(4)])
    if t in ("TEXT", "ATTDEF"):
        tag = (" " + e.dxf.tag) if t == "ATTDEF" else ""
        return head + "|" + pts([ocs.to_wcs(e.dxf.insert)]) + " " + fmt(e.dxf.height) + " " + \
            fmt(e.dxf.get("rotation", 0)) + tag + " [" + unescape(e.dxf.text) + "]"
    if t == "MTEXT":
        return head + "|" + pts([e.dxf.insert]) + " " + fmt(e.dxf.char_height) + " [" + unescape(e.text) + "]"
    if t == "INSERT":
        return head + "|%s %s %s %s %s %s %d %d %d" % (
            e.dxf.name, pts([ocs.to_wcs(e.dxf.insert)]), fmt(e.dxf.xscale), fmt(e.dxf.yscale), fmt(e.dxf.zscale),
            fmt(e.dxf.rotation), e.dxf.column_count, e.dxf.row_count, len(e.attribs))
    if t == "DIMENSION":
        return head + "|" + e.dxf.geometry
    return head + "|"


def dump(path):
    doc = ezdxf.readfile(path)
    for e in doc.modelspace():
        print(dump_entity(e))


def extents(path):
    doc = ezdxf.readfile(path)
    print(pts([doc.header["$EXTMIN"], doc.header["$EXTMAX"]]))


def layouts(path):
    doc = ezdxf.readfile(path)
    for name in sorted(doc.layouts.names()):
        print(name)


def explode(path):
    """The LINE, CIRCLE and ARC parts of every model-space INSERT, cell by cell."""
    doc = ezdxf.readfile(path)
    for e in doc.modelspace().query("INSERT"):
        print("INSERT " + e.dxf.name)
        cells = list(e.multi_insert()) if e.mcount > 1 else [e]
        for cell in cells:
            for v in cell.virtual_entities():
                if v.dxftype() in ("LINE", "CIRCLE", "ARC"):
                    print(dump_entity(v))
    for e in doc.modelspace().query("DIMENSION"):
        print("DIMENSION " + e.dxf.geometry)
        for v in e.virtual_entities():
            if v.dxftype() in ("LINE", "CIRCLE", "ARC"):
                print(dump_entity(v))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {"make": make, "audit": audit, "dump": dump, "explode": explode, "extents": extents, "layouts": layouts,
     "make-import": make_import, "elements": elements}[cmd](*args)
