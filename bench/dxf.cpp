// Writes and reads a DXF file of 450,000 entities (the element store's capacity) and prints the
// entities per second of each; where Debian's python3-ezdxf is installed, ezdxf reads the same
// file in the same run and the ratio of the times is printed.
// Usage: bench_dxf [entities] [version code, default 23 = R2000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSeams.h"
#include "KitFiles.h"

using namespace kit;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A drawing like an export of digitized elements: mostly segments, with polygons, circles,
// arcs and texts, spread over the hundred layers, with true colours and the export's lineweight.
std::unique_ptr<Database> makeDrawing(int count) {
    auto db = Database::createDatabase();
    db->newRegApp("ODA");
    for (int i = 0; i < 100; ++i) {
        LayerRecord l;
        l.name = "Layer " + std::to_string(i);
        db->addLayer(l);
    }
    for (int i = 0; i < count; ++i) {
        const double x = 1000.0 + (i % 1000) * 1.25, y = 2000.0 + (i / 1000) * 0.75;
        EntityPtr e;
        switch (i % 20) {
        case 0: {
            auto p = std::make_unique<Polyline3d>();
            p->vertices = {{{x, y, 0}}, {{x + 1, y, 0}}, {{x + 1, y + 1, 0}}, {{x, y + 1, 0}}};
            e = std::move(p);
            break;
        }
        case 1: {
            auto c = std::make_unique<Circle>();
            c->center = {x, y, 0};
            c->radius = 0.5;
            e = std::move(c);
            break;
        }
        case 2: {
            auto a = std::make_unique<Arc>();
            a->center = {x, y, 0};
            a->radius = 0.5;
            a->startAngle = 0.25;
            a->endAngle = 2.5;
            e = std::move(a);
            break;
        }
        case 3: {
            auto t = std::make_unique<Text>();
            t->position = {x, y, 0};
            t->height = 1.2;
            t->textString = "Quota " + std::to_string(i);
            e = std::move(t);
            break;
        }
        default: {
            auto l = std::make_unique<Line>();
            l->start = {x, y, 0.125};
            l->end = {x + 0.987654321, y + 0.123456789, 0.25};
            e = std::move(l);
            break;
        }
        }
        e->layerIndex = 1 + i % 100;
        e->color = (i % 3 == 0) ? Color::byAci(7) : Color::byRgb(static_cast<uint8_t>(i), 128, 200);
        if (e->isA() != ClassId::Text) e->lineWeight = 20;
        db->append(std::move(e));
    }
    return db;
}

} // namespace

int main(int argc, char** argv) {
    BenchSeams seams;
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 450000;
    const int code = argc > 2 ? std::atoi(argv[2]) : 23;
    DxfVersion version;
    if (!versionFromCode(code, version)) {
        std::fprintf(stderr, "unknown version code %d\n", code);
        return 2;
    }
    const std::string path = (std::filesystem::temp_directory_path() / "vellumo_bench.dxf").string();
    auto db = makeDrawing(count);

    auto t0 = std::chrono::steady_clock::now();
    writeFile(*db, path, SaveType::Dxf, code, 16);
    const double writeSeconds = seconds(t0);
    const auto bytes = std::filesystem::file_size(path);

    t0 = std::chrono::steady_clock::now();
    auto back = readFile(nullptr, path);
    const double readSeconds = seconds(t0);
    const std::size_t read = back->modelSpace().entities.size();

    std::printf("DXF %s, %d entities, %.1f MB\n", acadVersionName(version), count, static_cast<double>(bytes) / 1e6);
    std::printf("write: %.3f s, %.0f entities/s (%.0f MB/s)\n", writeSeconds, count / writeSeconds,
                static_cast<double>(bytes) / 1e6 / writeSeconds);
    std::printf("read:  %.3f s, %.0f entities/s (%.0f MB/s), %zu entities read\n", readSeconds, count / readSeconds,
                static_cast<double>(bytes) / 1e6 / readSeconds, read);
    std::printf("targets: read >= 1000000 entities/s: %s; write at least as fast: %s\n",
                count / readSeconds >= 1e6 ? "met" : "NOT met", writeSeconds <= readSeconds ? "met" : "NOT met");

    if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
        const std::string cmd = "/usr/bin/python3 -c \"import time, ezdxf; t=time.perf_counter(); d=ezdxf.readfile('" + path +
                                "'); print(time.perf_counter()-t, len(d.modelspace()))\"";
        FILE* p = popen(cmd.c_str(), "r");
        double ezSeconds = 0;
        long ezCount = 0;
        if (p) {
            if (std::fscanf(p, "%lf %ld", &ezSeconds, &ezCount) != 2) ezSeconds = 0;
            pclose(p);
        }
        if (ezSeconds > 0)
            std::printf("ezdxf read: %.3f s (%ld entities), %.0f entities/s; ours is %.1f times as fast\n", ezSeconds,
                        ezCount, static_cast<double>(ezCount) / ezSeconds, ezSeconds / readSeconds);
        else
            std::printf("ezdxf read: failed\n");
    } else {
        std::printf("ezdxf: not installed, no comparison\n");
    }
    std::filesystem::remove(path);
    return 0;
}
