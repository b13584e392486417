/*
 * Holds the part of the graphics system that does not depend on a renderer: loading shader text
 * from files and keeping the matrix stack. The file loaders read the whole text and pass it to the
 * virtual Create functions. The matrix helpers that alter the top entry all end in MatrixSet,
 * which stores the result and has the renderer apply it through ResetViewMatrix.
 */
#include "graphics/graphics_system.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/log.h"
#include "base/os.h"
#include "base/paths.h"

GraphicsSystem* GS = nullptr;

GraphicsSystem::GraphicsSystem() = default;
GraphicsSystem::~GraphicsSystem() = default;

void GraphicsSystem::Init() {
    // Starts over with a single identity entry, the bottom one that MatrixPop never removes.
    MatrixStack.clear();
    MatrixStack.push_back(Matrix::Identity());
}

void GraphicsSystem::DrawSprite(Texture* texture, uint32_t color, float x, float y, float x2,
                                float y2) {
    // The four texture coordinates get the same -998 that marks an omitted x2/y2, so DrawSpriteEx
    // has to recognise it there as well.
    DrawSpriteEx(texture, color, x, y, x2, y2, -998.0f, -998.0f, -998.0f, -998.0f);
}

namespace {

// Shipped shaders are named relative to the program's data ("shaders/X") and looked up
// there, never in the working directory; an absolute path is read as it is.
bool ReadShaderText(const char* lpFileName, std::string& text) {
    if (!lpFileName || !*lpFileName)
        return false;
    const std::string path = std::filesystem::path(lpFileName).is_absolute()
                                 ? std::string(lpFileName)
                                 : AppDataPath(lpFileName);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is not an error here; an empty file succeeds with empty text.
    return !in.bad();
}

} // namespace

std::unique_ptr<Shader> GraphicsSystem::CreateVertexShaderFromFile(const char* lpFileName) {
    std::string text;
    if (!ReadShaderText(lpFileName, text)) {
        AppWarning("GraphicsSystem::CreateVertexShaderFromFile: could not read '%s'", lpFileName);
        return nullptr;
    }
    return CreateVertexShader(text.c_str(), lpFileName);
}

std::unique_ptr<Shader> GraphicsSystem::CreatePixelShaderFromFile(const char* lpFileName) {
    std::string text;
    if (!ReadShaderText(lpFileName, text)) {
        AppWarning("GraphicsSystem::CreatePixelShaderFromFile: could not read '%s'", lpFileName);
        return nullptr;
    }
    return CreatePixelShader(text.c_str(), lpFileName);
}

void GraphicsSystem::MatrixPush() {
    // The new top equals the old one, so the view matrix is unchanged and needs no
    // ResetViewMatrix.
    MatrixStack.push_back(MatrixStack.empty() ? Matrix::Identity() : MatrixStack.back());
}

void GraphicsSystem::MatrixPop() {
    // The bottom entry stays: popping past it is a caller's mismatch, not a reason to lose
    // the view matrix.
    if (MatrixStack.size() <= 1) {
        AppWarning("GraphicsSystem::MatrixPop: matrix stack is empty");
        return;
    }
    MatrixStack.pop_back();
    ResetViewMatrix();
}

void GraphicsSystem::MatrixSet(const Matrix& matrix) {
    if (MatrixStack.empty())
        MatrixStack.push_back(matrix);
    else
        MatrixStack.back() = matrix;
    ResetViewMatrix();
}

void GraphicsSystem::MatrixGet(Matrix& matrix) const {
    matrix = MatrixGet();
}

const Matrix& GraphicsSystem::MatrixGet() const {
    static const Matrix identity;
    // The reference points at the live top entry, so a later MatrixSet changes what it shows; copy
    // the matrix to keep it.
    return MatrixStack.empty() ? identity : MatrixStack.back();
}

void GraphicsSystem::MatrixIdentity() {
    MatrixSet(Matrix::Identity());
}

void GraphicsSystem::MatrixMultiply(const Matrix& matrix) {
    // With row vectors the newest matrix acts on a point first. After MatrixTranslate(10, 0) and
    // MatrixScale(2, 2), the point (1, 0) is scaled to (2, 0) and then moved to (12, 0).
    MatrixSet(matrix * MatrixGet());
}

void GraphicsSystem::MatrixTranslate(float x, float y, float z) {
    MatrixMultiply(Matrix::Translation(x, y, z));
}

void GraphicsSystem::MatrixScale(float x, float y, float z) {
    MatrixMultiply(Matrix::Scaling(x, y, z));
}

void GraphicsSystem::MatrixRotate(float angleRadians) {
    Matrix r;
    const float c = std::cos(angleRadians), s = std::sin(angleRadians);
    // A quarter turn takes (1, 0) to (0, 1), which is clockwise on screen where y grows downwards.
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    MatrixMultiply(r);
}
