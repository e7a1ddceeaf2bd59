// DWG writer for the uncompressed layout of R14 and R2000 and the paged container of R2004 and
// R2010.
//
// File layout: file header with five section locators; header variables; classes; the objects,
// each one its modular-short size, its bits and a CRC; the object map (handle and file offset of
// every object, in pieces of at most 2032 bytes); the four bytes of the measurement section.
// R2004 and R2010 put the same sections (and an auxiliary header) into pages: each page a 32-byte
// header scrambled with its address and two checksums, its bytes as one literal run of the 2004
// compression; a section map and a page map locate them, and the file header, scrambled, locates
// the maps. Their objects have no previous/next links; block records and polylines list what
// they own instead, and colours may be true colours.
// Handles are given out in a fixed order (controls, dictionaries, table records, blocks, then
// the entities of each block), so the same database always gives the same file but for its dates.
//
// Objects keep their handle references in a stream of their own after the data bits; the data
// size in bits tells where it starts (from R2010 the size of the handle stream, in front of the
// object, tells it instead). From R2007 texts are UTF-16 in a third stream at the end of the
// data, closed by its size and a flag bit; the header variables and classes are laid out the same
// way. Entities of model and paper space name their owner by their entity mode, sub-entities
// (vertices, the end of a sequence, block begin and end) by a handle. Until R2000 entities are
// chained through explicit previous and next handles.
#include "DwgWriter.h"
#include "DwgOldReleases.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "Cp1252.h"
#include "DwgBitWriter.h"
#include "DwgBits.h"
#include "DwgCompression.h"
#include "DwgContainer2007.h"
#include "DwgFormat.h"
#include "DwgSections.h"
#include "KitError.h"
#include "KitFiles.h"
#include "KitServices.h"
#include "LargeMemory.h"

