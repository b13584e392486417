// ImageSource: the base of every source a scene draws (desktop capture, images, text, the
// camera plug-in's class).
//
// A scene owns its sources. The video thread calls Preprocess, Tick and Render once per
// frame with the scene lock held; the UI thread calls UpdateSettings and the setters under
// the same lock, so a source needs no lock of its own for what these touch. A source draws
// through `GS` (graphics/graphics_system.h) inside Render only.
//
// The virtual operations keep the order the program's plug-ins were built against:
// destructor, Preprocess, Tick, Render, GetSize, UpdateSettings, BeginScene, EndScene, the
// setters, then the getters. Setters and getters address a value by name (the keys of the
// source's "data" element); a getter gives false when the source has no such value.
#pragma once

#include "base/strings.h"
#include "base/vector_math.h"

class ImageSource {
public:
    virtual ~ImageSource();

    // Work before the scene is drawn (capture, texture uploads).
    virtual void Preprocess() {}
    // Time passed since the previous frame, in seconds.
    virtual void Tick(float /*seconds*/) {}
    // Draws the source into the rectangle at pos (top-left) of the given size, in base
    // canvas pixels.
    virtual void Render(const Vect2& pos, const Vect2& size) = 0;
    // The source's own size in pixels (0, 0 when it has nothing to show yet).
    virtual Vect2 GetSize() const = 0;
    // Re-reads the settings of the source's "data" element.
    virtual void UpdateSettings() {}
    // The scene became live / stopped being live.
    virtual void BeginScene() {}
    virtual void EndScene() {}

    virtual void SetFloat(const String& /*name*/, float /*value*/) {}
    virtual void SetInt(const String& /*name*/, int /*value*/) {}
    virtual void SetString(const String& /*name*/, const String& /*value*/) {}
    virtual void SetVector(const String& /*name*/, const Vect& /*value*/) {}
    virtual void SetVector2(const String& /*name*/, const Vect2& /*value*/) {}
    virtual void SetVector4(const String& /*name*/, const Vect4& /*value*/) {}
    virtual void SetMatrix(const String& /*name*/, const Matrix& /*value*/) {}

    virtual bool GetFloat(const String& /*name*/, float& /*out*/) const { return false; }
    virtual bool GetInt(const String& /*name*/, int& /*out*/) const { return false; }
    virtual bool GetString(const String& /*name*/, String& /*out*/) const { return false; }
    virtual bool GetVector(const String& /*name*/, Vect& /*out*/) const { return false; }
    virtual bool GetVector2(const String& /*name*/, Vect2& /*out*/) const { return false; }
    virtual bool GetVector4(const String& /*name*/, Vect4& /*out*/) const { return false; }
    virtual bool GetMatrix(const String& /*name*/, Matrix& /*out*/) const { return false; }
};
