// TextOutputSource ("TextSource"): a text typed in or read from a file, drawn into a
// texture with Pango and Cairo and shown, optionally outlined, boxed, wrapped, vertical
// and scrolling.
//
// Every setter and UpdateSettings only mark the texture as stale; the next Preprocess
// rebuilds it. In file mode the file's folder is watched (inotify): a write to that file
// (same name ignoring case) redraws the text at the next frame, other files do not. The
// file may be UTF-8 (with or without a byte-order mark), UTF-16 with a mark, or in the
// program's 8-bit charset.
//
// The texture holds the text upright (rows top to bottom), so Render draws it unflipped.
//
// Threads: Preprocess, Tick and Render on the video thread; setters and UpdateSettings on
// the UI thread under the scene lock.
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings.h"
#include "base/vector_math.h"
#include "core/image_source.h"
#include "platform/folder_watcher.h"
#include "sources/text_renderer.h"

class XElement;
class Texture;
class SamplerState;
class Shader;

class TextOutputSource : public ImageSource {
public:
    explicit TextOutputSource(XElement* data);
    ~TextOutputSource() override;
    TextOutputSource(const TextOutputSource&) = delete;
    TextOutputSource& operator=(const TextOutputSource&) = delete;

    void Preprocess() override;
    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override { return baseSize; }
    void UpdateSettings() override;
    void SetFloat(const String& name, float value) override;
    void SetInt(const String& name, int value) override;
    void SetString(const String& name, const String& value) override;

    // For the owner's diagnostics and tests.
    Texture* GetTexture() const { return texture.get(); }
    float ScrollOffset() const { return scrollValue; }
    float ExtentsIndicatorTime() const { return showExtentTime; }
    bool IsWatching() const { return watcher.IsWatching(); }
    const String& CurrentText() const { return strCurrentText; }
    bool NeedsUpdate() const { return bUpdateTexture; }
    // How many times the texture was rebuilt (or a rebuild tried).
    int TextureUpdates() const { return textureUpdates; }

private:
    void UpdateTexture();
    void UpdateCurrentText();
    TextStyle Style() const;

    bool bUpdateTexture = false;
    String strCurrentText; // UTF-8: what is measured and drawn
    std::unique_ptr<Texture> texture;
    float scrollValue = 0.0f;
    float showExtentTime = 0.0f;
    int mode = 0;
    String strText;
    String strFile;
    String strFont;
    int size = 12;
    uint32_t color = 0xFF000000;
    int opacity = 100;
    int scrollSpeed = 0;
    bool bBold = false, bItalic = false, bUnderline = false, bVertical = false;
    bool bUseOutline = false;
    float outlineSize = 2.0f;
    uint32_t outlineColor = 0xFFFFFF;
    bool bUseExtents = false;
    int extentWidth = 0, extentHeight = 0;
    bool bWrap = false;
    int align = 0;
    Vect2 baseSize;
    uint32_t textureWidth = 0, textureHeight = 0;
    String strDirectory; // the watched file's folder, ending in "/"
    FolderWatcher watcher;
    std::unique_ptr<SamplerState> sampler;
    XElement* data = nullptr;

    std::unique_ptr<Shader> solidVertexShader, solidPixelShader; // the extents box
    bool bSolidShadersTried = false;
    int textureUpdates = 0;
};