namespace kit {

namespace dwg {

// Object types with a fixed number.
enum FixedType : int {
    tText = 1,
    tBlock = 4,
    tEndblk = 5,
    tSeqend = 6,
    tVertex3d = 11,
    tPolyline3d = 16,
    tArc = 17,
    tCircle = 18,
    tLine = 19,
    tPoint = 27,
    tDictionary = 42,
    tBlockControl = 48,
    tBlockHeader = 49,
    tLayerControl = 50,
    tLayer = 51,
    tStyleControl = 52,
    tStyle = 53,
    tLtypeControl = 56,
    tLtype = 57,
    tViewControl = 60,
    tUcsControl = 62,
    tVportControl = 64,
    tVport = 65,
    tAppidControl = 66,
    tAppid = 67,
    tDimstyleControl = 68,
    tDimstyle = 69,
    tVxControl = 70,
    tMlineStyle = 73,
};

// The classes the file declares, numbered from 500 in this order.
enum ClassType : int { cDictionaryWithDefault = 500, cPlaceholder = 501, cLayout = 502 };

// Handle reference codes.
enum : unsigned { kSoftOwner = 2, kHardOwner = 3, kSoftPointer = 4, kHardPointer = 5 };

// A colour of table records and header variables: its index and, from R2004, the colour word
// whose top byte says by layer, by block or by index, and no names.
inline void writeCmc(BitWriter& w, int16_t index, bool r2004) {
    w.BS(index);
    if (!r2004) return;
    const uint32_t method = index == 256 ? 0xC0u : index == 0 ? 0xC1u : 0xC3u;
    w.BL(static_cast<int32_t>(method << 24 | (method == 0xC3 ? static_cast<uint32_t>(index & 0xFF) : 0u)));
    w.RC(0);
}

// Writes the header variables through `io` (a writer) or reads them (a reader): one list for
// both, so the reading side checks the list against files others wrote. `ver` is 1014, 1015,
// 1018, 1021 or 1024. From R2007 the handles go to a stream of their own, but for the next handle,
// and the texts to a third one, in the order of the list.
template <class IO> void headerVariables(IO& io, HeaderVars& h, int ver) {
    const bool r14 = ver <= 1014, r2000 = ver >= 1015, r2004 = ver >= 1018, r2007 = ver >= 1021,
               r2010 = ver >= 1024;
    io.BD(412148564080.0);
    io.BD(1.0);
    io.BD(1.0);
    io.BD(1.0);
    for (int i = 0; i < 4; ++i)
        io.TV("");
    io.BL(24);
    io.BL(0);
    if (r14) io.BS(0);
    if (!r2004) io.H(kHardPointer, 0); // current viewport entity header
    io.B(true);                        // DIMASO
    io.B(true);                        // DIMSHO
    if (r14) io.B(false);              // DIMSAV
    io.B(false);                       // PLINEGEN
    io.B(false);                       // ORTHOMODE
    io.B(true);                        // REGENMODE
    io.B(true);                        // FILLMODE
    io.B(false);                       // QTEXTMODE
    io.B(true);                        // PSLTSCALE
    io.B(false);                       // LIMCHECK
    if (r14) io.B(false);              // BLIPMODE
    if (r2004) io.B(false);
    io.B(true);  // USRTIMER
    io.B(false); // SKPOLY
    io.B(false); // ANGDIR
    io.B(false); // SPLFRAME
    if (r14) {
        io.B(true);  // ATTREQ
        io.B(false); // ATTDIA
    }
    io.B(false);                      // MIRRTEXT
    io.B(true);                       // WORLDVIEW
    if (r14) io.B(false);             // WIREFRAME
    io.B(true);                       // TILEMODE
    io.B(false);                      // PLIMCHECK
    io.B(true);                       // VISRETAIN
    if (r14) io.B(true);              // DELOBJ
    io.B(false);                      // DISPSILH
    io.B(false);                      // PELLIPSE
    io.BS(1);                         // PROXYGRAPHICS
    if (r14) io.BS(2);                // DRAGMODE
    io.BS(3020);                      // TREEDEPTH
    io.BS(2);                         // LUNITS
    io.BS(4);                         // LUPREC
    io.BS(0);                         // AUNITS
    io.BS(0);                         // AUPREC
    if (r14) io.BL(0);                // OSMODE
    io.BS(1);                         // ATTMODE
    if (r14) io.BS(1);                // COORDS
    h.pointMode = io.BS(h.pointMode); // PDMODE
    if (r14) io.BS(1);                // PICKSTYLE
    if (r2004) {
        io.BL(0);
        io.BL(0);
        io.BL(0);
    }
    for (int i = 0; i < 5; ++i)
        io.BS(0); // USERI1-5
    io.BS(8);     // SPLINESEGS
    io.BS(6);     // SURFU
    io.BS(6);     // SURFV
    io.BS(6);     // SURFTYPE
    io.BS(6);     // SURFTAB1
    io.BS(6);     // SURFTAB2
    io.BS(6);     // SPLINETYPE
    io.BS(3);     // SHADEDGE
    io.BS(70);    // SHADEDIF
    io.BS(0);     // UNITMODE
    io.BS(64);    // MAXACTVP
    io.BS(4);     // ISOLINES
    io.BS(0);     // CMLJUST
    io.BS(50);    // TEXTQLTY
    io.BD(1.0);   // LTSCALE
    io.BD(0.2);   // TEXTSIZE
    io.BD(0.05);  // TRACEWID
    io.BD(0.1);   // SKETCHINC
    io.BD(0.0);   // FILLETRAD
    io.BD(0.0);   // THICKNESS
    io.BD(0.0);   // ANGBASE
    io.BD(0.0);   // PDSIZE
    io.BD(0.0);   // PLINEWID
    for (int i = 0; i < 5; ++i)
        io.BD(0.0); // USERR1-5
    for (int i = 0; i < 4; ++i)
        io.BD(0.0);                       // CHAMFERA-D
    io.BD(0.5);                           // FACETRES
    io.BD(1.0);                           // CMLSCALE
    io.BD(1.0);                           // CELTSCALE
    io.TV("acad");                        // MENU
    h.createDate = io.date(h.createDate); // TDCREATE
    h.updateDate = io.date(h.updateDate); // TDUPDATE
    if (r2004) {
        io.BL(0);
        io.BL(0);
        io.BL(0);
    }
    io.date(0.0); // TDINDWG
    io.date(0.0); // TDUSRTIMER
    io.CMC(256);  // CECOLOR
    h.handseed = io.handseed(h.handseed);
    h.clayer = io.H(kHardPointer, h.clayer);
    h.textStyle = io.H(kHardPointer, h.textStyle);
    h.celtype = io.H(kHardPointer, h.celtype);
    if (r2007) io.H(kHardPointer, 0); // CMATERIAL
    h.dimstyle = io.H(kHardPointer, h.dimstyle);
    h.cmlstyle = io.H(kHardPointer, h.cmlstyle);
    if (r2000) io.BD(0.0); // PSVPSCALE
    const Vec3 zero{}, xAxis{1, 0, 0}, yAxis{0, 1, 0}, far{1e20, 1e20, 1e20}, nearV{-1e20, -1e20, -1e20};
    // Paper space, then model space: base, extents, limits, elevation, user coordinate system.
    for (int space = 0; space < 2; ++space) {
        io.BD3(zero); // INSBASE
        if (space == 0) {
            io.BD3(far);
            io.BD3(nearV);
        } else {
            h.extMin = io.BD3(h.extMin);
            h.extMax = io.BD3(h.extMax);
        }
        io.RD2(zero);           // LIMMIN
        io.RD2(Vec3{12, 9, 0}); // LIMMAX
        io.BD(0.0);             // ELEVATION
        io.BD3(zero);           // UCSORG
        io.BD3(xAxis);          // UCSXDIR
        io.BD3(yAxis);          // UCSYDIR
        io.H(kHardPointer, 0);  // UCSNAME
        if (r2000) {
            io.H(kHardPointer, 0); // UCSORTHOREF
            io.BS(0);              // UCSORTHOVIEW
            io.H(kHardPointer, 0); // UCSBASE
            for (int i = 0; i < 6; ++i)
                io.BD3(zero); // UCSORGTOP ... UCSORGBACK
        }
    }
    if (r2000) {
        io.TV(""); // DIMPOST
        io.TV(""); // DIMAPOST
    }
    if (r14) {
        io.B(false);                                   // DIMTOL
        io.B(false);                                   // DIMLIM
        io.B(true);                                    // DIMTIH
        io.B(true);                                    // DIMTOH
        io.B(false);                                   // DIMSE1
        io.B(false);                                   // DIMSE2
        io.B(false);                                   // DIMALT
        io.B(false);                                   // DIMTOFL
        io.B(false);                                   // DIMSAH
        io.B(false);                                   // DIMTIX
        io.B(false);                                   // DIMSOXD
        io.RC(2);                                      // DIMALTD
        io.RC(0);                                      // DIMZIN
        io.B(false);                                   // DIMSD1
        io.B(false);                                   // DIMSD2
        io.RC(1);                                      // DIMTOLJ
        io.RC(0);                                      // DIMJUST
        io.RC(3);                                      // DIMFIT
        io.B(false);                                   // DIMUPT
        io.RC(0);                                      // DIMTZIN
        io.RC(0);                                      // DIMALTZ
        io.RC(0);                                      // DIMALTTZ
        io.RC(0);                                      // DIMTAD
        io.BS(2);                                      // DIMUNIT
        io.BS(0);                                      // DIMAUNIT
        io.BS(4);                                      // DIMDEC
        io.BS(4);                                      // DIMTDEC
        io.BS(2);                                      // DIMALTU
        io.BS(2);                                      // DIMALTTD
        h.textStyle = io.H(kHardPointer, h.textStyle); // DIMTXSTY
    }
    io.BD(1.0);    // DIMSCALE
    io.BD(0.18);   // DIMASZ
    io.BD(0.0625); // DIMEXO
    io.BD(0.38);   // DIMDLI
    io.BD(0.18);   // DIMEXE
    io.BD(0.0);    // DIMRND
    io.BD(0.0);    // DIMDLE
    io.BD(0.0);    // DIMTP
    io.BD(0.0);    // DIMTM
    if (r2007) {
        io.BD(1.0);      // DIMFXL
        io.BD(M_PI / 4); // DIMJOGANG
        io.BS(0);        // DIMTFILL
        io.CMC(0);       // DIMTFILLCLR
    }
    if (r2000) {
        io.B(false); // DIMTOL
        io.B(false); // DIMLIM
        io.B(true);  // DIMTIH
        io.B(true);  // DIMTOH
        io.B(false); // DIMSE1
        io.B(false); // DIMSE2
        io.BS(0);    // DIMTAD
        io.BS(0);    // DIMZIN
        io.BS(0);    // DIMAZIN
    }
    if (r2007) io.BS(0); // DIMARCSYM
    io.BD(0.18);         // DIMTXT
    io.BD(0.09);         // DIMCEN
    io.BD(0.0);          // DIMTSZ
    io.BD(25.4);         // DIMALTF
    io.BD(1.0);          // DIMLFAC
    io.BD(0.0);          // DIMTVP
    io.BD(1.0);          // DIMTFAC
    io.BD(0.09);         // DIMGAP
    if (r14) {
        for (int i = 0; i < 5; ++i)
            io.TV(""); // DIMPOST, DIMAPOST, DIMBLK, DIMBLK1, DIMBLK2
    }
    if (r2000) {
        io.BD(0.0);  // DIMALTRND
        io.B(false); // DIMALT
        io.BS(2);    // DIMALTD
        io.B(false); // DIMTOFL
        io.B(false); // DIMSAH
        io.B(false); // DIMTIX
        io.B(false); // DIMSOXD
    }
    io.CMC(0); // DIMCLRD
    io.CMC(0); // DIMCLRE
    io.CMC(0); // DIMCLRT
    if (r2000) {
        io.BS(0);               // DIMADEC
        io.BS(4);               // DIMDEC
        io.BS(4);               // DIMTDEC
        io.BS(2);               // DIMALTU
        io.BS(2);               // DIMALTTD
        io.BS(0);               // DIMAUNIT
        io.BS(0);               // DIMFRAC
        io.BS(2);               // DIMLUNIT
        io.BS(46);              // DIMDSEP
        io.BS(0);               // DIMTMOVE
        io.BS(0);               // DIMJUST
        io.B(false);            // DIMSD1
        io.B(false);            // DIMSD2
        io.BS(1);               // DIMTOLJ
        io.BS(0);               // DIMTZIN
        io.BS(0);               // DIMALTZ
        io.BS(0);               // DIMALTTZ
        io.B(false);            // DIMUPT
        io.BS(3);               // DIMATFIT
        if (r2007) io.B(false); // DIMFXLON
        if (r2010) {
            io.B(false);  // DIMTXTDIRECTION
            io.BD(100.0); // DIMALTMZF
            io.TV("");    // DIMALTMZS
            io.BD(100.0); // DIMMZF
            io.TV("");    // DIMMZS
        }
        h.textStyle = io.H(kHardPointer, h.textStyle); // DIMTXSTY
        for (int i = 0; i < 4; ++i)
            io.H(kHardPointer, 0); // DIMLDRBLK, DIMBLK, DIMBLK1, DIMBLK2
        if (r2007)
            for (int i = 0; i < 3; ++i)
                io.H(kHardPointer, 0); // DIMLTYPE, DIMLTEX1, DIMLTEX2
        io.BS(-2);                     // DIMLWD
        io.BS(-2);                     // DIMLWE
    }
    // From R2004 the file has no VX table: nine controls.
    for (int i = 0; i < (r2004 ? 9 : 10); ++i)
        h.controls[i] = io.H(kHardOwner, h.controls[i]);
    h.dictGroup = io.H(kHardPointer, h.dictGroup);
    h.dictMline = io.H(kHardPointer, h.dictMline);
    h.dictNamed = io.H(kHardPointer, h.dictNamed);
    if (r2000) {
        io.BS(1);  // TSTACKALIGN
        io.BS(70); // TSTACKSIZE
        io.TV(""); // HYPERLINKBASE
        io.TV(""); // STYLESHEET
        h.dictLayout = io.H(kHardPointer, h.dictLayout);
        h.dictPlotSettings = io.H(kHardPointer, h.dictPlotSettings);
        h.dictPlotStyle = io.H(kHardPointer, h.dictPlotStyle);
        if (r2004) {
            io.H(kHardPointer, 0); // materials dictionary
            io.H(kHardPointer, 0); // colour books dictionary
        }
        if (r2007) io.H(kHardPointer, 0); // visual styles dictionary
        h.flags = io.BL(h.flags);
        h.insUnits = io.BS(h.insUnits);
        io.BS(0); // CEPSNTYPE: by layer
        h.fingerprintGuid = io.TV(h.fingerprintGuid);
        h.versionGuid = io.TV(h.versionGuid);
    }
    if (r2004) {
        io.RC(127); // SORTENTS
        io.RC(0);   // INDEXCTL
        io.RC(1);   // HIDETEXT
        io.RC(0);   // XCLIPFRAME
        io.RC(2);   // DIMASSOC
        io.RC(0);   // HALOGAP
        io.BS(257); // OBSCOLOR
        io.BS(257); // INTERSECTIONCOLOR
        io.RC(0);   // OBSLTYPE
        io.RC(0);   // INTERSECTIONDISPLAY
        io.TV("");  // PROJECTNAME
    }
    h.paperBlock = io.H(kHardPointer, h.paperBlock);
    h.modelBlock = io.H(kHardPointer, h.modelBlock);
    h.ltByLayer = io.H(kHardPointer, h.ltByLayer);
    h.ltByBlock = io.H(kHardPointer, h.ltByBlock);
    h.ltContinuous = io.H(kHardPointer, h.ltContinuous);
    if (r2007) {
        io.B(false); // CAMERADISPLAY
        io.BL(0);
        io.BL(0);
        io.BD(0.0);
        io.BD(2.0);            // STEPSPERSEC
        io.BD(6.0);            // STEPSIZE
        io.BD(2.0);            // 3DDWFPREC
        io.BD(50.0);           // LENSLENGTH
        io.BD(0.0);            // CAMERAHEIGHT
        io.RC(1);              // SOLIDHIST
        io.RC(0);              // SHOWHIST
        io.BD(0.25);           // PSOLWIDTH
        io.BD(4.0);            // PSOLHEIGHT
        io.BD(M_PI / 2);       // LOFTANG1
        io.BD(M_PI / 2);       // LOFTANG2
        io.BD(0.0);            // LOFTMAG1
        io.BD(0.0);            // LOFTMAG2
        io.BS(7);              // LOFTPARAM
        io.RC(1);              // LOFTNORMALS
        io.BD(37.795);         // LATITUDE
        io.BD(-122.394);       // LONGITUDE
        io.BD(0.0);            // NORTHDIRECTION
        io.BL(-8000);          // TIMEZONE
        io.RC(1);              // LIGHTGLYPHDISPLAY
        io.RC(1);              // TILEMODELIGHTSYNCH
        io.RC(2);              // DWFFRAME
        io.RC(2);              // DGNFRAME
        io.B(true);            // REALWORLDSCALE
        io.CMC(1);             // INTERFERECOLOR
        io.H(kHardPointer, 0); // INTERFEREOBJVS
        io.H(kHardPointer, 0); // INTERFEREVPVS
        io.H(kHardPointer, 0); // DRAGVS
        io.RC(1);              // CSHADOW
        io.BD(0.0);            // SHADOWPLANELOCATION
    } else {
        // Until R2004 four shorts end the list; the R2010 sample's data stream ends without them.
        for (int i = 0; i < 4; ++i)
            io.BS(0);
    }
}

// The character of UTF-8 that starts at s[i], moving i past it; a malformed or cut sequence, a
// surrogate or a value beyond U+10FFFF is U+FFFD.
char32_t nextUtf8(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80)
        cp = c;
    else if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07;
    if (n > 1) {
        if (i + n > s.size()) n = s.size() - i, cp = 0xFFFD;
        for (std::size_t k = 1; k < n && cp != 0xFFFD; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                cp = 0xFFFD;
                n = k;
            } else {
                cp = cp << 6 | (d & 0x3F);
            }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    }
    i += n;
    return cp;
}

// UTF-8 as UTF-16 (the texts of R2007 and later), at most `limit` units; a malformed sequence
// becomes U+FFFD.
std::u16string toUtf16(std::string_view s, std::size_t limit = 65534) {
    std::u16string out;
    out.reserve(std::min(s.size(), limit));
    for (std::size_t i = 0; i < s.size() && out.size() < limit;) {
        const char32_t cp = nextUtf8(s, i);
        if (cp >= 0x10000) {
            if (out.size() + 2 > limit) break;
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The header variables' writing side: the data stream, and from R2007 the handle and text
// streams.
struct HeaderOut {
    BitWriter& w;
    BitWriter& handles;
    BitWriter& texts;
    bool r2004 = false, r2007 = false;
    bool B(bool v) {
        w.B(v);
        return v;
    }
    uint8_t RC(uint8_t v) {
        w.RC(v);
        return v;
    }
    int16_t BS(int16_t v) {
        w.BS(v);
        return v;
    }
    int32_t BL(int32_t v) {
        w.BL(v);
        return v;
    }
    double BD(double v) {
        w.BD(v);
        return v;
    }
    Vec3 BD3(const Vec3& v) {
        w.BD3(v);
        return v;
    }
    Vec3 RD2(const Vec3& v) {
        w.RD2(v);
        return v;
    }
    std::string TV(const std::string& s) {
        if (r2007)
            texts.TU(toUtf16(s));
        else
            w.TV(s, r2004);
        return s;
    }
    uint64_t H(unsigned code, uint64_t v) {
        (r2007 ? handles : w).H(code, v);
        return v;
    }
    // The next handle stays in the data stream.
    uint64_t handseed(uint64_t v) {
        w.H(0, v);
        return v;
    }
    void CMC(int16_t index) { writeCmc(w, index, r2004); }
    // A Julian date as whole days and milliseconds of the day.
    double date(double jd) {
        const double days = std::floor(jd);
        const double ms = std::round((jd - days) * 86400000.0);
        w.BL(static_cast<int32_t>(days));
        w.BL(static_cast<int32_t>(std::min(ms, 86399999.0)));
        return jd;
    }
};

// The reading side, for checks.
struct HeaderIn {
    BitReader& r;
    BitReader& handles;
    BitReader& texts;
    bool r2004 = false, r2007 = false;
    bool B(bool) { return r.B(); }
    uint8_t RC(uint8_t) { return r.RC(); }
    int16_t BS(int16_t) { return r.BS(); }
    int32_t BL(int32_t) { return r.BL(); }
    double BD(double) { return r.BD(); }
    Vec3 BD3(const Vec3&) { return r.BD3(); }
    Vec3 RD2(const Vec3&) { return r.RD2(); }
    std::string TV(const std::string&) {
        BitReader& from = r2007 ? texts : r;
        const int n = static_cast<uint16_t>(from.BS());
        std::string s;
        // From R2007 the units of ASCII texts (the only ones the header holds here).
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(r2007 ? from.RS() : from.RC());
        while (!s.empty() && s.back() == '\0')
            s.pop_back();
        return s;
    }
    uint64_t H(unsigned, uint64_t) { return (r2007 ? handles : r).H().value; }
    uint64_t handseed(uint64_t) { return r.H().value; }
    void CMC(int16_t) {
        r.BS();
        if (!r2004) return;
        r.BL();
        const uint8_t flags = r.RC();
        if (flags & 1) TV("");
        if (flags & 2) TV("");
    }
    double date(double) {
        const int32_t days = r.BL();
        const int32_t ms = r.BL();
        return days + ms / 86400000.0;
    }
};

// The text stream of a section or object whose bits end at `endBit` (exclusive) in `whole`: a
// flag in the last bit, the size before it (two shorts when the first has its high bit), the
// texts before that. An empty reader when the flag is clear; false when the sizes do not fit.
bool textStream(const BitReader& whole, uint64_t endBit, BitReader& out, uint64_t& dataEnd) {
    out = BitReader();
    dataEnd = endBit ? endBit - 1 : 0;
    if (endBit < 1 || endBit > whole.end()) return false;
    BitReader s = whole;
    s.setPosition(endBit - 1);
    if (!s.B()) return true;
    if (endBit < 17) return false;
    uint64_t at = endBit - 17;
    s.setPosition(at);
    uint64_t size = s.RS();
    if (size & 0x8000) {
        if (at < 16) return false;
        at -= 16;
        s.setPosition(at);
        size = (size & 0x7FFF) | static_cast<uint64_t>(s.RS()) << 15;
    }
    if (size > at) return false;
    s.setEnd(at);
    s.setPosition(at - size);
    out = s;
    dataEnd = at - size;
    return true;
}

bool readHeaderVariables(const std::vector<uint8_t>& file, HeaderVars& out, uint64_t& unreadBits,
                         std::string& error) {
    auto parse = [&](const uint8_t* at, std::size_t left, int ver, int maintenance) {
        if (left < 20 || std::memcmp(at, kHeaderVarsStart.data(), 16) != 0) {
            error = "no header section";
            return false;
        }
        const uint32_t size =
            static_cast<uint32_t>(at[16] | at[17] << 8 | at[18] << 16) | static_cast<uint32_t>(at[19]) << 24;
        if (size > left - 20) {
            error = "header section past the end";
            return false;
        }
        try {
            BitReader r(at + 20, size), handles, texts;
            if (ver >= 1021) {
                // The size of the data and text streams in bits, counted from its own field;
                // the handles follow up to the section's end.
                if (ver >= 1024 && maintenance > 3) r.RL();
                const uint64_t bitsAt = r.position();
                const uint64_t end = bitsAt + r.RL();
                uint64_t dataEnd = 0;
                if (end > r.end() || !textStream(r, end, texts, dataEnd)) {
                    error = "header stream sizes";
                    return false;
                }
                handles = r;
                handles.setPosition(end);
                r.setEnd(dataEnd);
            }
            HeaderIn io{r, handles, texts, ver >= 1018, ver >= 1021};
            headerVariables(io, out, ver);
            unreadBits = r.bitsLeft() + texts.bitsLeft();
            out.unreadHandleBits = handles.bitsLeft();
            return true;
        } catch (const KitError& e) {
            error = e.what();
            return false;
        }
    };
    if (file.size() >= 6 &&
        (std::memcmp(file.data(), "AC1018", 6) == 0 || std::memcmp(file.data(), "AC1024", 6) == 0)) {
        DwgSections sections;
        if (!readSectionsR2004(file.data(), file.size(), sections, error)) return false;
        return parse(sections.header.data(), sections.header.size(), file[5] == '8' ? 1018 : 1024,
                     sections.maintenanceVersion);
    }
    if (file.size() >= 6 && std::memcmp(file.data(), "AC1021", 6) == 0) {
        DwgSections sections;
        if (!readSectionsR2007(file.data(), file.size(), sections, error)) return false;
        return parse(sections.header.data(), sections.header.size(), 1021, sections.maintenanceVersion);
    }
    if (file.size() < 0x19 || std::memcmp(file.data(), "AC101", 5) != 0 ||
        (file[5] != '4' && file[5] != '5')) {
        error = "not an R14, R2000, R2004, R2007 or R2010 file";
        return false;
    }
    const int ver = file[5] == '4' ? 1014 : 1015;
    const uint32_t count = file[0x15];
    for (uint32_t k = 0; k < count && 0x19 + k * 9 + 9 <= file.size(); ++k) {
        const uint8_t* p = file.data() + 0x19 + k * 9;
        if (p[0] != 0) continue;
        const uint32_t at = static_cast<uint32_t>(p[1] | p[2] << 8 | p[3] << 16) | static_cast<uint32_t>(p[4])
                                                                                       << 24;
        if (at > file.size()) break;
        return parse(file.data() + at, file.size() - at, ver, 0);
    }
    error = "no header section";
    return false;
}

namespace {

int16_t lineWeightCode(int16_t lw) {
    if (lw == kLineWeightByLayer) return 29;
    if (lw == kLineWeightByBlock) return 30;
    if (lw < 0) return 31;
    // The nearest weight the format has at or above the one asked for.
    for (std::size_t i = 0; i < std::size(kLineWeightCodes); ++i)
        if (kLineWeightCodes[i] >= lw) return static_cast<int16_t>(i);
    return static_cast<int16_t>(std::size(kLineWeightCodes) - 1);
}

// UTF-8 into code page 1252; characters the page lacks become "\U+XXXX", which readers turn
// back into the character.
std::string toCodePage(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = nextUtf8(s, i);
        const unsigned char b = cp < 0x80 ? static_cast<unsigned char>(cp) : cp1252::fromUnicode(cp);
        if (b != '?' || cp == '?') {
            out += static_cast<char>(b);
        } else {
            char esc[16];
            std::snprintf(esc, sizeof esc, "\\U+%04X", static_cast<unsigned>(cp > 0xFFFF ? 0xFFFD : cp));
            out += esc;
        }
    }
    return out;
}

class Writer {
  public:
    Writer(const Database& db, int ver, HostServices* services) : db_(db), ver_(ver), services_(services) {}

    std::vector<uint8_t> write() {
        std::size_t total = 0;
        for (const auto& b : db_.blocks)
            total += b->entities.size();
        ProgressScope progress(services_, 100, total);
        progress_ = &progress;
        assignHandles();
        extents(extMin_, extMax_);
        platform::reserveFresh(offsetOf_, static_cast<std::size_t>(next_));
        offsetOf_.assign(static_cast<std::size_t>(next_), 0);
        if (r2004()) return writePaged();
        platform::reserveFresh(out_, estimateSize());
        // The file header is written last, when the sections' places are known.
        out_.assign(kFileHeaderSize, 0);
        const std::size_t headerAt = out_.size();
        headerSection();
        const std::size_t classesAt = out_.size();
        classesSection();
        const std::size_t objectsAt = out_.size();
        objects();
        (void)objectsAt;
        const std::size_t mapAt = out_.size();
        objectMap();
        const std::size_t measurementAt = out_.size();
        // Measurement: an empty description, then 0 English or 1 metric.
        const uint8_t measurement[4] = {0, 0, static_cast<uint8_t>(db_.measurement ? 1 : 0), 0};
        out_.insert(out_.end(), measurement, measurement + 4);
        fileHeader({{0, headerAt, classesAt - headerAt},
                    {1, classesAt, objectsAt - classesAt},
                    {2, mapAt, measurementAt - mapAt},
                    {3, 0, 0},
                    {4, measurementAt, 4}});
        return std::move(out_);
    }

  private:
    // R2004: the sections laid into pages of the paged container.
    // The objects are written where the file will hold them: after room for the file header
    // and the first page's header, and laid into pages in place (see pagedContainer), so the
    // largest section is neither copied into a second buffer nor does it fault in a second one.
    std::vector<uint8_t> writePaged() {
        if (r2007() && !r2010()) return writePaged2007();
        const std::size_t objects = estimateSize();
        platform::reserveFresh(out_, kPagedLead + objects + (objects / kPageSize + 1) * kPageOverhead);
        PagedSections s = pagedSections(kPagedLead);
        return pagedContainer(s.objects, "AcDb:AcDbObjects",
                              {{"AcDb:Handles", &s.map},
                               {"AcDb:Classes", &s.classes},
                               {"AcDb:AuxHeader", &s.aux},
                               {"AcDb:Header", &s.header}});
    }

    // The sections of a paged file. The objects are written first, behind `lead` bytes of room
    // in out_ (which the caller has reserved), so that they stay where the file will hold them.
    struct PagedSections {
        std::vector<uint8_t> objects, header, classes, map, aux;
    };
    PagedSections pagedSections(std::size_t lead) {
        out_.assign(lead, 0);
        sectionBase_ = lead;
        putRL(out_, 0x0DCA); // the objects section's first word; object offsets count from its start
        this->objects();
        PagedSections s;
        s.objects.swap(out_);
        headerSection();
        s.header.swap(out_);
        classesSection();
        s.classes.swap(out_);
        objectMap();
        s.map.swap(out_);
        s.aux = auxHeader();
        return s;
    }

    // R2007: the same sections in the container of that release (DwgContainer2007.h). The
    // objects are written where the file will hold them, behind room for the file header, and
    // their pages stay there; the room asked for at once holds the other sections too (the object
    // map takes a few bytes an object), so the objects are never moved.
    std::vector<uint8_t> writePaged2007() {
        platform::reserveFresh(out_,
                               kLead2007 + estimateSize() + static_cast<std::size_t>(next_) * 8 + (1 << 20));
        PagedSections s = pagedSections(kLead2007);
        // The template: its description (one UTF-16 unit, the terminating zero), then 0 English
        // or 1 metric. LibreDWG takes a file without it for a damaged one.
        const std::vector<uint8_t> measurement = {1, 0, 0, 0, static_cast<uint8_t>(db_.measurement ? 1 : 0),
                                                  0};
        auto section = [](const char* name, const std::vector<uint8_t>& bytes) {
            return SectionToWrite2007{name, bytes.data(), bytes.size()};
        };
        Prologue2007 prologue;
        prologue.release = release();
        prologue.maintenance = maintenance();
        return writeContainerR2007(std::move(s.objects), "AcDb:AcDbObjects",
                                   {section("AcDb:Template", measurement), section("AcDb:Handles", s.map),
                                    section("AcDb:Classes", s.classes), section("AcDb:AuxHeader", s.aux),
                                    section("AcDb:Header", s.header)},
                                   prologue);
    }

    // The auxiliary header readers expect beside the header: the releases that wrote the file,
    // one save, the dates and the next handle.
    std::vector<uint8_t> auxHeader() const {
        std::vector<uint8_t> a = {0xFF, 0x77, 0x01};
        auto rs = [&a](uint16_t v) {
            a.push_back(static_cast<uint8_t>(v));
            a.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto rl = [&rs](uint32_t v) {
            rs(static_cast<uint16_t>(v));
            rs(static_cast<uint16_t>(v >> 16));
        };
        auto date = [&rl](double jd) {
            const double days = std::floor(jd);
            rl(static_cast<uint32_t>(days));
            rl(static_cast<uint32_t>(std::min(std::round((jd - days) * 86400000.0), 86399999.0)));
        };
        rs(release());
        rs(maintenance());
        rl(1); // saves
        rl(0xFFFFFFFF);
        rs(1);
        rs(0);
        rl(0);
        rs(release());
        rs(maintenance());
        rs(release());
        rs(maintenance());
        for (uint16_t v : {4, 0x565, 0, 0, 2, 1})
            rs(v);
        for (uint32_t v : {0u, 0u, 0u, 256u, 393218u})
            rl(v);
        date(db_.createDate);
        date(db_.updateDate);
        rl(static_cast<uint32_t>(hv_.handseed));
        rl(static_cast<uint32_t>(hv_.handseed >> 32));
        rs(0);
        rs(1);
        for (int i = 0; i < 3; ++i)
            rl(0);
        rl(1);
        for (int i = 0; i < 4; ++i)
            rl(0);
        return a;
    }

    // The 2004 compressed form of bytes as one literal run (the format allows a stream without
    // back references): the run's length, the bytes, the end mark. At least four bytes.
    static void literalRun(std::vector<uint8_t>& out, const uint8_t* p, std::size_t n) {
        if (n <= 18) {
            out.push_back(static_cast<uint8_t>(n - 3));
        } else {
            out.push_back(0);
            std::size_t rest = n - 18;
            while (rest > 255) {
                out.push_back(0);
                rest -= 255;
            }
            out.push_back(static_cast<uint8_t>(rest));
        }
        out.insert(out.end(), p, p + n);
        out.push_back(0x11);
    }
    static std::size_t literalRunSize(std::size_t n) { return n + 2 + (n <= 18 ? 0 : 1 + (n - 19) / 255); }

    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void put64(uint8_t* p, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void pad32(std::vector<uint8_t>& f, std::size_t pageStart) {
        while ((f.size() - pageStart) % 0x20)
            f.push_back(0);
    }

    // A system page: its 20-byte header (type, sizes, compression, checksum), then the bytes.
    static void systemPage(std::vector<uint8_t>& f, uint32_t type, const std::vector<uint8_t>& content) {
        const std::size_t at = f.size();
        std::vector<uint8_t> payload;
        literalRun(payload, content.data(), content.size());
        uint8_t head[20] = {};
        put32(head, type);
        put32(head + 4, static_cast<uint32_t>(content.size()));
        put32(head + 8, static_cast<uint32_t>(payload.size()));
        put32(head + 12, 2);
        put32(head + 16, pageChecksum(pageChecksum(0, head, 20), payload.data(), payload.size()));
        f.insert(f.end(), head, head + 20);
        f.insert(f.end(), payload.begin(), payload.end());
        pad32(f, at);
    }

    // Section pages: 0x7400 bytes of a section each, as one literal run behind a 32-byte header.
    static constexpr uint32_t kPageSize = 0x7400;
    // The most a page adds to its bytes: header, run length, end mark, padding to 32 bytes.
    static constexpr std::size_t kPageOverhead = 32 + 4 + kPageSize / 255 + 32;
    // Where the objects are written in the paged layout: the file header, the first page's header
    // and the run length of a whole page.
    static constexpr std::size_t kPagedLead = 0x100 + 32 + (kPageSize <= 18 ? 1 : 2 + (kPageSize - 19) / 255);

    // The header of the data page at `at` of file `f`, whose payload (the literal run) follows
    // it: checksums, then scrambled with the page's address.
    static void dataPageHeader(std::vector<uint8_t>& f, std::size_t at, uint32_t sectionId,
                               std::size_t payloadSize, std::size_t rawSize, uint64_t start) {
        constexpr uint32_t kDataPageMask = 0x4164536B;
        uint8_t head[32] = {};
        put32(head, 0x4163043B);
        put32(head + 4, sectionId);
        put32(head + 8, static_cast<uint32_t>(payloadSize));
        put32(head + 12, static_cast<uint32_t>(rawSize));
        put64(head + 16, start);
        const uint32_t dataSum = pageChecksum(0, f.data() + at + 32, payloadSize);
        put32(head + 28, dataSum);
        put32(head + 24, pageChecksum(dataSum, head, 32));
        const uint32_t mask = kDataPageMask ^ static_cast<uint32_t>(at);
        for (int k = 0; k < 32; k += 4) {
            uint32_t w = 0;
            for (int i = 0; i < 4; ++i)
                w |= static_cast<uint32_t>(head[k + i]) << (8 * i);
            put32(head + k, w ^ mask);
        }
        std::memcpy(f.data() + at, head, 32);
    }

    // The run length in front of a literal run of n bytes (at least 4).
    static std::size_t runLengthSize(std::size_t n) { return literalRunSize(n) - n - 1; }
    static void putRunLength(uint8_t* p, std::size_t n) {
        if (n <= 18) {
            *p = static_cast<uint8_t>(n - 3);
            return;
        }
        *p++ = 0;
        std::size_t rest = n - 18;
        for (; rest > 255; rest -= 255)
            *p++ = 0;
        *p = static_cast<uint8_t>(rest);
    }

    // `f` holds kPagedLead bytes, then the first section; the other sections are copied after it.
    std::vector<uint8_t>
    pagedContainer(std::vector<uint8_t>& f, const char* firstName,
                   const std::vector<std::pair<const char*, std::vector<uint8_t>*>>& sections) {
        std::vector<std::pair<int32_t, uint32_t>> pageMap; // number and size, in file order
        std::vector<uint8_t> sectionMap(20, 0);
        int32_t pageNumber = 0;
        uint32_t sectionId = 0;
        auto describe = [&](const char* name, uint64_t size) {
            const std::size_t descAt = sectionMap.size();
            sectionMap.resize(descAt + 32 + 64, 0);
            uint8_t* d = sectionMap.data() + descAt;
            put64(d, size);
            put32(d + 12, kPageSize);
            put32(d + 16, 1);
            put32(d + 20, 2); // compressed
            put32(d + 24, ++sectionId);
            put32(d + 28, 0); // not encrypted
            std::memcpy(d + 32, name, std::strlen(name));
            return descAt;
        };
        auto listPage = [&](std::size_t pageSize, std::size_t payloadSize, uint64_t start) {
            pageMap.emplace_back(++pageNumber, static_cast<uint32_t>(pageSize));
            uint8_t entry[16];
            put32(entry, static_cast<uint32_t>(pageNumber));
            put32(entry + 4, static_cast<uint32_t>(payloadSize));
            put64(entry + 8, start);
            sectionMap.insert(sectionMap.end(), entry, entry + 16);
        };

        // The first section, in place: each page's bytes move back to behind its header, the
        // last page first, as every page lies further back in the file than in the section.
        {
            const uint64_t size = f.size() - kPagedLead;
            const std::size_t descAt = describe(firstName, size);
            struct Page {
                std::size_t at, n, raw;
            };
            std::vector<Page> pages;
            std::size_t at = 0x100;
            for (uint64_t start = 0; start < size; start += kPageSize) {
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kPageSize, size - start));
                const std::size_t raw = std::max<std::size_t>(
                    n, 4); // the shortest literal run; readers cut at the section's size
                pages.push_back({at, n, raw});
                at += (32 + literalRunSize(raw) + 0x1F) & ~std::size_t{0x1F};
            }
            if (f.size() < at) f.resize(at);
            for (std::size_t k = pages.size(); k-- > 0;) {
                const Page& pg = pages[k];
                uint8_t* data = f.data() + pg.at + 32 + runLengthSize(pg.raw);
                std::memmove(data, f.data() + kPagedLead + k * std::size_t{kPageSize}, pg.n);
                const std::size_t next = k + 1 < pages.size() ? pages[k + 1].at : at;
                std::memset(data + pg.n, 0, static_cast<std::size_t>(f.data() + next - (data + pg.n)));
                data[pg.raw] = 0x11;
                putRunLength(f.data() + pg.at + 32, pg.raw);
            }
            f.resize(at);
            for (std::size_t k = 0; k < pages.size(); ++k) {
                const Page& pg = pages[k];
                const std::size_t pageSize = (k + 1 < pages.size() ? pages[k + 1].at : at) - pg.at;
                const std::size_t payloadSize = literalRunSize(pg.raw);
                dataPageHeader(f, pg.at, sectionId, payloadSize, pg.raw, k * uint64_t{kPageSize});
                listPage(pageSize, payloadSize, k * uint64_t{kPageSize});
            }
            put32(sectionMap.data() + descAt + 8, static_cast<uint32_t>(pages.size()));
        }

        // The others, copied page by page.
        std::size_t room = f.size() + 4096;
        for (const auto& section : sections)
            room += section.second->size() + (section.second->size() / kPageSize + 1) * kPageOverhead;
        if (f.capacity() < room) f.reserve(room);
        for (const auto& [name, bytes] : sections) {
            const uint64_t size = bytes->size();
            const std::size_t descAt = describe(name, size);
            uint32_t pages = 0;
            for (uint64_t start = 0; start < size; start += kPageSize) {
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kPageSize, size - start));
                const uint8_t* raw = bytes->data() + start;
                uint8_t shortPage[4] = {};
                if (n < 4)
                    raw = static_cast<const uint8_t*>(std::memcpy(
                        shortPage, raw, n)); // the shortest literal run; readers cut at the section's size
                const std::size_t rawSize = std::max<std::size_t>(n, 4);
                const std::size_t at = f.size();
                f.resize(at + 32);
                literalRun(f, raw, rawSize);
                const std::size_t payloadSize = f.size() - at - 32;
                dataPageHeader(f, at, sectionId, payloadSize, rawSize, start);
                pad32(f, at);
                listPage(f.size() - at, payloadSize, start);
                ++pages;
            }
            put32(sectionMap.data() + descAt + 8, pages);
        }
        put32(sectionMap.data(), sectionId);
        put32(sectionMap.data() + 4, 2);
        put32(sectionMap.data() + 8, kPageSize);
        put32(sectionMap.data() + 12, 0);
        put32(sectionMap.data() + 16, sectionId);

        const int32_t dataPages = pageNumber;
        const int32_t sectionMapId = dataPages + 1, pageMapId = dataPages + 2;
        std::size_t at = f.size();
        systemPage(f, 0x4163003B, sectionMap);
        pageMap.emplace_back(sectionMapId, static_cast<uint32_t>(f.size() - at));
        // The page map lists itself; its size follows from its length alone.
        const std::size_t mapContent = 8 * (pageMap.size() + 1);
        std::size_t mapPage = 20 + literalRunSize(mapContent);
        mapPage = (mapPage + 0x1F) & ~std::size_t{0x1F};
        pageMap.emplace_back(pageMapId, static_cast<uint32_t>(mapPage));
        std::vector<uint8_t> mapBytes;
        for (const auto& [number, size] : pageMap) {
            uint8_t e[8];
            put32(e, static_cast<uint32_t>(number));
            put32(e + 4, size);
            mapBytes.insert(mapBytes.end(), e, e + 8);
        }
        const std::size_t pageMapAt = f.size();
        systemPage(f, 0x41630E3B, mapBytes);

        // File header: plain part, then the scrambled part that locates the two maps.
        uint8_t* p = f.data();
        std::memcpy(p, r2010() ? "AC1024" : "AC1018", 6);
        p[0x0B] = maintenance();
        p[0x0C] = 3;
        p[0x11] = release(); // the release that wrote the file
        p[0x12] = maintenance();
        p[0x13] = 30; // code page: ANSI_1252
        p[0x16] = release();
        p[0x17] = maintenance();
        put32(p + 0x28, 0x80);
        uint8_t h[0x80] = {};
        std::memcpy(h, "AcFssFcAJMB", 11);
        put32(h + 0x10, 0x6C);
        put32(h + 0x14, 4);
        put32(h + 0x24, 1);
        put32(h + 0x28, static_cast<uint32_t>(pageMapId));
        put64(h + 0x2C, f.size() - 0x100);
        put32(h + 0x40, static_cast<uint32_t>(dataPages));
        put32(h + 0x44, 0x20);
        put32(h + 0x48, 0x80);
        put32(h + 0x4C, 0x40);
        put32(h + 0x50, static_cast<uint32_t>(pageMapId));
        put64(h + 0x54, pageMapAt - 0x100);
        put32(h + 0x5C, static_cast<uint32_t>(sectionMapId));
        put32(h + 0x60, static_cast<uint32_t>(pageMapId));
        put32(h + 0x68, crc32(h, 0x6C));
        uint32_t seed = 1;
        for (std::size_t i = 0; i < 0x80; ++i) {
            seed = seed * 0x343FD + 0x269EC3;
            p[0x80 + i] = static_cast<uint8_t>(h[i] ^ static_cast<uint8_t>(seed >> 16));
        }
        return std::move(f); // the objects' buffer itself
    }

    static constexpr int kLocators = 5;
    static constexpr std::size_t kFileHeaderSize = 0x19 + kLocators * 9 + 2 + 16;

    const Database& db_;
    int ver_;
    HostServices* services_;
    std::vector<uint8_t> out_;
    std::vector<uint64_t> offsetOf_; // by handle: where the object starts, 0 for none
    std::size_t sectionBase_ = 0;    // where in out_ the objects section starts
    BitWriter dat_, hdl_, str_;
    HeaderVars hv_;

    // Handles.
    uint64_t next_ = 1;
    uint64_t hBlockControl_ = 0, hLayerControl_ = 0, hStyleControl_ = 0, hLtypeControl_ = 0,
             hViewControl_ = 0, hUcsControl_ = 0, hVportControl_ = 0, hAppidControl_ = 0,
             hDimstyleControl_ = 0, hVxControl_ = 0;
    uint64_t hNamedDict_ = 0, hGroupDict_ = 0, hMlineDict_ = 0, hMlineStyle_ = 0, hLayoutDict_ = 0,
             hPlotSettingsDict_ = 0, hPlotStyleDict_ = 0, hPlaceholder_ = 0, hModelLayout_ = 0,
             hPaperLayout_ = 0;
    std::vector<uint64_t> hLayer_, hLtype_, hStyle_, hApp_;
    uint64_t hDimstyle_ = 0, hActiveVport_ = 0;
    Vec3 extMin_{1e20, 1e20, 1e20}, extMax_{-1e20, -1e20, -1e20}; // of model space
    struct BlockHandles {
        uint64_t header = 0, begin = 0, end = 0;
        std::vector<uint64_t> entity; // per entity of the block (its first object)
    };
    std::vector<BlockHandles> hBlock_;
    int32_t byBlockLt_ = -1, byLayerLt_ = -1, continuousLt_ = -1;

    bool r2000() const { return ver_ >= 1015; }
    bool r2004() const { return ver_ >= 1018; }
    bool r2007() const { return ver_ >= 1021; }
    bool r2010() const { return ver_ >= 1024; }
    bool r14() const { return ver_ <= 1014; }
    // The release and its maintenance number that the paged files name as their writer. From 6
    // on, R2010 sections carry the high word of their size in bits.
    uint8_t release() const { return r2010() ? 29 : r2007() ? 27 : 25; }
    uint8_t maintenance() const { return r2010() ? 6 : 0; }

    uint64_t take(uint64_t n = 1) {
        const uint64_t h = next_;
        next_ += n;
        return h;
    }

    // How many objects an entity takes: a polyline its vertices and its end marker.
    static uint64_t objectCount(const Entity& e) {
        if (e.isA() == ClassId::Polyline3d) return 2 + static_cast<const Polyline3d&>(e).vertices.size();
        return 1;
    }

    std::size_t estimateSize() const {
        std::size_t n = 0;
        for (const auto& b : db_.blocks)
            for (const auto& e : b->entities) {
                n += 96 * objectCount(*e);
                if (e->isA() == ClassId::Text) n += static_cast<const Text&>(*e).textString.size();
            }
        return n + 65536 + db_.layers.size() * 64 + db_.linetypes.size() * 400;
    }

    void assignHandles() {
        hBlockControl_ = take();
        hLayerControl_ = take();
        hStyleControl_ = take();
        hLtypeControl_ = take();
        hViewControl_ = take();
        hUcsControl_ = take();
        hVportControl_ = take();
        hAppidControl_ = take();
        hDimstyleControl_ = take();
        if (!r2004()) hVxControl_ = take();
        hNamedDict_ = take();
        hGroupDict_ = take();
        hMlineDict_ = take();
        hMlineStyle_ = take();
        if (r2000()) {
            hLayoutDict_ = take();
            hPlotSettingsDict_ = take();
            hPlotStyleDict_ = take();
            hPlaceholder_ = take();
            hModelLayout_ = take();
            hPaperLayout_ = take();
        }
        for (std::size_t i = 0; i < db_.linetypes.size(); ++i) {
            hLtype_.push_back(take());
            const std::string u = upperName(db_.linetypes[i].name);
            if (u == "BYBLOCK")
                byBlockLt_ = static_cast<int32_t>(i);
            else if (u == "BYLAYER")
                byLayerLt_ = static_cast<int32_t>(i);
            else if (u == "CONTINUOUS")
                continuousLt_ = static_cast<int32_t>(i);
        }
        if (byBlockLt_ < 0 || byLayerLt_ < 0 || continuousLt_ < 0)
            throw KitError(ErrorCode::InvalidInput,
                           "the linetypes ByBlock, ByLayer and Continuous are missing");
        for (std::size_t i = 0; i < db_.layers.size(); ++i)
            hLayer_.push_back(take());
        for (std::size_t i = 0; i < db_.textStyles.size(); ++i)
            hStyle_.push_back(take());
        for (std::size_t i = 0; i < db_.regApps.size(); ++i)
            hApp_.push_back(take());
        hDimstyle_ = take();
        hActiveVport_ = take();
        if (db_.layers.empty() || db_.textStyles.empty() || db_.findRegApp("ACAD") < 0)
            throw KitError(ErrorCode::InvalidInput,
                           "the layer 0, the text style Standard or the application ACAD is missing");
        hBlock_.resize(db_.blocks.size());
        for (std::size_t b = 0; b < db_.blocks.size(); ++b) {
            BlockHandles& bh = hBlock_[b];
            bh.header = take();
            bh.begin = take();
            bh.end = take();
        }
        for (std::size_t b = 0; b < db_.blocks.size(); ++b) {
            BlockHandles& bh = hBlock_[b];
            bh.entity.reserve(db_.blocks[b]->entities.size());
            for (const auto& e : db_.blocks[b]->entities) {
                if (e->erased) {
                    bh.entity.push_back(0);
                    continue;
                }
                bh.entity.push_back(take(objectCount(*e)));
            }
        }
    }

    // ------------------------------------------------------------------ sections
    void sentinel(const Sentinel& s) { out_.insert(out_.end(), s.begin(), s.end()); }

    void putRL(std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    void putRS(std::vector<uint8_t>& v, uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }

    // Size, data and CRC of a sentinel-framed section.
    void framedSection(const Sentinel& start, const Sentinel& end, BitWriter& w) {
        sentinel(start);
        const std::size_t at = out_.size();
        const std::span<const uint8_t> data = w.bytes();
        putRL(out_, static_cast<uint32_t>(data.size()));
        out_.insert(out_.end(), data.begin(), data.end());
        putRS(out_, crc16(kCrcSeed, out_.data() + at, out_.size() - at));
        sentinel(end);
    }

    void headerSection() {
        hv_.extMin = extMin_;
        hv_.extMax = extMax_;
        hv_.handseed = next_;
        hv_.clayer = hLayer_[0];
        hv_.textStyle = hStyle_[0];
        hv_.celtype = hLtype_[static_cast<std::size_t>(byLayerLt_)];
        hv_.cmlstyle = hMlineStyle_;
        hv_.dimstyle = hDimstyle_;
        const uint64_t controls[10] = {hBlockControl_,    hLayerControl_, hStyleControl_, hLtypeControl_,
                                       hViewControl_,     hUcsControl_,   hVportControl_, hAppidControl_,
                                       hDimstyleControl_, hVxControl_};
        std::copy(std::begin(controls), std::end(controls), hv_.controls);
        hv_.dictGroup = hGroupDict_;
        hv_.dictMline = hMlineDict_;
        hv_.dictNamed = hNamedDict_;
        hv_.dictLayout = hLayoutDict_;
        hv_.dictPlotSettings = hPlotSettingsDict_;
        hv_.dictPlotStyle = hPlotStyleDict_;
        hv_.paperBlock = hBlock_[static_cast<std::size_t>(db_.getPaperSpaceId())].header;
        hv_.modelBlock = hBlock_[static_cast<std::size_t>(db_.getModelSpaceId())].header;
        hv_.ltByLayer = hLtype_[static_cast<std::size_t>(byLayerLt_)];
        hv_.ltByBlock = hLtype_[static_cast<std::size_t>(byBlockLt_)];
        hv_.ltContinuous = hLtype_[static_cast<std::size_t>(continuousLt_)];
        hv_.createDate = db_.createDate;
        hv_.updateDate = db_.updateDate;
        hv_.pointMode = db_.pointMode;
        hv_.insUnits = std::clamp<int16_t>(db_.insertionUnits, 0, 24);
        // Current weight by layer, extended names, colour-dependent plot styles; the weight
        // display bit is set when weights are not shown.
        hv_.flags = 29 | 0x800 | 0x2000 | (db_.lineweightDisplay ? 0 : 0x200);
        hv_.fingerprintGuid = guid(db_.createDate, 0x5eed);
        hv_.versionGuid = guid(db_.updateDate, 0xbeef);
        BitWriter w, handles, texts;
        HeaderOut io{w, handles, texts, r2004(), r2007()};
        headerVariables(io, hv_, ver_);
        if (r2007())
            streamSection(kHeaderVarsStart, kHeaderVarsEnd, w, texts, &handles);
        else
            framedSection(kHeaderVarsStart, kHeaderVarsEnd, w);
    }

    // A section of R2007 and later: after its size, the high word of its size in bits (from
    // R2010, in the form of the maintenance release we write), the size in bits of the data and
    // text streams counted from its own field, those streams, then the handles.
    void streamSection(const Sentinel& start, const Sentinel& end, const BitWriter& data,
                       const BitWriter& texts, const BitWriter* handles) {
        BitWriter w;
        if (r2010()) w.RL(0);
        const uint64_t bitsAt = w.position();
        w.RL(0);
        w.append(data, data.position());
        closeTexts(w, texts);
        const uint64_t bits = w.position() - bitsAt;
        if (handles) w.append(*handles, handles->position());
        w.patchRL(bitsAt, static_cast<uint32_t>(bits));
        framedSection(start, end, w);
    }

    // A GUID in its text form, made from a date and a salt (a drawing's identity needs only to
    // differ between drawings).
    static std::string guid(double date, uint32_t salt) {
        uint64_t x;
        std::memcpy(&x, &date, 8);
        x ^= static_cast<uint64_t>(salt) * 0x9E3779B97F4A7C15ull;
        auto mix = [&x] {
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            x ^= x >> 33;
            return x;
        };
        const uint64_t a = mix(), b = mix();
        char s[40];
        std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                      static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                      static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
        return s;
    }

    void extents(Vec3& lo, Vec3& hi) const {
        auto add = [&](const Vec3& p, double r = 0) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
            lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z)};
        };
        for (const auto& e : db_.modelSpace().entities) {
            if (e->erased) continue;
            switch (e->isA()) {
            case ClassId::Line:
                add(static_cast<const Line&>(*e).start);
                add(static_cast<const Line&>(*e).end);
                break;
            case ClassId::Circle:
                add(static_cast<const Circle&>(*e).center, static_cast<const Circle&>(*e).radius);
                break;
            case ClassId::Arc:
                add(static_cast<const Arc&>(*e).center, static_cast<const Arc&>(*e).radius);
                break;
            case ClassId::Text:
                add(static_cast<const Text&>(*e).position);
                break;
            case ClassId::Point:
                add(static_cast<const Point&>(*e).position);
                break;
            case ClassId::Polyline3d:
                for (const auto& v : static_cast<const Polyline3d&>(*e).vertices)
                    add(v.position);
                break;
            default:
                break;
            }
        }
    }

