// Points, vectors, affine transforms and object coordinate systems of the exchange kit.
#pragma once
#include <cmath>

namespace kit {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const { return std::sqrt(dot(*this)); }
    // The unit vector, or (0,0,1) for a null or non-finite vector.
    Vec3 normalized() const;
};

constexpr Vec3 kZAxis{0, 0, 1};

// The axes of the object coordinate system of an extrusion direction (the arbitrary axis rule
// of the DXF format): x and y in world coordinates; z is the normal itself.
struct Ocs {
    Vec3 ax, ay, az;
    explicit Ocs(const Vec3& normal);
    bool isWorld() const { return az == kZAxis; }
    Vec3 toWorld(const Vec3& p) const { return ax * p.x + ay * p.y + az * p.z; }
    Vec3 toOcs(const Vec3& p) const { return {p.dot(ax), p.dot(ay), p.dot(az)}; }
    // The angle in the OCS plane of a world direction.
    double angleOf(const Vec3& worldDirection) const;
};

// An affine transform: p' = m * p + t (m row-major).
struct Matrix3d {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 t;

    static Matrix3d translation(const Vec3& v);
    static Matrix3d scaling(double sx, double sy, double sz);
    static Matrix3d rotationZ(double radians);
    // Columns are the OCS axes: maps OCS coordinates to world coordinates.
    static Matrix3d fromOcs(const Ocs& ocs);
    Matrix3d operator*(const Matrix3d& o) const;
    Vec3 apply(const Vec3& p) const;    // a point
    Vec3 applyDir(const Vec3& v) const; // a vector (no translation)
    double determinant() const;
};

} // namespace kit
