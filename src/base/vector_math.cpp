/*
 * Builds and combines 4x4 matrices stored row by row and applied to row vectors. The Matrix
 * methods delegate products and transposes to the flat 16-float helpers, where element (row,
 * column) sits at row * 4 + column. In a * b, a therefore acts first.
 */
#include "base/vector_math.h"

#include <cstring>

Matrix Matrix::Translation(float x, float y, float z) {
    Matrix r;
    // The offset sits in the last row, which Transform scales by v.w: points with w = 1 move,
    // directions with w = 0 do not.
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix Matrix::Scaling(float x, float y, float z) {
    Matrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Matrix Matrix::operator*(const Matrix& o) const {
    Matrix r;
    Matrix4x4Multiply(&r.m[0][0], &m[0][0], &o.m[0][0]);
    return r;
}

Matrix Matrix::GetTranspose() const {
    Matrix r;
    Matrix4x4Transpose(&r.m[0][0], &m[0][0]);
    return r;
}

Vect4 Matrix::Transform(const Vect4& v) const {
    float in[4] = {v.x, v.y, v.z, v.w}, out[4];
    for (int c = 0; c < 4; ++c) {
        out[c] = 0;
        for (int r = 0; r < 4; ++r)
            out[c] += in[r] * m[r][c];
    }
    return {out[0], out[1], out[2], out[3]};
}

bool Matrix::operator==(const Matrix& o) const {
    // Compares bits, without tolerance: 0.0 and -0.0 count as different.
    return std::memcmp(m, o.m, sizeof m) == 0;
}

void Matrix4x4Identity(float out[16]) {
    // Diagonal elements lie five apart: 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4x4Convert(float out[16], const Matrix& in) {
    std::memcpy(out, in.m, sizeof in.m);
}

void Matrix4x4Multiply(float out[16], const float a[16], const float b[16]) {
    // A local result lets out be the same array as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void Matrix4x4Transpose(float out[16], const float in[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[j * 4 + i] = in[i * 4 + j];
    std::memcpy(out, r, sizeof r);
}

// Opposite bounds must differ, since each pair is a divisor. With left 0 and right 800, x = 0 maps
// to -1 and x = 800 to 1.
void Matrix4x4Ortho(float out[16], float left, float right, float top, float bottom, float zNear,
                    float zFar) {
    Matrix4x4Identity(out);
    out[0] = 2.0f / (right - left);
    out[5] = 2.0f / (top - bottom);
    out[10] = -2.0f / (zFar - zNear);
    out[12] = -(right + left) / (right - left);
    out[13] = -(top + bottom) / (top - bottom);
    out[14] = -(zFar + zNear) / (zFar - zNear);
}

void Matrix4x4Frustum(float out[16], float left, float right, float top, float bottom, float zNear,
                      float zFar) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f * zNear / (right - left);
    out[5] = 2.0f * zNear / (top - bottom);
    out[8] = (right + left) / (right - left);
    out[9] = (top + bottom) / (top - bottom);
    out[10] = -(zFar + zNear) / (zFar - zNear);
    // Makes the output w equal to -z, which gives the perspective divide. For zNear 1 and zFar 3,
    // elements 10 and 14 are -2 and -3: z = -1 yields -1/1 = -1, and z = -3 yields 3/3 = 1.
    out[11] = -1.0f;
    out[14] = -2.0f * zFar * zNear / (zFar - zNear);
}
