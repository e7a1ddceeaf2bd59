#!/usr/bin/python3
"""Oracle for the DXF tests: ezdxf makes fixture files, audits files and lists what it reads.

  ezdxf_oracle.py make DIR [VER]  write fixtures DIR/<version>_<ascii|bin>.dxf (all, or one version)
  ezdxf_oracle.py audit FILE      print "errors=<n> fixes=<n>" of ezdxf's recover + audit
  ezdxf_oracle.py dump FILE       one line per model-space entity (the tests' common format)
  ezdxf_oracle.py extents FILE    the header's $EXTMIN and $EXTMAX on one line
  ezdxf_oracle.py layouts FILE    the names of the layouts, sorted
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
    {"make": make, "audit": audit, "dump": dump, "explode": explode, "extents": extents, "layouts": layouts}[cmd](*args)
