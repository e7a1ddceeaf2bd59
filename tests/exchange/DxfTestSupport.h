// Helpers of the DXF tests: the ezdxf oracle, a common one-line-per-entity listing of a database,
// and tolerant comparison of listings.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KitDatabase.h"
#include "KitError.h"
#include "KitFiles.h"

namespace dxftest {

// The folder of the npm readers the tests compare with (scripts/install-deps --tests).
inline std::string npmDir() {
    return VELLUMO_NPM_DIR;
}

// Whether node and the npm `package` (for instance "@mlightcad/libredwg-web") are there to run.
inline bool haveNpmOracle(const std::string& package) {
    // The shell returns 0 only when the folder test and the lookup of node both succeed, since &&
    // joins them. A scoped name such as "@mlightcad/libredwg-web" works as it stands, because it
    // is also the path of the package below node_modules.
    return std::system(
               ("test -d '" + npmDir() + "/node_modules/" + package + "' && command -v node >/dev/null")
                   .c_str()) == 0;
}

inline std::string oracleScript() {
    return std::string(VELLUMO_TEST_DATA_DIR) + "/../exchange/ezdxf_oracle.py";
}

// Debian's ezdxf lives with the system interpreter; a pyenv python3 on PATH would not have it.
inline bool haveEzdxf() {
    // The static makes the interpreter start once per test process; later calls reuse the answer.
    static const bool have = std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0;
    return have;
}

// Returns what the command writes to its standard output; its error output comes along only when
// the command itself redirects it. `status` receives the raw wait status of pclose, not the exit
// code: an exit with 1 arrives as 256 and needs WEXITSTATUS. When popen fails the result is empty
// and `status` keeps the value the caller gave it.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// Empty lines are dropped, so an index into the result counts entities and a trailing newline adds
// nothing.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (!l.empty()) out.push_back(l);
    return out;
}

// Error output is merged into the listing, so a Python traceback appears as lines in the failed
// comparison rather than as an unexplained empty list. The path stands in single quotes and must
// not contain one itself.
inline std::vector<std::string> oracle(const std::string& command, const std::string& path) {
    return lines(run("/usr/bin/python3 '" + oracleScript() + "' " + command + " '" + path + "' 2>&1"));
}

// Nine significant digits hide the last bits of a double, so 0.1 + 0.2 prints as 0.3, while the
// rounding stays well below the tolerance of sameLine.
inline std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Joins all coordinates with single spaces, with none in front or behind: (1,2,3) and (4,5,6) give
// "1 2 3 4 5 6". sameLine then sees each number as a token of its own, apart from the first, which
// follows the '|' of the prefix.
inline std::string pts(std::initializer_list<kit::Vec3> ps) {
    std::string s;
    for (const auto& p : ps)
        s += (s.empty() ? "" : " ") + num(p.x) + " " + num(p.y) + " " + num(p.z);
    return s;
}

template <class Range> std::string ptsOf(const Range& r) {
    std::string s;
    for (const auto& p : r)
        s += (s.empty() ? "" : " ") + pts({p});
    return s;
}

// fmod keeps the sign of its first argument, so negative angles need the added turn: -90 becomes
// 270, and 450 becomes 90. A tiny negative angle may round up to 360 itself, which sameLine
// accepts as equal to 0.
inline double deg(double rad) {
    double d = rad * 180.0 / 3.14159265358979323846;
    d = std::fmod(d, 360.0);
    if (d < 0) d += 360.0;
    return d;
}

inline std::string colour(const kit::Entity& e) {
    char b[64];
    const kit::Color& c = e.color;
    if (c.isTrueColor())
        std::snprintf(b, sizeof b, "c=*/%02X%02X%02X", c.red, c.green, c.blue);
    else
        std::snprintf(b, sizeof b, "c=%d/-", c.isByLayer() ? 256 : c.isByBlock() ? 0 : c.index);
    return std::string(b) + " lw=" + std::to_string(e.lineWeight) + " inv=" + (e.invisible ? "1" : "0");
}

