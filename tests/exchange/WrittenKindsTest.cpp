// What the kit's writers cannot write they refuse, naming the kinds, before a byte is written: a
// drawing read from a file may hold kinds the program never exports (references, hatches,
// splines ...), and a file without them would look whole while it is not.
#include <gtest/gtest.h>

#include <fstream>

#include "DwgWriter.h"
#include "KitError.h"
#include "KitFiles.h"
#include "TestSupport.h"

using namespace kit;

namespace {

// A drawing of a line in model space with, somewhere, entities of the given kinds.
struct Holding {
    const char* name;
    std::vector<ClassId> modelSpace; // besides the line
    std::vector<ClassId> inBlock;    // in a block no one references
};

EntityPtr entityOf(ClassId kind) {
    switch (kind) {
    case ClassId::Polyline: {
        auto p = std::make_unique<Polyline>();
        p->vertices = {{{0, 0, 0}}, {{5, 0, 0}}};
        return p;
    }
    case ClassId::BlockReference:
        return std::make_unique<BlockReference>();
    case ClassId::Ellipse:
        return std::make_unique<Ellipse>();
    case ClassId::Solid:
        return std::make_unique<Solid>();
    default:
        return std::make_unique<Line>();
    }
}

std::unique_ptr<Database> drawingHolding(const Holding& h) {
    auto db = Database::createDatabase();
    auto line = std::make_unique<Line>();
    line->end = {10, 10, 0};
    db->append(std::move(line));
    for (ClassId k : h.modelSpace)
        db->append(entityOf(k));
    const int32_t block = db->addBlock("PARTS");
    for (ClassId k : h.inBlock)
        db->append(entityOf(k), block);
    return db;
}

std::string refusalOf(const Database& db, SaveType type, int code, const std::string& path) {
    try {
        writeFile(db, path, type, code);
    } catch (const KitError& e) {
        EXPECT_EQ(e.code(), ErrorCode::InvalidInput);
        return e.detail();
    }
    return {};
}

// Both writers name every kind they cannot write, wherever it lies, and leave the file that was
// there as it was; the DXF writer used to leave such entities out without a word.
TEST(WrittenKinds, KindsWithoutAFormAreRefusedByName) {
    struct Case {
        Holding drawing;
        SaveType type;
        const char* refusal; // empty: written
    };
    const Case cases[] = {
        {{"ellipse", {ClassId::Ellipse}, {}},
         SaveType::Dxf,
         "the DXF writer has no form for AcDbEllipse entities"},
        {{"ellipse", {ClassId::Ellipse}, {}},
         SaveType::Dwg,
         "the DWG writer has no form for AcDbEllipse entities"},
        {{"three kinds",
          {ClassId::BlockReference, ClassId::Ellipse, ClassId::BlockReference},
          {ClassId::Solid}},
         SaveType::Dxf,
         "the DXF writer has no form for AcDbBlockReference, AcDbEllipse and AcDbSolid entities"},
        {{"in a block only", {}, {ClassId::Solid}},
         SaveType::Dwg,
         "the DWG writer has no form for AcDbSolid entities"},
        // The lightweight polyline has a form in DXF only.
        {{"polyline", {ClassId::Polyline}, {}}, SaveType::Dxf, ""},
        {{"polyline", {ClassId::Polyline}, {}},
         SaveType::Dwg,
         "the DWG writer has no form for AcDbPolyline entities"},
    };
    const std::string dir = makeTempDir("written_kinds");
    for (const Case& c : cases) {
        for (int code : {16, 21, 23, 25, 29}) {
            // DWG R11-12 has a writer of its own: it too names a kind it cannot take.
            if (c.type == SaveType::Dwg && code == 16) {
                if (*c.refusal && c.drawing.modelSpace == std::vector<ClassId>{ClassId::Ellipse}) {
                    const std::string path = dir + "/r12";
                    EXPECT_NE(refusalOf(*drawingHolding(c.drawing), c.type, code, path).find("AcDbEllipse"),
                              std::string::npos);
                }
                continue;
            }
            SCOPED_TRACE(std::string(c.drawing.name) + (c.type == SaveType::Dwg ? " DWG " : " DXF ") +
                         std::to_string(code));
            const std::string path = dir + "/out";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "older";
            const std::string refusal = refusalOf(*drawingHolding(c.drawing), c.type, code, path);
            EXPECT_EQ(refusal, c.refusal);
            if (*c.refusal) {
                EXPECT_EQ(readFileBytes(path).size(), 5u);
            }
        }
    }
}

// The writers' own entry points refuse as writeFile does, and erased entities are not asked for.
TEST(WrittenKinds, EntryPointsRefuseAndErasedEntitiesAreLeftAlone) {
    auto db = drawingHolding({"ellipse", {ClassId::Ellipse}, {}});
    EXPECT_THROW(writeDxf(*db, DxfVersion::R2000), KitError);
    EXPECT_THROW(writeDwg(*db, DxfVersion::R2000), KitError);
    for (auto& e : db->modelSpace().entities)
        if (!writesEntityKind(SaveType::Dwg, e->isA())) e->erase();
    EXPECT_FALSE(writeDxf(*db, DxfVersion::R2000).empty());
    EXPECT_FALSE(writeDwg(*db, DxfVersion::R2000).empty());
}

} // namespace