    void classesSection() {
        BitWriter w, texts;
        if (r2004()) {
            w.BS(cLayout); // the highest class number
            w.RC(0);
            w.RC(0);
            w.B(true);
        }
        // From R14 on, as the R14 samples have them: a reader may take an empty list for a
        // damaged one.
        {
            struct Cls {
                int number;
                const char* cpp;
                const char* dxf;
            };
            const Cls classes[] = {
                {cDictionaryWithDefault, "AcDbDictionaryWithDefault", "ACDBDICTIONARYWDFLT"},
                {cPlaceholder, "AcDbPlaceHolder", "ACDBPLACEHOLDER"},
                {cLayout, "AcDbLayout", "LAYOUT"}};
            for (const Cls& c : classes) {
                w.BS(static_cast<int16_t>(c.number));
                w.BS(0); // proxy flags
                if (r2007()) {
                    texts.TU(u"ObjectDBX Classes");
                    texts.TU(toUtf16(c.cpp));
                    texts.TU(toUtf16(c.dxf));
                } else {
                    w.TV("ObjectDBX Classes", r2004());
                    w.TV(c.cpp, r2004());
                    w.TV(c.dxf, r2004());
                }
                w.B(false);  // was a zombie
                w.BS(0x1F3); // an object, not an entity
                if (r2004()) {
                    w.BL(0); // instances
                    w.BL(0); // the release and maintenance release that made the class
                    w.BL(0);
                    w.BL(0);
                    w.BL(0);
                }
            }
        }
        if (r2007())
            streamSection(kClassesStart, kClassesEnd, w, texts, nullptr);
        else
            framedSection(kClassesStart, kClassesEnd, w);
        // In the paged releases the samples end the section with eight zero bytes after its end
        // sentinel; a reader may take a byte past the sentinel and refuse a section without them.
        if (r2004()) out_.insert(out_.end(), 8, uint8_t{0});
    }