// The listing the oracle's "dump" prints, from a list of our entities.
inline std::vector<std::string> dumpList(const kit::Database& db, const std::vector<kit::EntityPtr>& list) {
    using namespace kit;
    std::vector<std::string> out;
    for (const auto& ep : list) {
        const Entity& e = *ep;
        // Erased entities stay in the list they were stored in, so they must be passed over here
        // or the line count would not match the oracle's.
        if (e.erased) continue;
        // No space follows the last bar, so the first number of the geometry shares a token with
        // the invisible flag, as in "inv=0|10". sameLine splits that token again.
        const std::string mid = "|" + db.layerName(e) + "|" + colour(e) + "|";
        // isA gives the exact class, which is what makes the static_casts below valid; a derived
        // class does not land in the case of its base and needs its own label or the default
        // branch.
        switch (e.isA()) {
        case ClassId::Line: {
            auto& l = static_cast<const Line&>(e);
            out.push_back("LINE" + mid + pts({l.start, l.end}));
            break;
        }
        case ClassId::Point:
            out.push_back("POINT" + mid + pts({static_cast<const Point&>(e).position}));
            break;
        case ClassId::Circle: {
            auto& c = static_cast<const Circle&>(e);
            out.push_back("CIRCLE" + mid + pts({c.center}) + " " + num(c.radius));
            break;
        }
        case ClassId::Arc: {
            auto& a = static_cast<const Arc&>(e);
            out.push_back("ARC" + mid + pts({a.center}) + " " + num(a.radius) + " " + num(deg(a.startAngle)) +
                          " " + num(deg(a.endAngle)));
            break;
        }
        // The line carries the closed flag, the vertex count and the points, for instance "1 4"
        // and twelve coordinates for a closed rectangle. Other vertex data is not part of the
        // listing, so a difference there goes unseen by these comparisons.
        case ClassId::Polyline: {
            auto& p = static_cast<const Polyline&>(e);
            std::vector<Vec3> v;
            for (auto& x : p.vertices)
                v.push_back(x.point);
            out.push_back("LWPOLYLINE" + mid + (p.closed ? "1 " : "0 ") + std::to_string(v.size()) + " " +
                          ptsOf(v));
            break;
        }
        case ClassId::Polyline2d: {
            auto& p = static_cast<const Polyline2d&>(e);
            std::vector<Vec3> v;
            for (auto& x : p.vertices)
                v.push_back(x.position);
            out.push_back("POLYLINE2D" + mid + (p.closed ? "1 " : "0 ") + std::to_string(v.size()) + " " +
                          ptsOf(v));
            break;
        }
        case ClassId::Polyline3d: {
            auto& p = static_cast<const Polyline3d&>(e);
            std::vector<Vec3> v;
            for (auto& x : p.vertices)
                v.push_back(x.position);
            out.push_back("POLYLINE3D" + mid + (p.closed ? "1 " : "0 ") + std::to_string(v.size()) + " " +
                          ptsOf(v));
            break;
        }
        // Meshes are listed by their counts alone, not by their points.
        case ClassId::PolyFaceMesh: {
            auto& p = static_cast<const PolyFaceMesh&>(e);
            out.push_back("POLYFACE" + mid + std::to_string(p.vertices.size()) + " " +
                          std::to_string(p.faces.size()));
            break;
        }
        case ClassId::PolygonMesh: {
            auto& p = static_cast<const PolygonMesh&>(e);
            out.push_back("POLYMESH" + mid + std::to_string(p.mSize) + " " + std::to_string(p.nSize));
            break;
        }
        // Corners are listed in stored order, so a reader that swaps two of them gives a different
        // line.
        case ClassId::Solid:
            out.push_back("SOLID" + mid + ptsOf(static_cast<const Solid&>(e).corners));
            break;
        case ClassId::Trace:
            out.push_back("TRACE" + mid + ptsOf(static_cast<const Trace&>(e).corners));
            break;
        case ClassId::Face:
            out.push_back("3DFACE" + mid + ptsOf(static_cast<const Face&>(e).corners));
            break;
        case ClassId::Text:
        case ClassId::AttributeDefinition: {
            auto& t = static_cast<const Text&>(e);
            std::string tag;
            if (e.isA() == ClassId::AttributeDefinition)
                tag = " " + static_cast<const AttributeDefinition&>(e).tag;
            // The brackets keep a one-word text such as "[12]" from being read as a number by
            // sameLine, so it has to match exactly.
            out.push_back((e.isA() == ClassId::Text ? "TEXT" : "ATTDEF") + mid + pts({t.position}) + " " +
                          num(t.height) + " " + num(deg(t.rotation)) + tag + " [" + t.textString + "]");
            break;
        }
        case ClassId::MText: {
            auto& m = static_cast<const MText&>(e);
            out.push_back("MTEXT" + mid + pts({m.location}) + " " + num(m.textHeight) + " [" + m.contents +
                          "]");
            break;
        }
        // A plain insert and an array share one form; the columns and rows near the end tell them
        // apart. Attributes are only counted.
        case ClassId::BlockReference:
        case ClassId::MInsertBlock: {
            auto& r = static_cast<const BlockReference&>(e);
            out.push_back("INSERT" + mid + r.blockName + " " + pts({r.position}) + " " + num(r.scale.x) +
                          " " + num(r.scale.y) + " " + num(r.scale.z) + " " + num(deg(r.rotation)) + " " +
                          std::to_string(r.columns) + " " + std::to_string(r.rows) + " " +
                          std::to_string(r.attributes.size()));
            break;
        }
        default:
            // Each kind of dimension has its own exact class, so the family is recognised through
            // its base class instead of by a case label.
            if (e.isKindOf(ClassId::Dimension)) {
                out.push_back("DIMENSION" + mid + static_cast<const Dimension&>(e).blockName);
                break;
            }
            // Any other class is listed by its kit name and the common properties, without
            // geometry.
            out.push_back(std::string(className(e.isA())) + mid);
            break;
        }
    }
    return out;
}

// The same for model space, in stored order.
inline std::vector<std::string> dump(const kit::Database& db) {
    return dumpList(db, db.modelSpace().entities);
}

