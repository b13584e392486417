// DesktopImageSource ("DesktopImageSource"): a rectangle of the screen or of one window.
//
// Each frame Preprocess copies the rectangle into one of two "GDI" textures in turn,
// draws the cursor into the copy when asked, and Render draws the latest copy through the
// alpha-ignore or colour-key pixel shader. A window is looked up by WM_CLASS and title
// and kept while it lives; a minimised or unmapped window freezes the last image, a
// missing one shows black, each with one status notice, removed when the window is back.
//
// "captureLayered": X11 has no layered windows; the nearest are override-redirect ones
// (overlays, menus, tooltips, shaped or translucent pop-ups that bypass the window
// manager). With it set, the window lookup also considers override-redirect windows;
// without it they are never picked. A screen copy always holds every window shown,
// override-redirect ones included (X cannot leave a window out of a screen grab), and a
// window copy comes from the window's own pixmap, where no other window appears.
//
// In a Wayland session (or with the profile's [Video] "CaptureBackend" = "portal") the
// pictures come from the ScreenCast portal's PipeWire stream instead: the user agrees
// once, and the portal's restore token, kept in the source's "portalRestoreToken" key,
// starts later sessions without asking again. The rectangle is cut from the stream of
// the monitor (in the compositor's coordinates); "captureMouse" asks for the cursor in
// the pictures, or beside them where the portal only offers that (then it is drawn here); a window
// capture asks for a window where the portal offers one (the user picks it: the stored title and
// class select nothing there, which the notice says). A refused or cancelled request, no portal, or
// a stream that ends shows black with a notice; the latest picture PipeWire delivered is uploaded
// each frame, and the video thread never waits for the portal or PipeWire.
//
// Threads: Preprocess and Render on the video thread; UpdateSettings and SetInt on the UI
// thread under the scene lock (UpdateSettings takes it itself). The X connection and the
// portal capture are made on the first Preprocess and used on the video thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings.h"
#include "core/image_source.h"

class XElement;
class PortalCapture;
struct VideoFrame;
struct StreamCursor;
class Texture;
class Shader;
class SamplerState;

class DesktopImageSource : public ImageSource {
public:
    DesktopImageSource(uint32_t frameTime, XElement* data);
    ~DesktopImageSource() override;
    DesktopImageSource(const DesktopImageSource&) = delete;
    DesktopImageSource& operator=(const DesktopImageSource&) = delete;

    void Preprocess() override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override { return Vect2(float(width), float(height)); }
    void UpdateSettings() override;
    void SetInt(const String& name, int value) override;

    // What the source shows now (for its owner's diagnostics and tests): the texture
    // captured last (null before the first capture) and the status notice posted (0: none).
    Texture* LastCapturedTexture() const { return lastRendered; }
    Texture* CaptureTexture(int index) const { return renderTextures[index].get(); }
    uint32_t NoticeId() const { return warningID; }
    // Portal capture: the PipeWire node streamed from (0 when there is none yet).
    uint32_t PortalNodeId() const;

private:
    struct XCapture;
    enum class Notice {
        Clear,
        Minimized,
        NotFound,
        PortalWindow,      // window capture through the portal: the user picks the window
        PortalRefused,     // the user or the portal said no
        PortalMissing,     // no portal to ask
        PortalEnded,       // the stream was stopped
        PortalMonitorOnly, // window capture where the portal casts monitors only
    };
    void ShowNotice(Notice notice);
    void CreateTextures();
    void PreprocessPortal();
    bool UploadFrame(const VideoFrame& frame, Texture* texture);
    void ShowBlack();

    std::unique_ptr<Texture> renderTextures[2];
    Texture* lastRendered = nullptr;
    int captureType = 0;
    String strWindow;
    String strWindowClass;
    bool bClientCapture = true;
    bool bCaptureMouse = true;
    bool bCaptureLayered = false;
    unsigned long hwndFoundWindow = 0;
    std::unique_ptr<Shader> colorKeyShader;
    std::unique_ptr<Shader> alphaIgnoreShader;
    // For a capture drawn one texel per pixel, and the shader's own filtering back after it.
    std::unique_ptr<SamplerState> pointSampler, linearSampler;
    uint32_t width = 0, height = 0;
    int captureLeft = 0, captureTop = 0, captureRight = 0, captureBottom = 0;
    uint32_t frameTime = 0;
    int curCaptureTexture = 0;
    XElement* data = nullptr;
    uint32_t warningID = 0;
    bool bUseColorKey = false;
    uint32_t keyColor = 0xFFFFFFFF;
    int keySimilarity = 10;
    int keyBlend = 0;
    int opacity = 100;

    Notice shownNotice = Notice::Clear;
    std::unique_ptr<XCapture> x;
    bool bDisplayFailed = false;

    bool bPortal = false; // the capture backend, chosen at creation
    std::unique_ptr<PortalCapture> portal;
    bool bPortalTokenSeen = false; // the grant's restore token was compared with the stored one
    std::unique_ptr<StreamCursor>
        streamCursor; // the metadata cursor, its image kept between frames
};
