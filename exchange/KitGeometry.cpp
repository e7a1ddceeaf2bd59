/*
 * Implements the vector, axis and transform arithmetic, and answers questions about entity classes
 * from a table. An Ocs turns a normal into three perpendicular unit axes, and fromOcs sets these
 * as the columns of a matrix that can be multiplied with translations, scalings and rotations. The
 * class functions look up one row by the value of the ClassId, and isKindOf climbs the parent
 * links until it meets the base or Entity.
 */
#include "KitGeometry.h"

#include "KitClasses.h"

namespace kit {

Vec3 Vec3::normalized() const {
    const double len = length();
    // Written as !(len > 0) so that a NaN length is caught too. Components so large that their
    // squares overflow give an infinite length and also end as the Z axis.
    if (!(len > 0) || !std::isfinite(len)) return kZAxis;
    return {x / len, y / len, z / len};
}

Ocs::Ocs(const Vec3& normal) : az(normal.normalized()) {
    // Close to the Z axis the cross product with Z would almost vanish, so Y is the reference
    // there. The normal (0,0,1) gives ax = X and ay = Y; (0,0,-1) gives ax = -X and ay = Y;
    // (1,0,0) takes the other branch and gives ax = Y, ay = Z.
    constexpr double kLimit = 1.0 / 64.0;
    if (std::fabs(az.x) < kLimit && std::fabs(az.y) < kLimit)
        ax = Vec3{0, 1, 0}.cross(az).normalized();
    else
        ax = kZAxis.cross(az).normalized();
    ay = az.cross(ax).normalized();
}

double Ocs::angleOf(const Vec3& d) const {
    // Any part of d along the normal drops out of both dot products, and d need not be a unit
    // vector.
    return std::atan2(d.dot(ay), d.dot(ax));
}

Matrix3d Matrix3d::translation(const Vec3& v) {
    Matrix3d r;
    r.t = v;
    return r;
}

Matrix3d Matrix3d::scaling(double sx, double sy, double sz) {
    Matrix3d r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

Matrix3d Matrix3d::rotationZ(double a) {
    Matrix3d r;
    const double c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    return r;
}

Matrix3d Matrix3d::fromOcs(const Ocs& o) {
    Matrix3d r;
    const Vec3 cols[3] = {o.ax, o.ay, o.az};
    for (int c = 0; c < 3; ++c) {
        r.m[0][c] = cols[c].x;
        r.m[1][c] = cols[c].y;
        r.m[2][c] = cols[c].z;
    }
    return r;
}

Matrix3d Matrix3d::operator*(const Matrix3d& o) const {
    Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    // The product applies o first and then this matrix, so the order matters: translation(1,0,0) *
    // scaling(2,2,2) takes (1,0,0) to (3,0,0), while the reverse order takes it to (4,0,0).
    r.t = apply(o.t);
    return r;
}

Vec3 Matrix3d::apply(const Vec3& p) const {
    return applyDir(p) + t;
}

Vec3 Matrix3d::applyDir(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

double Matrix3d::determinant() const {
    // Negative when the transform mirrors, as -1 for scaling(-1, 1, 1), and 0 when it flattens
    // space.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct ClassInfo {
    ClassId parent;
    const char* name;
};

// Rows are found by the numeric value of ClassId, so their order must follow the enumeration.
// Entity is its own parent, which ends each chain.
constexpr ClassInfo kClasses[kClassCount] = {
    {ClassId::Entity, "AcDbEntity"},
    {ClassId::Entity, "AcDbCurve"},
    {ClassId::Curve, "AcDbLine"},
    {ClassId::Entity, "AcDbPoint"},
    {ClassId::Curve, "AcDbCircle"},
    {ClassId::Curve, "AcDbArc"},
    {ClassId::Curve, "AcDbEllipse"},
    {ClassId::Curve, "AcDbSpline"},
    {ClassId::Curve, "AcDbPolyline"},
    {ClassId::Curve, "AcDb2dPolyline"},
    {ClassId::Curve, "AcDb3dPolyline"},
    {ClassId::Entity, "AcDbPolyFaceMesh"},
    {ClassId::Entity, "AcDbPolygonMesh"},
    {ClassId::Entity, "AcDbSolid"},
    {ClassId::Entity, "AcDbTrace"},
    {ClassId::Entity, "AcDbFace"},
    {ClassId::Entity, "AcDbText"},
    {ClassId::Text, "AcDbAttributeDefinition"},
    {ClassId::Text, "AcDbAttribute"},
    {ClassId::Entity, "AcDbMText"},
    {ClassId::Entity, "AcDbBlockReference"},
    {ClassId::BlockReference, "AcDbMInsertBlock"},
    {ClassId::BlockReference, "AcDbTable"},
    {ClassId::Entity, "AcDbDimension"},
    {ClassId::Dimension, "AcDbRotatedDimension"},
    {ClassId::Dimension, "AcDbAlignedDimension"},
    {ClassId::Dimension, "AcDb2LineAngularDimension"},
    {ClassId::Dimension, "AcDb3PointAngularDimension"},
    {ClassId::Dimension, "AcDbDiametricDimension"},
    {ClassId::Dimension, "AcDbRadialDimension"},
    {ClassId::Dimension, "AcDbOrdinateDimension"},
    {ClassId::Entity, "AcDbProxyEntity"},
    {ClassId::Entity, "AcDbRegion"},
    {ClassId::Entity, "AcDb3dSolid"},
    {ClassId::Entity, "AcDbBody"},
    {ClassId::Entity, "AcDbMline"},
    {ClassId::Entity, "AcDbRasterImage"},
    {ClassId::Entity, "AcDbArcAlignedText"},
    {ClassId::Entity, "AcDbOle2Frame"},
    {ClassId::Curve, "AcDbLeader"},
    {ClassId::Entity, "AcDbHatch"},
    {ClassId::Entity, "AcDbViewport"},
    {ClassId::Curve, "AcDbRay"},
    {ClassId::Curve, "AcDbXline"},
};

const ClassInfo& info(ClassId c) {
    const auto i = static_cast<std::size_t>(c);
    // A value outside the table falls back to row 0, the entity class.
    return kClasses[i < kClassCount ? i : 0];
}

} // namespace

ClassId parentClass(ClassId cls) {
    return info(cls).parent;
}
const char* className(ClassId cls) {
    return info(cls).name;
}

bool isKindOf(ClassId cls, ClassId base) {
    // AcDbAttribute climbs to Text and then to Entity. The base is compared before the stop at
    // Entity, so asking for Entity itself succeeds; without the stop the loop would circle there
    // forever.
    for (ClassId c = cls;; c = parentClass(c)) {
        if (c == base) return true;
        if (c == ClassId::Entity) return false;
    }
}

} // namespace kit
