// Vectors in the patient's 3-D space, in the units of the image geometry (millimetres).
#pragma once

#include <string>

class CVector3
{
public:
    double x = 0;
    double y = 0;
    double z = 0;

    CVector3() = default;
    CVector3(double ax, double ay, double az)
        : x(ax)
        , y(ay)
        , z(az)
    {
    }
    explicit CVector3(const double* v)
        : x(v[0])
        , y(v[1])
        , z(v[2])
    {
    }

    // "%f %f %f", always with a decimal point.
    std::string Format() const;
    // True only when all three numbers were read.
    bool Parse(const std::string& text);

    bool Equals(const CVector3& other) const
    {
        return x == other.x && y == other.y && z == other.z;
    }
    bool NotEquals(const CVector3& other) const { return !Equals(other); }

    double Length() const;
    bool IsZero() const;
    // A vector shorter than the zero limit stays as it is.
    void Normalize();

    CVector3 Subtract(const CVector3& other) const
    {
        return { x - other.x, y - other.y, z - other.z };
    }
    CVector3 Add(const CVector3& other) const { return { x + other.x, y + other.y, z + other.z }; }
    CVector3 Scale(double factor) const { return { x * factor, y * factor, z * factor }; }
    CVector3 Divide(double divisor) const { return { x / divisor, y / divisor, z / divisor }; }
    double Dot(const CVector3& other) const { return x * other.x + y * other.y + z * other.z; }
};

CVector3 CrossProduct(const CVector3& a, const CVector3& b);
// Within 0.00001 of zero.
bool IsNearZero(double value);