    void objectMap() {
        std::vector<uint8_t> piece;
        uint64_t lastHandle = 0, lastOffset = 0;
        auto flush = [&] {
            const std::size_t at = out_.size();
            const std::size_t size = piece.size() + 2;
            out_.push_back(static_cast<uint8_t>(size >> 8));
            out_.push_back(static_cast<uint8_t>(size));
            out_.insert(out_.end(), piece.begin(), piece.end());
            const uint16_t crc = crc16(kCrcSeed, out_.data() + at, out_.size() - at);
            out_.push_back(static_cast<uint8_t>(crc >> 8));
            out_.push_back(static_cast<uint8_t>(crc));
            piece.clear();
            lastHandle = 0;
            lastOffset = 0;
        };
        std::vector<uint8_t> entry;
        for (uint64_t handle = 1; handle < offsetOf_.size(); ++handle) {
            const uint64_t offset = offsetOf_[handle];
            if (!offset) continue;
            entry.clear();
            appendModularChar(entry, static_cast<int64_t>(handle - lastHandle));
            appendModularChar(entry, static_cast<int64_t>(offset) - static_cast<int64_t>(lastOffset));
            if (piece.size() + entry.size() > 2032) {
                flush();
                entry.clear();
                appendModularChar(entry, static_cast<int64_t>(handle));
                appendModularChar(entry, static_cast<int64_t>(offset));
            }
            piece.insert(piece.end(), entry.begin(), entry.end());
            lastHandle = handle;
            lastOffset = offset;
        }
        if (!piece.empty()) flush();
        flush(); // the empty piece that ends the map
    }

