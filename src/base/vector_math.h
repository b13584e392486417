// Small vector and matrix types for positions, sizes, colours and projections.
//
// Matrices are row-major and used with row vectors (v' = v * M), so a C array of a
// Matrix4x4 goes unchanged into a shader compiled with row-major packing. Projections use
// the GL clip range (z in -1..1). Ortho(0, w, h, 0) maps canvas row 0 to clip y = -1, the
// row GL stores first, so render targets keep their rows top-first in memory like uploaded
// textures; presenting to a window flips once.
#pragma once

#include <cmath>
#include <cstdint>

struct Vect2 {
    float x = 0, y = 0;
    constexpr Vect2() = default;
    constexpr Vect2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vect2 operator+(const Vect2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vect2 operator-(const Vect2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vect2 operator*(const Vect2& o) const { return {x * o.x, y * o.y}; }
    constexpr Vect2 operator/(const Vect2& o) const { return {x / o.x, y / o.y}; }
    constexpr Vect2 operator*(float f) const { return {x * f, y * f}; }
    constexpr Vect2 operator/(float f) const { return {x / f, y / f}; }
    Vect2& operator+=(const Vect2& o) { return *this = *this + o; }
    Vect2& operator-=(const Vect2& o) { return *this = *this - o; }
    constexpr bool operator==(const Vect2&) const = default;
    constexpr bool CloseTo(const Vect2& o, float eps = 1e-4f) const {
        return (x - o.x < eps && o.x - x < eps) && (y - o.y < eps && o.y - y < eps);
    }
};

// Three floats padded to 16 bytes, as vertex positions are laid out.
struct alignas(16) Vect {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vect() = default;
    constexpr Vect(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vect operator+(const Vect& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vect operator-(const Vect& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vect operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr bool operator==(const Vect& o) const { return x == o.x && y == o.y && z == o.z; }
};
static_assert(sizeof(Vect) == 16);

struct alignas(16) Vect4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vect4() = default;
    constexpr Vect4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Vect4&) const = default;

    // 0xAARRGGBB → (r, g, b, a) in 0..1.
    static constexpr Vect4 MakeFromRGBA(uint32_t color) {
        return {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                float(color & 0xFF) / 255.0f, float((color >> 24) & 0xFF) / 255.0f};
    }
};

// 4x4 row-major matrix.
struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix Identity() { return {}; }
    static Matrix Translation(float x, float y, float z);
    static Matrix Scaling(float x, float y, float z);
    Matrix operator*(const Matrix& o) const;
    Matrix GetTranspose() const;
    Vect4 Transform(const Vect4& v) const; // v * M
    const float* Data() const { return &m[0][0]; }
    bool operator==(const Matrix& o) const;
};

// Flat 16-float helpers, row-major.
void Matrix4x4Identity(float out[16]);
void Matrix4x4Convert(float out[16], const Matrix& in);
void Matrix4x4Multiply(float out[16], const float a[16], const float b[16]); // a * b
void Matrix4x4Transpose(float out[16], const float in[16]);
// Orthographic and perspective projections for row vectors, GL clip space.
void Matrix4x4Ortho(float out[16], float left, float right, float top, float bottom, float zNear,
                    float zFar);
void Matrix4x4Frustum(float out[16], float left, float right, float top, float bottom, float zNear,
                      float zFar);
