/*
 * Keeps a text, its style and a texture of the drawn result in step. Settings and setters change
 * fields and raise a stale flag; Preprocess also raises it when the watched file changes, then
 * rebuilds once however many changes came in. A rebuild fetches the text, lays it out, fits the
 * texture to the measured size and draws into it. Render only places the finished texture, using
 * the scroll offset and the box timer that Tick advances.
 */
#include "sources/text_output_source.h"

#include <cmath>
#include <filesystem>

#include "base/log.h"
#include "base/os.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "graphics/graphics_system.h"
#include "sources/source_util.h"

namespace {

// Reads each lead byte for its character's length, then requires that many bytes less one of the
// form 10xxxxxx: E5 AE 8B is one character of 3 bytes. Lead bytes C0, C1 and F5 upwards are
// refused. Empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t length = (c >= 0xC2 && c <= 0xDF)   ? 2
                              : (c & 0xF0) == 0xE0       ? 3
                              : (c >= 0xF0 && c <= 0xF4) ? 4
                                                         : 0;
        // The bound check keeps the loop below inside the string when the text ends in the middle
        // of a character.
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A text file's bytes as UTF-8: byte-order marks are honoured, valid UTF-8 is taken as it
// is, anything else is read in the program's 8-bit charset.
std::string DecodeTextFile(const std::string& bytes) {
    // Tested before the general UTF-8 check, which would accept these three bytes and leave the
    // mark in the text.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return bytes.substr(3);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
        return ConvertCharset(std::string_view(bytes).substr(2), "UTF-16LE", "UTF-8");
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0)
        return ConvertCharset(std::string_view(bytes).substr(2), "UTF-16BE", "UTF-8");
    if (IsValidUtf8(bytes))
        return bytes;
    return AnsiToUtf8(bytes);
}

} // namespace

// The element must not be null, as it is read at once, and must outlive the source, as
// UpdateSettings reads it again later.
TextOutputSource::TextOutputSource(XElement* element) : data(element) {
    UpdateSettings();
    if (GS) {
        SamplerInfo info;
        info.filter = FilterType::Linear;
        // Scrolling draws with texture coordinates outside 0…1; wrapping in both directions makes
        // the text repeat there.
        info.addressU = AddressMode::Wrap;
        info.addressV = AddressMode::Wrap;
        info.addressW = AddressMode::Clamp;
        info.borderColor = Vect4(0.0f, 0.0f, 0.0f, 0.0f);
        sampler = GS->CreateSamplerState(info);
    }
}

TextOutputSource::~TextOutputSource() = default;

// Rereads every setting from the element, replacing values given through the setters, which do not
// write to it. The scroll offset and the box timer are left as they are.
void TextOutputSource::UpdateSettings() {
    strFont = data->GetString("font", "Arial");
    // The element holds colours as signed integers; the casts keep all 32 bits, so 0xFF000000 is
    // stored as -16777216 and comes back unchanged.
    color = uint32_t(data->GetInt("color", int(0xFF000000)));
    size = data->GetInt("fontSize", 12);
    opacity = data->GetInt("textOpacity", 100);
    scrollSpeed = data->GetInt("scrollSpeed", 0);
    bBold = data->GetInt("bold", 0) != 0;
    bItalic = data->GetInt("italic", 0) != 0;
    bUnderline = data->GetInt("underline", 0) != 0;
    bVertical = data->GetInt("vertical", 0) != 0;
    bWrap = data->GetInt("wrap", 0) != 0;
    bUseExtents = data->GetInt("useTextExtents", 0) != 0;
    extentWidth = data->GetInt("extentWidth", 0);
    extentHeight = data->GetInt("extentHeight", 0);
    align = data->GetInt("align", 0);
    mode = data->GetInt("mode", 0);
    strText = data->GetString("text");
    strFile = data->GetString("file");
    baseSize.x = data->GetFloat("baseSizeCX", 100.0f);
    baseSize.y = data->GetFloat("baseSizeCY", 100.0f);
    bUseOutline = data->GetInt("useOutline", 0) != 0;
    outlineColor = uint32_t(data->GetInt("outlineColor", 0xFFFFFF));
    outlineSize = data->GetFloat("outlineSize", 2.0f);
    bUpdateTexture = true;
}

void TextOutputSource::SetString(const String& name, const String& value) {
    if (EqualsI(name, "font"))
        strFont = value;
    else if (EqualsI(name, "text"))
        strText = value;
    else if (EqualsI(name, "file"))
        strFile = value;
    // Raised even for a name not handled above; the cost is one needless rebuild.
    bUpdateTexture = true;
}