    void fileHeader(std::initializer_list<std::array<std::size_t, 3>> locators) {
        uint8_t* p = out_.data();
        std::memcpy(p, r14() ? "AC1014" : "AC1015", 6);
        p[0x0B] = r14() ? 0x0A : 0x0F; // maintenance release
        p[0x0C] = 1;
        // 0x0D: no preview picture.
        p[0x11] = static_cast<uint8_t>(r14() ? 21 : 23); // the release that wrote the file
        p[0x13] = 30;                                    // code page: ANSI_1252
        p[0x15] = kLocators;
        std::size_t at = 0x19;
        for (const auto& l : locators) {
            if (l[1] > 0xFFFFFFFFu || l[2] > 0xFFFFFFFFu)
                throw KitError(ErrorCode::InvalidInput, "DWG file larger than 4 GB");
            p[at] = static_cast<uint8_t>(l[0]);
            for (int i = 0; i < 4; ++i) {
                p[at + 1 + i] = static_cast<uint8_t>(l[1] >> (8 * i));
                p[at + 5 + i] = static_cast<uint8_t>(l[2] >> (8 * i));
            }
            at += 9;
        }
        const uint16_t crc = crc16(0, p, at) ^ fileHeaderCrcMask(kLocators);
        p[at] = static_cast<uint8_t>(crc);
        p[at + 1] = static_cast<uint8_t>(crc >> 8);
        std::memcpy(p + at + 2, kFileHeaderEnd.data(), 16);
    }

    // ------------------------------------------------------------------ objects
    // Starts an object or entity: type, room for the data size (R2000 to R2007; R2010 gives the
    // size of the handles instead, in front), handle.
    uint64_t sizeAt_ = 0;
    void begin(int type, uint64_t handle) {
        dat_.clear();
        hdl_.clear();
        str_.clear();
        if (r2010())
            dat_.BOT(type);
        else
            dat_.BS(static_cast<int16_t>(type));
        if (r2000() && !r2010()) sizeHere();
        dat_.H(0, handle);
        curHandle_ = handle;
    }
    uint64_t curHandle_ = 0;

    // Room for the data size in bits, filled in by finish().
    void sizeHere() {
        sizeAt_ = dat_.position();
        dat_.RL(0);
    }

    // Starts an object that is not an entity, owned by `owner`: its head, no extended data but
    // a style's typeface, R14's data size, no reactors and no extension dictionary.
    void beginObject(int type, uint64_t handle, uint64_t owner, const TextStyleRecord* typeface = nullptr) {
        begin(type, handle);
        if (typeface)
            eedTypeface(*typeface);
        else
            eedEnd();
        if (r14()) sizeHere();
        objectCommon();
        objectHandles(owner);
    }

    // Starts a record of the table whose control is `control`: the object, its name and flags,
    // and no external reference block.
    void beginRecord(int type, uint64_t handle, const std::string& name, uint64_t control,
                     const TextStyleRecord* typeface = nullptr) {
        beginObject(type, handle, control, typeface);
        tableFlags(name);
        hdl_.H(kHardPointer, 0);
    }

    // Ends the data of an object or section of R2007 and later with its texts: the texts, their
    // size in bits (in two shorts from 32768 bits, the high one first) and a bit that says there
    // are texts.
    static void closeTexts(BitWriter& w, const BitWriter& texts) {
        const uint64_t bits = texts.position();
        if (bits == 0) {
            w.B(false);
            return;
        }
        w.append(texts, bits);
        if (bits >= 0x8000) {
            w.RS(static_cast<uint16_t>(bits >> 15));
            w.RS(static_cast<uint16_t>((bits & 0x7FFF) | 0x8000));
        } else {
            w.RS(static_cast<uint16_t>(bits));
        }
        w.B(true);
    }

