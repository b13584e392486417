#include "base/vector_math.h"

#include <gtest/gtest.h>

namespace {

// Ortho(0, w, h, 0) puts canvas row 0 at clip y = -1, which GL stores first in memory:
// render targets then hold their rows top-first, as uploaded textures do.
TEST(VectorMath, OrthoKeepsCanvasRowsInMemoryOrder) {
    float m[16];
    Matrix4x4Ortho(m, 0, 1920, 1080, 0, -100, 100);
    Matrix proj;
    std::copy(m, m + 16, &proj.m[0][0]);
    Vect4 topLeft = proj.Transform({0, 0, 0, 1});
    Vect4 bottomRight = proj.Transform({1920, 1080, 0, 1});
    EXPECT_FLOAT_EQ(topLeft.x, -1);
    EXPECT_FLOAT_EQ(topLeft.y, -1);
    EXPECT_FLOAT_EQ(bottomRight.x, 1);
    EXPECT_FLOAT_EQ(bottomRight.y, 1);
}

TEST(VectorMath, MultiplyAndTranspose) {
    Matrix t = Matrix::Translation(10, 20, 0);
    Matrix s = Matrix::Scaling(2, 3, 1);
    Vect4 p = (s * t).Transform({1, 1, 0, 1}); // scale first, then move
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 23);
    EXPECT_EQ(t.GetTranspose().GetTranspose(), t);
    EXPECT_FLOAT_EQ(t.GetTranspose().m[0][3], 10);
}

TEST(VectorMath, PackedColours) {
    Vect4 c = Vect4::MakeFromRGBA(0x80FF0000);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 0.0f);
    EXPECT_NEAR(c.w, 0.502f, 0.001f);
}

} // namespace