void TextOutputSource::SetInt(const String& name, int value) {
    if (EqualsI(name, "color")) {
        color = uint32_t(value);
    } else if (EqualsI(name, "fontSize")) {
        size = value;
    } else if (EqualsI(name, "textOpacity")) {
        opacity = value;
    } else if (EqualsI(name, "scrollSpeed")) {
        // Scrolling that starts from rest begins at offset 0; a change between two non-zero speeds
        // keeps the offset, so the text does not jump.
        if (scrollSpeed == 0)
            scrollValue = 0.0f;
        scrollSpeed = value;
    } else if (EqualsI(name, "bold")) {
        bBold = value != 0;
    } else if (EqualsI(name, "italic")) {
        bItalic = value != 0;
    } else if (EqualsI(name, "wrap")) {
        bWrap = value != 0;
    } else if (EqualsI(name, "underline")) {
        bUnderline = value != 0;
    } else if (EqualsI(name, "vertical")) {
        bVertical = value != 0;
    } else if (EqualsI(name, "useTextExtents")) {
        bUseExtents = value != 0;
    } else if (EqualsI(name, "extentWidth")) {
        // Changing either extent shows the box for 2 seconds: full strength during the first,
        // fading out over the second.
        showExtentTime = 2.0f;
        extentWidth = value;
    } else if (EqualsI(name, "extentHeight")) {
        showExtentTime = 2.0f;
        extentHeight = value;
    } else if (EqualsI(name, "align")) {
        align = value;
    } else if (EqualsI(name, "mode")) {
        mode = value;
    } else if (EqualsI(name, "useOutline")) {
        bUseOutline = value != 0;
    } else if (EqualsI(name, "outlineColor")) {
        outlineColor = uint32_t(value);
    }
    bUpdateTexture = true;
}

void TextOutputSource::SetFloat(const String& name, float value) {
    if (EqualsI(name, "outlineSize"))
        outlineSize = value;
    bUpdateTexture = true;
}

void TextOutputSource::Tick(float seconds) {
    if (scrollSpeed != 0) {
        // A speed of 100 moves the text by one whole texture per second. The wrap takes off whole
        // textures, which the repeating sampler makes invisible: 3.5 loses ceil(2.5) = 3 and
        // becomes 0.5.
        scrollValue += float(scrollSpeed) * seconds * 0.01f;
        // Back into -1…1 by whole steps, all of them at once.
        if (scrollValue > 1.0f)
            scrollValue -= std::ceil(scrollValue - 1.0f);
        else if (scrollValue < -1.0f)
            scrollValue += std::ceil(-1.0f - scrollValue);
    }
    if (showExtentTime > 0.0f)
        showExtentTime -= seconds;
}

void TextOutputSource::Preprocess() {
    if (watcher.IsWatching()) {
        // Every change reported since the last frame counts, not only the first.
        for (const std::string& name : watcher.TakeChanges()) {
            // The reported name is UTF-8 and has no folder, while strFile is a full path in the
            // 8-bit charset, so the name is converted and prefixed before the two are compared.
            if (EqualsI(strDirectory + Trim(Utf8ToAnsi(name)), strFile))
                bUpdateTexture = true;
        }
    }
    if (bUpdateTexture) {
        // Cleared before the attempt, so a rebuild that fails is not repeated each frame but waits
        // for the next change.
        bUpdateTexture = false;
        UpdateTexture();
    }
}

// Mode 0 takes the typed text, mode 1 the file; any other mode leaves the current text alone.
void TextOutputSource::UpdateCurrentText() {
    if (mode == 0) {
        strCurrentText = AnsiToUtf8(strText);
    } else if (mode == 1) {
        std::string bytes;
        // If the read fails, the text from the last successful one stays.
        if (!strFile.empty() && OSReadFile(strFile, bytes))
            strCurrentText = DecodeTextFile(bytes);
        std::string folder = std::filesystem::path(strFile).parent_path().string();
        strDirectory = folder.empty() ? String() : folder + "/";
        // Runs even when the read failed, so a later write to the file can still bring the text
        // in. A bare file name has no folder and is not watched.
        if (!folder.empty())
            watcher.Watch(folder); // a folder that cannot be watched is simply not watched
    }
}

TextStyle TextOutputSource::Style() const {
    TextStyle style;
    style.font = AnsiToUtf8(strFont);
    style.fontSize = size;
    style.color = color;
    style.textOpacity = opacity;
    style.bBold = bBold;
    style.bItalic = bItalic;
    style.bUnderline = bUnderline;
    style.bVertical = bVertical;
    style.bUseExtents = bUseExtents;
    style.extentWidth = extentWidth;
    style.extentHeight = extentHeight;
    style.bWrap = bWrap;
    style.align = align;
    style.bUseOutline = bUseOutline;
    style.outlineColor = outlineColor;
    style.outlineSize = outlineSize;
    return style;
}