// Token by token; numbers equal within 1e-6 (relative for large ones), angles modulo 360.
inline bool sameLine(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::istringstream ia(a), ib(b);
    std::string ta, tb;
    while (true) {
        // Both streams are read before either result is looked at, so they stay in step. The lines
        // agree only if they run out of tokens in the same round.
        const bool ea = !(ia >> ta), eb = !(ib >> tb);
        if (ea || eb) return ea && eb;
        if (ta == tb) continue;
        // Split off prefixes like "inv=0|1" on '|'.
        char* endA = nullptr;
        char* endB = nullptr;
        const auto pa = ta.rfind('|'), pb = tb.rfind('|');
        // The part up to and including the last bar must match exactly; only what follows may
        // differ within the tolerance. In "inv=0|10" the prefix is "inv=0|" and the number 10;
        // without a bar the prefix is empty and the whole token is the number.
        if (ta.substr(0, pa == std::string::npos ? 0 : pa + 1) !=
            tb.substr(0, pb == std::string::npos ? 0 : pb + 1))
            return false;
        const std::string na = ta.substr(pa == std::string::npos ? 0 : pa + 1);
        const std::string nb = tb.substr(pb == std::string::npos ? 0 : pb + 1);
        const double x = std::strtod(na.c_str(), &endA), y = std::strtod(nb.c_str(), &endB);
        // Both rests must be numbers to their last character. The emptiness test is needed because
        // strtod gives 0 for an empty string and leaves the end pointer on its terminating zero.
        if (*endA || *endB || na.empty() || nb.empty()) return false;
        const double d = std::fabs(x - y);
        // Up to 1 the tolerance is 1e-6 itself; for 1000000 it grows to 1.
        if (d <= 1e-6 * std::max(1.0, std::fabs(x))) continue;
        // An angle of 359.9999999 is printed by num as 360, while the other side may print 0.
        if (std::fabs(d - 360.0) <= 1e-6) continue;
        return false;
    }
}

// Lists of different length are reported and then still compared up to the shorter one, so the
// output also shows where they part.
inline void expectSameListing(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                              const std::string& what) {
    EXPECT_EQ(ours.size(), theirs.size()) << what;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        EXPECT_TRUE(sameLine(ours[i], theirs[i]))
            << what << " entity " << i << "\n ours:   " << ours[i] << "\n ezdxf:  " << theirs[i];
}

// The DWG sample files of the tests.
inline std::string dwgDataDir() {
    return std::string(VELLUMO_TEST_DATA_DIR) + "/dwg/";
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `bytes` as readFile reads them from a named pipe at `fifo` (made anew), written by a child process:
// the path of a file whose size is not known before it is read.
inline std::unique_ptr<kit::Database> readThroughPipe(const std::string& fifo, const std::string& bytes) {
    ::unlink(fifo.c_str());
    // mkfifo fails on a name that exists, hence the unlink before it.
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a named pipe blocks until the other end is opened too, and a pipe holds only a
    // limited amount, so writing and reading need two processes.
    const pid_t writer = ::fork();
    if (writer == 0) {
        // The child leaves by _exit, which runs none of the exit handlers and flushes none of the
        // stdio buffers it inherited from the test program.
        writeWhole(fifo, bytes);
        ::_exit(0);
    }
    auto db = kit::readFile(nullptr, fifo);
    ::waitpid(writer, nullptr, 0);
    return db;
}

// Reads `path` `rounds` times in a child process while this process cuts the file to nothing and
// writes `content` back, over and over. The child exits 0 when every read either gave a database
// that `whole` accepts or ended in one of the `allowed` kit errors; 2 when `whole` refused a
// database, 3 on another kit error, 4 on anything else. Returns the child's wait status, so a
// reader that faults shows as a signal.
inline int readWhileRewritten(const std::string& path, const std::string& content, int rounds,
                              const std::function<bool(const kit::Database&)>& whole,
                              std::initializer_list<kit::ErrorCode> allowed) {
    // The file is complete before the fork, so the reader never starts on a missing path.
    writeWhole(path, content);
    const pid_t reader = ::fork();
    if (reader == 0) {
        // Keeps the latest failure: a good round does not set it back to 0, and a later failure
        // replaces an earlier one.
        int outcome = 0;
        for (int round = 0; round < rounds; ++round) {
            try {
                if (!whole(*kit::readFile(nullptr, path))) outcome = 2;
            } catch (const kit::KitError& e) {
                bool known = false;
                for (kit::ErrorCode c : allowed)
                    known = known || e.code() == c;
                if (!known) outcome = 3;
            } catch (...) {
                outcome = 4;
            }
        }
        ::_exit(outcome);
    }
    int status = 0;
    // With WNOHANG waitpid returns 0 as long as the child runs, so the rewriting goes on for
    // exactly as long as there is a reader to disturb.
    while (::waitpid(reader, &status, WNOHANG) == 0) {
        // The file is truncated and refilled in place, not replaced by a new one, so a reader that
        // already has it open sees it shrink and may find it empty, partial or whole.
        writeWhole(path, "");
        writeWhole(path, content);
    }
    return status;
}

} // namespace dxftest