    // No reactors; from R2004 a bit says there is no extension dictionary.
    void objectCommon() {
        dat_.BL(0);
        if (r2004()) dat_.B(true);
    }

    void eedEnd() { dat_.BS(0); }

    // Extended data of the application ACAD: the typeface of a TrueType style.
    void eedTypeface(const TextStyleRecord& s) {
        std::vector<uint8_t> items;
        items.push_back(0); // a string
        if (r2007()) {
            // Its length in units, the UTF-16 units.
            const std::u16string face = toUtf16(s.typeface, 255);
            items.push_back(static_cast<uint8_t>(face.size()));
            items.push_back(0);
            for (char16_t c : face) {
                items.push_back(static_cast<uint8_t>(c));
                items.push_back(static_cast<uint8_t>(c >> 8));
            }
        } else {
            const std::string face = toCodePage(s.typeface);
            const std::size_t n = std::min<std::size_t>(face.size(), 255);
            items.push_back(static_cast<uint8_t>(n));
            items.push_back(0); // its code page, ANSI_1252, high byte first
            items.push_back(30);
            items.insert(items.end(), face.begin(), face.begin() + static_cast<std::ptrdiff_t>(n));
        }
        items.push_back(71); // a long: pitch and family, character set, bold and italic
        uint32_t flags =
            static_cast<uint32_t>(s.pitchAndFamily & 0xFF) | static_cast<uint32_t>(s.charset & 0xFF) << 8;
        if (s.italic) flags |= 0x1000000;
        if (s.bold) flags |= 0x2000000;
        for (int i = 0; i < 4; ++i)
            items.push_back(static_cast<uint8_t>(flags >> (8 * i)));
        dat_.BS(static_cast<int16_t>(items.size()));
        dat_.H(kHardPointer, hApp_[static_cast<std::size_t>(db_.findRegApp("ACAD"))]);
        dat_.rawBytes(items.data(), items.size());
        eedEnd();
    }

    // Objects: owner, no reactors, no extension dictionary.
    void objectHandles(uint64_t owner) {
        hdl_.H(kSoftPointer, owner);
        if (!r2004()) hdl_.H(kHardOwner, 0);
    }

    // A text of an object: until R2004 in the data in code page 1252, from R2007 in UTF-16 in
    // the text stream.
    void text(std::string_view utf8) {
        if (r2007()) {
            str_.TU(toUtf16(utf8));
        } else {
            std::string s = toCodePage(utf8);
            if (s.size() > 65534) s.resize(65534);
            dat_.TV(s, r2004());
        }
    }

    // Joins the data, text and handle streams, sizes and checks the object and records it in
    // the map.
    void finish() {
        if (r2007()) closeTexts(dat_, str_);
        const uint64_t dataBits = dat_.position();
        if (!r2010()) dat_.patchRL(sizeAt_, static_cast<uint32_t>(dataBits));
        dat_.append(hdl_, hdl_.position());
        const std::span<const uint8_t> bytes = dat_.bytes();
        const std::size_t at = out_.size();
        if (curHandle_ >= offsetOf_.size()) offsetOf_.resize(curHandle_ + 1, 0);
        offsetOf_[curHandle_] = at - sectionBase_;
        // Size and, from R2010, the handles' size in bits (they take the object's last bits,
        // their padding included), then the bytes and the CRC, each added in one piece.
        uint8_t head[24];
        std::size_t n = 0;
        for (uint64_t v = bytes.size();;) {
            const uint16_t w = static_cast<uint16_t>((v & 0x7FFF) | (v > 0x7FFF ? 0x8000 : 0));
            head[n++] = static_cast<uint8_t>(w);
            head[n++] = static_cast<uint8_t>(w >> 8);
            v >>= 15;
            if (!v) break;
        }
        if (r2010())
            for (uint64_t v = bytes.size() * 8 - dataBits;; v >>= 7) {
                head[n++] = static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
                if (v <= 0x7F) break;
            }
        out_.insert(out_.end(), head, head + n);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        const uint16_t crc = crc16(kCrcSeed, out_.data() + at, out_.size() - at);
        const uint8_t tail[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
        out_.insert(out_.end(), tail, tail + 2);
    }

    void tableFlags(const std::string& name) {
        text(name);
        if (!r2007()) dat_.B(false); // referenced by an external reference
        dat_.BS(0);                  // external reference index
        if (!r2007()) dat_.B(false); // depends on an external reference
    }

    void control(int type, uint64_t handle, const std::vector<uint64_t>& entries,
                 std::initializer_list<uint64_t> extra = {}) {
        beginObject(type, handle, 0);
        dat_.BL(static_cast<int32_t>(entries.size()));
        if (type == tDimstyleControl && r2000()) dat_.RC(0); // no further handles after the entries
        for (uint64_t e : entries)
            hdl_.H(kSoftOwner, e);
        for (uint64_t e : extra)
            hdl_.H(kHardOwner, e);
        finish();
    }

    void dictionary(uint64_t handle, uint64_t owner,
                    const std::vector<std::pair<std::string, uint64_t>>& items, int type = tDictionary,
                    uint64_t defaultEntry = 0) {
        beginObject(type, handle, owner);
        dat_.BL(static_cast<int32_t>(items.size()));
        if (r2000()) dat_.BS(1); // cloning: keep existing
        dat_.RC(0);              // not the hard owner of its entries
        for (const auto& item : items)
            text(item.first);
        for (const auto& item : items)
            hdl_.H(kSoftOwner, item.second);
        if (type == cDictionaryWithDefault) hdl_.H(kHardPointer, defaultEntry);
        finish();
    }

    // Names in R14 files are upper case, as that release keeps them.
    std::string recordName(const std::string& name) const { return r14() ? upperName(name) : name; }

    void objects() {
        writeControls();
        writeDictionaries();
        writeLinetypes();
        writeLayers();
        writeStyles();
        writeApps();
        writeDimstyle();
        writeActiveVport();
        writeBlocks();
    }

    void writeControls() {
        std::vector<uint64_t> blocks;
        for (std::size_t b = 0; b < db_.blocks.size(); ++b)
            if (static_cast<int32_t>(b) != db_.getModelSpaceId() &&
                static_cast<int32_t>(b) != db_.getPaperSpaceId())
                blocks.push_back(hBlock_[b].header);
        control(tBlockControl, hBlockControl_, blocks,
                {hBlock_[static_cast<std::size_t>(db_.getModelSpaceId())].header,
                 hBlock_[static_cast<std::size_t>(db_.getPaperSpaceId())].header});
        control(tLayerControl, hLayerControl_, hLayer_);
        control(tStyleControl, hStyleControl_, hStyle_);
        std::vector<uint64_t> lts;
        for (std::size_t i = 0; i < hLtype_.size(); ++i)
            if (static_cast<int32_t>(i) != byBlockLt_ && static_cast<int32_t>(i) != byLayerLt_)
                lts.push_back(hLtype_[i]);
        control(
            tLtypeControl, hLtypeControl_, lts,
            {hLtype_[static_cast<std::size_t>(byBlockLt_)], hLtype_[static_cast<std::size_t>(byLayerLt_)]});
        control(tViewControl, hViewControl_, {});
        control(tUcsControl, hUcsControl_, {});
        control(tVportControl, hVportControl_, {hActiveVport_});
        control(tAppidControl, hAppidControl_, hApp_);
        control(tDimstyleControl, hDimstyleControl_, {hDimstyle_});
        if (!r2004()) control(tVxControl, hVxControl_, {});
    }

    void writeDictionaries() {
        std::vector<std::pair<std::string, uint64_t>> named{{"ACAD_GROUP", hGroupDict_},
                                                            {"ACAD_MLINESTYLE", hMlineDict_}};
        if (r2000()) {
            named.emplace_back("ACAD_LAYOUT", hLayoutDict_);
            named.emplace_back("ACAD_PLOTSETTINGS", hPlotSettingsDict_);
            named.emplace_back("ACAD_PLOTSTYLENAME", hPlotStyleDict_);
        }
        dictionary(hNamedDict_, 0, named);
        dictionary(hGroupDict_, hNamedDict_, {});
        dictionary(hMlineDict_, hNamedDict_, {{"Standard", hMlineStyle_}});
        // The standard multiline style: two lines half a unit either side, by layer.
        beginObject(tMlineStyle, hMlineStyle_, hMlineDict_);
        text(r14() ? "STANDARD" : "Standard");
        text("");
        dat_.BS(0);
        writeCmc(dat_, 256, r2004());
        dat_.BD(M_PI / 2);
        dat_.BD(M_PI / 2);
        dat_.RC(2);
        for (double offset : {0.5, -0.5}) {
            dat_.BD(offset);
            writeCmc(dat_, 256, r2004());
            dat_.BS(32767); // linetype by layer
        }
        finish();
        if (!r2000()) return;
        dictionary(hLayoutDict_, hNamedDict_, {{"Layout1", hPaperLayout_}, {"Model", hModelLayout_}});
        dictionary(hPlotSettingsDict_, hNamedDict_, {});
        dictionary(hPlotStyleDict_, hNamedDict_, {{"Normal", hPlaceholder_}}, cDictionaryWithDefault,
                   hPlaceholder_);
        beginObject(cPlaceholder, hPlaceholder_, hPlotStyleDict_);
        finish();
        layout(hModelLayout_, "Model", 0, hBlock_[static_cast<std::size_t>(db_.getModelSpaceId())].header);
        layout(hPaperLayout_, "Layout1", 1, hBlock_[static_cast<std::size_t>(db_.getPaperSpaceId())].header);
    }

    void layout(uint64_t handle, const char* name, int tab, uint64_t block) {
        beginObject(cLayout, handle, hLayoutDict_);
        text("");                     // printer configuration
        text("none_device");          // paper size
        dat_.BS(tab == 0 ? 1024 : 0); // plot flags
        for (int i = 0; i < 4; ++i)
            dat_.BD(0.0); // margins
        dat_.BD(0.0);     // paper width
        dat_.BD(0.0);     // paper height
        text("");         // media name
        dat_.BD(0.0);     // plot origin
        dat_.BD(0.0);
        dat_.BS(1); // paper units: millimetres
        dat_.BS(0); // rotation
        dat_.BS(5); // plot type: layout
        for (int i = 0; i < 4; ++i)
            dat_.BD(0.0); // plot window
        // The plot view: by name until R2000, from R2004 a handle (none).
        if (r2004())
            hdl_.H(kSoftPointer, 0);
        else
            text("");
        dat_.BD(1.0); // paper units
        dat_.BD(1.0); // drawing units
        text("");     // style sheet
        dat_.BS(16);  // standard scale: 1:1
        dat_.BD(1.0);
        dat_.BD(0.0); // paper image origin
        dat_.BD(0.0);
        if (r2004()) {
            dat_.BS(0);   // shade plot: as displayed
            dat_.BS(2);   // shade plot resolution: normal
            dat_.BS(300); // shade plot dots per inch
        }
        if (r2007()) hdl_.H(kSoftPointer, 0); // shade plot visual style
        text(name);
        dat_.BS(static_cast<int16_t>(tab));
        dat_.BS(1); // layout flags
        dat_.BD3({});
        dat_.RD2({});
        dat_.RD2({420, 297, 0});
        dat_.BD3({});
        dat_.BD3({1, 0, 0});
        dat_.BD3({0, 1, 0});
        dat_.BD(0.0);
        dat_.BS(0);
        dat_.BD3({1e20, 1e20, 1e20});
        dat_.BD3({-1e20, -1e20, -1e20});
        if (r2004()) dat_.BL(0); // viewports
        hdl_.H(kSoftPointer, block);
        hdl_.H(kSoftPointer, 0); // active viewport
        hdl_.H(kHardPointer, 0); // base coordinate system
        hdl_.H(kHardPointer, 0); // named coordinate system
        // One null handle more than a layout holds: libdxfrw reads one handle more (as if the
        // layout were a table record with an external reference) and refuses the whole file when
        // the object ends first. LibreDWG and our reader leave it unread.
        hdl_.H(kHardPointer, 0);
        finish();
    }

    void writeLinetypes() {
        for (std::size_t i = 0; i < db_.linetypes.size(); ++i) {
            const LinetypeRecord& lt = db_.linetypes[i];
            beginRecord(tLtype, hLtype_[i], recordName(lt.name), hLtypeControl_);
            text(lt.description);
            double length = lt.patternLength;
            if (length == 0)
                for (double d : lt.dashes)
                    length += std::fabs(d);
            dat_.BD(length);
            dat_.RC('A'); // alignment
            const std::size_t n = std::min<std::size_t>(lt.dashes.size(), 12);
            dat_.RC(static_cast<uint8_t>(n));
            for (std::size_t k = 0; k < n; ++k) {
                dat_.BD(lt.dashes[k]);
                dat_.BS(0);   // shape number
                dat_.RD(0.0); // x offset
                dat_.RD(0.0); // y offset
                dat_.BD(1.0); // scale
                dat_.BD(0.0); // rotation
                dat_.BS(0);   // shape flags
            }
            // The text area of complex linetypes; from R2007 only when a dash has a text.
            if (!r2007())
                for (int k = 0; k < 256; ++k)
                    dat_.RC(0);
            for (std::size_t k = 0; k < n; ++k)
                hdl_.H(kHardPointer, 0); // shape files
            finish();
        }
    }

    uint64_t linetypeHandle(int32_t index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= hLtype_.size())
            return hLtype_[static_cast<std::size_t>(continuousLt_)];
        return hLtype_[static_cast<std::size_t>(index)];
    }