void TextOutputSource::UpdateTexture() {
    ++textureUpdates;
    // Drops the old watch first, since the mode or the folder may have changed; UpdateCurrentText
    // starts a new one in file mode only.
    watcher.Stop();
    UpdateCurrentText();

    const TextStyle style = Style();
    TextRenderer renderer;
    if (!renderer.Layout(strCurrentText, style)) {
        AppWarning("TextSource::UpdateTexture: no font could be loaded for '%s'",
                   style.font.c_str());
        // The old texture is kept here, so Render goes on showing the last text that could be
        // drawn.
        return;
    }
    int w = 0, h = 0;
    if (!TextTextureSize(renderer.MeasuredWidth(), renderer.MeasuredHeight(), style, w, h)) {
        AppWarning("TextSource::UpdateTexture: bad texture sizes apparently, very strange");
        return;
    }
    // A texture of the right size is drawn into again; otherwise it is replaced.
    if (!texture || uint32_t(w) != textureWidth || uint32_t(h) != textureHeight) {
        texture.reset();
        // Zeroed until the new texture exists, so that the stored size never describes one that
        // could not be created.
        textureWidth = textureHeight = 0;
        if (GS)
            texture = GS->CreateGDITexture(uint32_t(w), uint32_t(h));
        if (!texture) {
            AppWarning("TextSource::UpdateTexture: could not create texture");
            return;
        }
        textureWidth = uint32_t(w);
        textureHeight = uint32_t(h);
    }
    GDISurface surface;
    if (!texture->GetDC(surface)) {
        AppWarning("TextSource::UpdateTexture: could not get the texture's surface");
        return;
    }
    renderer.Draw({surface.data, int(surface.width), int(surface.height), int(surface.pitch)});
    // Ends the access that GetDC opened, so it must come after Draw, and only when GetDC
    // succeeded.
    texture->ReleaseDC();
}

void TextOutputSource::Render(const Vect2& pos, const Vect2& renderSize) {
    if (!texture || !GS)
        return;
    // The scene sizes the source against baseSize, not against the texture. With a base width of
    // 100 drawn at 200 the scale is 2, and a texture 256 wide covers 512. A base side of 0 would
    // divide by zero, so it counts as scale 1.
    const Vect2 scale(baseSize.x != 0.0f ? renderSize.x / baseSize.x : 1.0f,
                      baseSize.y != 0.0f ? renderSize.y / baseSize.y : 1.0f);
    const Vect2 drawn(float(textureWidth) * scale.x, float(textureHeight) * scale.y);

    if (bUseExtents) {
        const Vect2 box(float(extentWidth) * scale.x, float(extentHeight) * scale.y);
        if (showExtentTime > 0.0f) {
            // The shaders are loaded when the box is first shown, and tried only once, so missing
            // shader files do not cost a load every frame.
            if (!bSolidShadersTried) {
                bSolidShadersTried = true;
                solidVertexShader = GS->CreateVertexShaderFromFile("shaders/DrawSolid.vShader");
                solidPixelShader = GS->CreatePixelShaderFromFile("shaders/DrawSolid.pShader");
            }
            if (solidVertexShader && solidPixelShader) {
                // Remembered and put back after the box, because the sprite below is drawn with
                // whatever shaders were current on entry.
                Shader* lastVertexShader = GS->GetCurrentVertexShader();
                Shader* lastPixelShader = GS->GetCurrentPixelShader();
                GS->LoadVertexShader(solidVertexShader.get());
                GS->LoadPixelShader(solidPixelShader.get());
                // With 1.7 seconds left the box is opaque green; with 0.4 left its alpha is 0.4.
                const float alpha = showExtentTime < 1.0f ? showExtentTime : 1.0f;
                solidPixelShader->SetColor(solidPixelShader->GetParameter(0),
                                           Vect4(0.0f, 1.0f, 0.0f, alpha));
                GS->DrawBox(pos, box);
                GS->LoadVertexShader(lastVertexShader);
                GS->LoadPixelShader(lastPixelShader);
            }
        }
        if (!bWrap) {
            // Unwrapped text can be wider than the box, so drawing is clipped to it, with position
            // and size cut to whole pixels.
            const GSRect rect{int32_t(pos.x), int32_t(pos.y), int32_t(box.x), int32_t(box.y)};
            GS->SetScissorRect(&rect);
        }
    }

    const uint32_t spriteColor = OpacityColor(opacity);
    if (scrollSpeed == 0) {
        GS->DrawSprite(texture.get(), spriteColor, pos.x, pos.y, pos.x + drawn.x, pos.y + drawn.y);
    } else {
        float u = 0.0f, v = 0.0f, u2 = 1.0f, v2 = 1.0f;
        if (!bVertical) {
            // Both edges move by the same amount, so the text keeps its size: an offset of 0.25
            // samples from 0.25 to 1.25.
            u += scrollValue;
            u2 += scrollValue;
        } else {
            // The texture is upright, so v runs the other way than in a flipped one: the
            // text moves the same way on screen.
            v -= scrollValue;
            v2 -= scrollValue;
        }
        GS->LoadSamplerState(sampler.get(), 0);
        GS->DrawSpriteEx(texture.get(), spriteColor, pos.x, pos.y, pos.x + drawn.x, pos.y + drawn.y,
                         u, v, u2, v2);
    }

    // Must test the same condition as the clipping above; a scissor left set would also cut
    // whatever is drawn after this source.
    if (bUseExtents && !bWrap)
        GS->SetScissorRect(nullptr);
}