    void writeLayers() {
        for (std::size_t i = 0; i < db_.layers.size(); ++i) {
            const LayerRecord& l = db_.layers[i];
            beginRecord(tLayer, hLayer_[i], recordName(l.name), hLayerControl_);
            const bool off = l.isOff();
            int16_t aci = static_cast<int16_t>(std::abs(l.colorIndex));
            if (l.trueColor.isTrueColor())
                aci = static_cast<int16_t>(nearestAci(l.trueColor.red, l.trueColor.green, l.trueColor.blue));
            if (aci < 1 || aci > 255) aci = 7;
            if (r14()) {
                dat_.B(l.frozen);
                dat_.B(off);
                dat_.B(false); // frozen in new viewports
                dat_.B(l.locked);
                dat_.BS(static_cast<int16_t>(off ? -aci : aci));
            } else {
                const int flags = (l.frozen ? 1 : 0) | (off ? 2 : 0) | (l.locked ? 8 : 0) |
                                  (l.plottable ? 16 : 0) | lineWeightCode(l.lineWeight) << 5;
                dat_.BS(static_cast<int16_t>(flags));
                writeCmc(dat_, static_cast<int16_t>(off && !r2004() ? -aci : aci), r2004());
            }
            if (r2000()) hdl_.H(kHardPointer, hPlaceholder_); // plot style
            if (r2007()) hdl_.H(kHardPointer, 0);             // material
            hdl_.H(kHardPointer, linetypeHandle(l.linetypeIndex));
            finish();
        }
    }

    void writeStyles() {
        for (std::size_t i = 0; i < db_.textStyles.size(); ++i) {
            const TextStyleRecord& s = db_.textStyles[i];
            beginRecord(tStyle, hStyle_[i], recordName(s.name), hStyleControl_,
                        s.typeface.empty() ? nullptr : &s);
            dat_.B(s.isShapeFile);
            dat_.B(false); // vertical
            dat_.BD(s.textSize);
            dat_.BD(s.xScale);
            dat_.BD(s.obliquingAngle);
            dat_.RC(static_cast<uint8_t>(s.generationFlags));
            dat_.BD(s.priorSize);
            text(s.fontFile);
            text(s.bigFontFile);
            finish();
        }
    }

    void writeApps() {
        for (std::size_t i = 0; i < db_.regApps.size(); ++i) {
            beginRecord(tAppid, hApp_[i], recordName(db_.regApps[i].name), hAppidControl_);
            dat_.RC(0);
            finish();
        }
    }

    // The dimension style Standard, with the values of the header's dimension variables.
    void writeDimstyle() {
        beginRecord(tDimstyle, hDimstyle_, r14() ? "STANDARD" : "Standard", hDimstyleControl_);
        const double lengths[9] = {1.0, 0.18, 0.0625, 0.38, 0.18, 0.0, 0.0, 0.0, 0.0}; // DIMSCALE ... DIMTM
        const double textSizes[8] = {0.18, 0.09, 0.0, 25.4, 1.0, 0.0, 1.0, 0.09};      // DIMTXT ... DIMGAP
        if (r14()) {
            // DIMTOL, DIMLIM, DIMTIH, DIMTOH, DIMSE1, DIMSE2, DIMALT, DIMTOFL, DIMSAH, DIMTIX, DIMSOXD
            for (bool b : {false, false, true, true, false, false, false, false, false, false, false})
                dat_.B(b);
            dat_.RC(2);    // DIMALTD
            dat_.RC(0);    // DIMZIN
            dat_.B(false); // DIMSD1
            dat_.B(false); // DIMSD2
            dat_.RC(1);    // DIMTOLJ
            dat_.RC(0);    // DIMJUST
            dat_.RC(3);    // DIMFIT
            dat_.B(false); // DIMUPT
            for (int i = 0; i < 4; ++i)
                dat_.RC(0); // DIMTZIN, DIMALTZ, DIMALTTZ, DIMTAD
            for (int16_t v : {2, 0, 4, 4, 2, 2})
                dat_.BS(v); // DIMUNIT, DIMAUNIT, DIMDEC, DIMTDEC, DIMALTU, DIMALTTD
            for (double d : lengths)
                dat_.BD(d);
            for (double d : textSizes)
                dat_.BD(d);
            for (int i = 0; i < 5; ++i)
                dat_.TV("", false); // DIMPOST, DIMAPOST, DIMBLK, DIMBLK1, DIMBLK2
            for (int i = 0; i < 3; ++i)
                writeCmc(dat_, 0, false); // DIMCLRD, DIMCLRE, DIMCLRT: by block
        } else {
            text(""); // DIMPOST
            text(""); // DIMAPOST
            for (double d : lengths)
                dat_.BD(d);
            if (r2007()) {
                dat_.BD(1.0);            // DIMFXL
                dat_.BD(M_PI / 4);       // DIMJOGANG
                dat_.BS(0);              // DIMTFILL
                writeCmc(dat_, 0, true); // DIMTFILLCLR
            }
            // DIMTOL, DIMLIM, DIMTIH, DIMTOH, DIMSE1, DIMSE2
            for (bool b : {false, false, true, true, false, false})
                dat_.B(b);
            for (int i = 0; i < 3; ++i)
                dat_.BS(0);          // DIMTAD, DIMZIN, DIMAZIN
            if (r2007()) dat_.BS(0); // DIMARCSYM
            for (double d : textSizes)
                dat_.BD(d);
            dat_.BD(0.0);  // DIMALTRND
            dat_.B(false); // DIMALT
            dat_.BS(2);    // DIMALTD
            for (int i = 0; i < 4; ++i)
                dat_.B(false); // DIMTOFL, DIMSAH, DIMTIX, DIMSOXD
            for (int i = 0; i < 3; ++i)
                writeCmc(dat_, 0, r2004()); // DIMCLRD, DIMCLRE, DIMCLRT: by block
            // DIMADEC, DIMDEC, DIMTDEC, DIMALTU, DIMALTTD, DIMAUNIT, DIMFRAC, DIMLUNIT, DIMDSEP, DIMTMOVE,
            // DIMJUST
            for (int16_t v : {0, 4, 4, 2, 2, 0, 0, 2, 46, 0, 0})
                dat_.BS(v);
            dat_.B(false); // DIMSD1
            dat_.B(false); // DIMSD2
            for (int16_t v : {1, 0, 0, 0})
                dat_.BS(v);             // DIMTOLJ, DIMTZIN, DIMALTZ, DIMALTTZ
            dat_.B(false);              // DIMUPT
            dat_.BS(3);                 // DIMATFIT
            if (r2007()) dat_.B(false); // DIMFXLON
            if (r2010()) {
                dat_.B(false);  // DIMTXTDIRECTION
                dat_.BD(100.0); // DIMALTMZF
                text("");       // DIMALTMZS
                dat_.BD(100.0); // DIMMZF
                text("");       // DIMMZS
            }
            dat_.BS(-2); // DIMLWD: by block
            dat_.BS(-2); // DIMLWE
        }
        dat_.B(false);                    // not changed from its external reference
        hdl_.H(kHardPointer, hStyle_[0]); // DIMTXSTY
        if (r2000())
            for (int i = 0; i < 4; ++i)
                hdl_.H(kHardPointer, 0); // DIMLDRBLK, DIMBLK, DIMBLK1, DIMBLK2: the default arrows
        if (r2007())
            for (int i = 0; i < 3; ++i)
                hdl_.H(kHardPointer, 0); // DIMLTYPE, DIMLTEX1, DIMLTEX2: by block
        finish();
    }

    // The viewport *Active: the view a program opens the drawing with, over the drawing's extents.
    void writeActiveVport() {
        constexpr double kAspect = 1.6; // width over height of the view
        Vec3 lo = extMin_, hi = extMax_;
        if (!(lo.x <= hi.x && lo.y <= hi.y)) lo = {0, 0, 0}, hi = {12, 9, 0};
        const double height = std::max({(hi.y - lo.y) * 1.05, (hi.x - lo.x) * 1.05 / kAspect, 1e-6});
        beginRecord(tVport, hActiveVport_, r14() ? "*ACTIVE" : "*Active", hVportControl_);
        dat_.BD(height);                                     // view height
        dat_.BD(height * kAspect);                           // view width
        dat_.RD2({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0}); // view centre
        dat_.BD3({});                                        // target
        dat_.BD3({0, 0, 1});                                 // direction: from above
        dat_.BD(0.0);                                        // twist
        dat_.BD(50.0);                                       // lens length
        dat_.BD(0.0);                                        // front clip
        dat_.BD(0.0);                                        // back clip
        dat_.bits(4, 0);                                     // view mode
        if (r2000()) dat_.RC(0);                             // render mode: 2D wireframe
        if (r2007()) {
            dat_.B(true);              // default lighting
            dat_.RC(1);                // lighting type: one distant light
            dat_.BD(0.0);              // brightness
            dat_.BD(0.0);              // contrast
            writeCmc(dat_, 250, true); // ambient colour
        }
        dat_.RD2({0, 0, 0});     // lower left of the screen
        dat_.RD2({1, 1, 0});     // upper right
        dat_.B(false);           // UCSFOLLOW
        dat_.BS(1000);           // circle zoom
        dat_.B(true);            // fast zoom
        dat_.BB(3);              // UCS icon on, at the origin
        dat_.B(false);           // grid
        dat_.RD2({0.5, 0.5, 0}); // grid spacing
        dat_.B(false);           // snap
        dat_.B(false);           // snap style: standard
        dat_.BS(0);              // isometric plane
        dat_.BD(0.0);            // snap angle
        dat_.RD2({0, 0, 0});     // snap base
        dat_.RD2({0.5, 0.5, 0}); // snap spacing
        if (r2000()) {
            dat_.B(false);       // UCS at the origin
            dat_.B(true);        // UCS per viewport
            dat_.BD3({});        // UCS origin
            dat_.BD3({1, 0, 0}); // UCS x axis
            dat_.BD3({0, 1, 0}); // UCS y axis
            dat_.BD(0.0);        // UCS elevation
            dat_.BS(0);          // orthographic view: none
        }
        if (r2007()) {
            dat_.BS(3); // grid: shown beyond the limits, adaptive
            dat_.BS(5); // a major grid line every 5 lines
        }
        if (r2007()) {
            hdl_.H(kSoftPointer, 0); // background
            hdl_.H(kHardPointer, 0); // visual style
            hdl_.H(kHardOwner, 0);   // sun
        }
        if (r2000()) {
            hdl_.H(kHardPointer, 0); // named UCS
            hdl_.H(kHardPointer, 0); // base UCS
        }
        finish();
    }

    // ------------------------------------------------------------------ blocks and entities
    struct Common {
        int mode = 2;       // 0 owned by a handle, 1 paper space, 2 model space
        uint64_t owner = 0; // mode 0
        uint64_t prev = 0, next = 0;
        int32_t layer = 0;
        int32_t linetype = -1; // -1 by layer
        Color color = Color::byLayer();
        int16_t lineWeight = kLineWeightByLayer;
        bool invisible = false;
    };

    // True colours already looked up: drawings repeat their colours.
    std::unordered_map<uint32_t, int16_t> aciOfRgb_;
    int16_t aciOf(const Color& c) {
        if (c.isTrueColor()) {
            const uint32_t rgb =
                static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue;
            auto [it, added] = aciOfRgb_.try_emplace(rgb, int16_t{0});
            if (added) it->second = static_cast<int16_t>(nearestAci(c.red, c.green, c.blue));
            return it->second;
        }
        if (c.method == ColorMethod::ByLayer) return 256;
        if (c.method == ColorMethod::ByBlock) return 0;
        if (c.method == ColorMethod::ByACI) return std::clamp<int16_t>(c.index, 0, 256);
        return 7;
    }

    void entityBegin(int type, uint64_t handle, const Common& c) {
        begin(type, handle);
        eedEnd();
        dat_.B(false); // no graphics
        if (r14()) sizeHere();
        dat_.BB(static_cast<unsigned>(c.mode));
        dat_.BL(0); // reactors
        unsigned ltFlags = 3;
        if (c.linetype < 0 || c.linetype == byLayerLt_)
            ltFlags = 0;
        else if (c.linetype == byBlockLt_)
            ltFlags = 1;
        if (r14()) dat_.B(ltFlags == 0);
        if (r2004()) {
            dat_.B(true); // no extension dictionary
            if (c.color.isTrueColor()) {
                dat_.BS(static_cast<int16_t>(0x8000 | aciOf(c.color)));
                dat_.BL(static_cast<int32_t>(0xC2000000u | static_cast<uint32_t>(c.color.red) << 16 |
                                             static_cast<uint32_t>(c.color.green) << 8 | c.color.blue));
            } else {
                dat_.BS(aciOf(c.color));
            }
        } else {
            dat_.B(false); // links follow
            dat_.BS(aciOf(c.color));
        }
        dat_.BD(1.0); // linetype scale
        if (r2000()) {
            dat_.BB(ltFlags);
            dat_.BB(0); // plot style by layer
        }
        if (r2007()) {
            dat_.BB(0); // material by layer
            dat_.RC(0); // casts and receives shadows
        }
        if (r2010()) {
            dat_.B(false); // no full visual style
            dat_.B(false); // no face visual style
            dat_.B(false); // no edge visual style
        }
        dat_.BS(c.invisible ? 1 : 0);
        if (r2000()) dat_.RC(static_cast<uint8_t>(lineWeightCode(c.lineWeight)));
        // Handles.
        if (c.mode == 0) hdl_.H(kSoftPointer, c.owner);
        if (!r2004()) hdl_.H(kHardOwner, 0); // extension dictionary
        const uint64_t layer = hLayer_[static_cast<std::size_t>(
            std::clamp<int32_t>(c.layer, 0, static_cast<int32_t>(hLayer_.size()) - 1))];
        if (r14()) {
            hdl_.H(kHardPointer, layer);
            if (ltFlags != 0) hdl_.H(kHardPointer, linetypeHandle(c.linetype));
        }
        if (!r2004()) {
            hdl_.H(kSoftPointer, c.prev);
            hdl_.H(kSoftPointer, c.next);
        }
        if (r2000()) {
            hdl_.H(kHardPointer, layer);
            if (ltFlags == 3) hdl_.H(kHardPointer, linetypeHandle(c.linetype));
        }
    }

    void writeBlocks() {
        for (std::size_t b = 0; b < db_.blocks.size(); ++b) {
            const BlockRecord& rec = *db_.blocks[b];
            const BlockHandles& bh = hBlock_[b];
            const bool model = static_cast<int32_t>(b) == db_.getModelSpaceId();
            const bool paper = static_cast<int32_t>(b) == db_.getPaperSpaceId();
            std::string name = rec.name;
            if (model)
                name = r14() ? "*MODEL_SPACE" : "*Model_Space";
            else if (paper)
                name = r14() ? "*PAPER_SPACE" : "*Paper_Space";
            uint64_t first = 0, last = 0;
            for (uint64_t h : bh.entity)
                if (h) {
                    if (!first) first = h;
                    last = h;
                }
            beginRecord(tBlockHeader, bh.header, name, hBlockControl_);
            dat_.B(rec.flags & 1);      // anonymous
            dat_.B(false);              // has attribute definitions
            dat_.B(false);              // external reference
            dat_.B(false);              // overlaid
            if (r2000()) dat_.B(false); // external reference loaded
            std::size_t owned = 0;
            for (uint64_t h : bh.entity)
                owned += h != 0;
            if (r2004()) dat_.BL(static_cast<int32_t>(owned));
            dat_.BD3(rec.basePoint);
            text(""); // external reference path
            if (r2000()) {
                dat_.RC(0); // no inserts
                text("");   // description
                dat_.BL(0); // no preview
            }
            if (r2007()) {
                dat_.BS(0);   // insertion units: none
                dat_.B(true); // explodable
                dat_.RC(0);   // any scaling
            }
            hdl_.H(kHardOwner, bh.begin);
            if (r2004()) {
                for (uint64_t h : bh.entity)
                    if (h) hdl_.H(kSoftPointer, h);
            } else {
                hdl_.H(kSoftPointer, first);
                hdl_.H(kSoftPointer, last);
            }
            hdl_.H(kHardOwner, bh.end);
            if (r2000()) hdl_.H(kHardPointer, model ? hModelLayout_ : paper ? hPaperLayout_ : 0);
            finish();

            // The block's start and end lie in the space they open, as its entities do: those of
            // model and paper space name no owner, or a reader may walk them as a block's.
            const int mode = model ? 2 : paper ? 1 : 0;
            Common c;
            c.mode = mode;
            c.owner = bh.header;
            entityBegin(tBlock, bh.begin, c);
            text(name);
            finish();

            const auto& list = rec.entities;
            uint64_t prev = 0;
            for (std::size_t k = 0; k < list.size(); ++k) {
                if (!bh.entity[k]) continue;
                uint64_t next = 0;
                for (std::size_t j = k + 1; j < list.size() && !next; ++j)
                    next = bh.entity[j];
                entity(*list[k], bh.entity[k], mode, bh.header, prev, next);
                prev = bh.entity[k];
                progress();
            }

            entityBegin(tEndblk, bh.end, c);
            finish();
        }
    }

    std::size_t done_ = 0;
    ProgressScope* progress_ = nullptr;
    void progress() {
        ++done_;
        if (progress_) progress_->advance(done_);
    }

    void entity(const Entity& e, uint64_t handle, int mode, uint64_t block, uint64_t prev, uint64_t next) {
        Common c;
        c.mode = mode;
        c.owner = block;
        c.prev = prev;
        c.next = next;
        c.layer = e.layerIndex;
        c.linetype = e.linetypeIndex;
        c.color = e.color;
        c.lineWeight = e.lineWeight;
        c.invisible = e.invisible;
        // Most entities lie in the world's plane: its coordinate system is known.
        static const Ocs kWorld(kZAxis);
        std::optional<Ocs> own;
        const Ocs& ocs = e.normal == kZAxis ? kWorld : own.emplace(e.normal);
        const Vec3 n = ocs.az;
        switch (e.isA()) {
        case ClassId::Line: {
            const auto& l = static_cast<const Line&>(e);
            entityBegin(tLine, handle, c);
            if (r2000()) {
                // Negative zeros are written whole, so that they read back as they were.
                const bool zZero =
                    l.start.z == 0.0 && l.end.z == 0.0 && !std::signbit(l.start.z) && !std::signbit(l.end.z);
                dat_.B(zZero);
                dat_.RD(l.start.x);
                dat_.DD(l.end.x, l.start.x);
                dat_.RD(l.start.y);
                dat_.DD(l.end.y, l.start.y);
                if (!zZero) {
                    dat_.RD(l.start.z);
                    dat_.DD(l.end.z, l.start.z);
                }
            } else {
                dat_.BD3(l.start);
                dat_.BD3(l.end);
            }
            dat_.BT(l.thickness, r2000());
            dat_.BE(n, r2000());
            finish();
            break;
        }
        case ClassId::Circle:
        case ClassId::Arc: {
            const bool arc = e.isA() == ClassId::Arc;
            const Vec3 center =
                arc ? static_cast<const Arc&>(e).center : static_cast<const Circle&>(e).center;
            const double radius =
                arc ? static_cast<const Arc&>(e).radius : static_cast<const Circle&>(e).radius;
            entityBegin(arc ? tArc : tCircle, handle, c);
            dat_.BD3(ocs.toOcs(center));
            dat_.BD(radius);
            dat_.BT(e.thickness, r2000());
            dat_.BE(n, r2000());
            if (arc) {
                dat_.BD(static_cast<const Arc&>(e).startAngle);
                dat_.BD(static_cast<const Arc&>(e).endAngle);
            }
            finish();
            break;
        }
        case ClassId::Point: {
            const auto& p = static_cast<const Point&>(e);
            entityBegin(tPoint, handle, c);
            dat_.BD3(p.position);
            dat_.BT(p.thickness, r2000());
            dat_.BE(n, r2000());
            dat_.BD(p.angle);
            finish();
            break;
        }
        case ClassId::Text:
            text(static_cast<const Text&>(e), handle, c, ocs);
            break;
        case ClassId::Polyline3d:
            polyline(static_cast<const Polyline3d&>(e), handle, c);
            break;
        default:
            break;
        }
    }

    void text(const Text& t, uint64_t handle, const Common& c, const Ocs& ocs) {
        entityBegin(tText, handle, c);
        const Vec3 ins = ocs.toOcs(t.position), align = ocs.toOcs(t.alignmentPoint);
        if (r2000()) {
            const bool sameAlign = align.x == ins.x && align.y == ins.y;
            uint8_t flags = 0;
            if (ins.z == 0.0) flags |= 1;
            if (sameAlign) flags |= 2;
            if (t.oblique == 0.0) flags |= 4;
            if (t.rotation == 0.0) flags |= 8;
            if (t.widthFactor == 1.0) flags |= 16;
            if (t.generationFlags == 0) flags |= 32;
            if (t.horizontalMode == 0) flags |= 64;
            if (t.verticalMode == 0) flags |= 128;
            dat_.RC(flags);
            if (!(flags & 1)) dat_.RD(ins.z);
            dat_.RD2(ins);
            if (!(flags & 2)) {
                dat_.DD(align.x, ins.x);
                dat_.DD(align.y, ins.y);
            }
            dat_.BE(ocs.az, true);
            dat_.BT(t.thickness, true);
            if (!(flags & 4)) dat_.RD(t.oblique);
            if (!(flags & 8)) dat_.RD(t.rotation);
            dat_.RD(t.height);
            if (!(flags & 16)) dat_.RD(t.widthFactor);
            text(t.textString);
            if (!(flags & 32)) dat_.BS(t.generationFlags);
            if (!(flags & 64)) dat_.BS(t.horizontalMode);
            if (!(flags & 128)) dat_.BS(t.verticalMode);
        } else {
            dat_.BD(ins.z);
            dat_.RD2(ins);
            dat_.RD2(align);
            dat_.BD3(ocs.az);
            dat_.BD(t.thickness);
            dat_.BD(t.oblique);
            dat_.BD(t.rotation);
            dat_.BD(t.height);
            dat_.BD(t.widthFactor);
            text(t.textString);
            dat_.BS(t.generationFlags);
            dat_.BS(t.horizontalMode);
            dat_.BS(t.verticalMode);
        }
        const auto style = static_cast<std::size_t>(
            std::clamp<int32_t>(t.styleIndex, 0, static_cast<int32_t>(hStyle_.size()) - 1));
        hdl_.H(kHardPointer, hStyle_[style]);
        finish();
    }

    // The polyline, its vertices and the end of its sequence take consecutive handles.
    void polyline(const Polyline3d& p, uint64_t handle, const Common& c) {
        const std::size_t n = p.vertices.size();
        const uint64_t firstVertex = n ? handle + 1 : 0, lastVertex = n ? handle + n : 0,
                       seqend = handle + n + 1;
        entityBegin(tPolyline3d, handle, c);
        dat_.RC(0); // no curve fitting
        dat_.RC(p.closed ? 1 : 0);
        if (r2004()) {
            dat_.BL(static_cast<int32_t>(n));
            for (std::size_t k = 0; k < n; ++k)
                hdl_.H(kHardOwner, handle + 1 + k);
        } else {
            hdl_.H(kSoftPointer, firstVertex);
            hdl_.H(kSoftPointer, lastVertex);
        }
        hdl_.H(kHardOwner, seqend);
        finish();
        Common v = c;
        v.mode = 0;
        v.owner = handle;
        for (std::size_t k = 0; k < n; ++k) {
            v.prev = k ? handle + k : 0;
            v.next = k + 1 < n ? handle + k + 2 : 0;
            entityBegin(tVertex3d, handle + 1 + k, v);
            dat_.RC(32); // a vertex of a 3D polyline
            dat_.BD3(p.vertices[k].position);
            finish();
        }
        v.prev = v.next = 0;
        entityBegin(tSeqend, seqend, v);
        finish();
    }
};

} // namespace

} // namespace dwg

bool canWriteDwg(DxfVersion version) {
    return version == DxfVersion::R12 || version == DxfVersion::R14 || version == DxfVersion::R2000 ||
           version == DxfVersion::R2004 || version == DxfVersion::R2007 || version == DxfVersion::R2010;
}

std::string whyDwgCannotBeWritten(DxfVersion version) {
    switch (version) {
    case DxfVersion::R12:
    case DxfVersion::R14:
    case DxfVersion::R2000:
    case DxfVersion::R2004:
    case DxfVersion::R2007:
    case DxfVersion::R2010:
        return {};
    default:
        return "DWG " + std::string(acadVersionName(version)) + " cannot be written";
    }
}

std::vector<uint8_t> writeDwg(const Database& db, DxfVersion version, HostServices* services) {
    if (!canWriteDwg(version)) throw KitError(ErrorCode::UnsupportedVersion, whyDwgCannotBeWritten(version));
    if (version == DxfVersion::R12) return dwg::writeDwgR12(db, services);
    if (db.getModelSpaceId() < 0 || db.getPaperSpaceId() < 0)
        throw KitError(ErrorCode::InvalidInput, "no layouts");
    refuseKindsNotWritten(db, SaveType::Dwg);
    const int ver = version == DxfVersion::R14     ? 1014
                    : version == DxfVersion::R2000 ? 1015
                    : version == DxfVersion::R2004 ? 1018
                    : version == DxfVersion::R2007 ? 1021
                                                   : 1024;
    dwg::Writer w(db, ver, services);
    try {
        return w.write();
    } catch (const std::bad_alloc&) {
        throw KitError(ErrorCode::OutOfMemory);
    }
}

} // namespace kit
