/*
 * Captures a screen rectangle or a window into one of two textures and draws the one finished
 * last. Preprocess fills the texture at curCaptureTexture, from X11 or from a desktop portal
 * stream, then makes it lastRendered and flips the index; Render draws lastRendered. The backend
 * is chosen once in the constructor. UpdateSettings rebuilds the textures when the captured area
 * or target changes and drops the portal session when the request itself changes. Problems the
 * user should know of appear as one status notice, kept by ShowNotice.
 */
#include "sources/desktop_image_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "app/settings.h"
#include "base/locale_lookup.h"
#include "base/log.h"
#include "base/text_convert.h"
#include "base/xconfig.h"
#include "core/api_interface.h"
#include "graphics/graphics_system.h"
#include "platform/platform.h"
#include "sources/source_util.h"

namespace {

// Shared by all sources of the process, so several failing sources do not each repeat the same
// warning.
std::atomic<bool> warnedNoDC{false};
std::atomic<bool> warnedCaptureFailed{false};
std::atomic<bool> warnedNoDisplay{false};
std::atomic<bool> warnedNoTexture{false};

// Names the setting in which the portal's token is stored: PreprocessPortal reads it for a new
// request and writes it back once the stream runs.
constexpr const char* kRestoreTokenKey = "portalRestoreToken";

// The cases are the numeric values of Notice, so reordering that enum changes which text is shown.
// ShowNotice handles Clear before it gets here.
const char* NoticeKey(int notice) {
    switch (notice) {
    case 1:
        return "Sources.SoftwareCaptureSource.WindowMinimized";
    case 2:
        return "Sources.SoftwareCaptureSource.WindowNotFound";
    case 3:
        return "Sources.SoftwareCaptureSource.PortalWindow";
    case 4:
        return "Sources.SoftwareCaptureSource.PortalRefused";
    case 5:
        return "Sources.SoftwareCaptureSource.PortalMissing";
    case 6:
        return "Sources.SoftwareCaptureSource.PortalEnded";
    default:
        return "Sources.SoftwareCaptureSource.PortalMonitorOnly";
    }
}

// The scene lock for the length of a scope (nothing without an engine).
class SceneLock {
public:
    SceneLock() {
        if (API)
            API->EnterSceneMutex();
    }
    ~SceneLock() {
        if (API)
            API->LeaveSceneMutex();
    }
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;
};

} // namespace

struct DesktopImageSource::XCapture {
    explicit XCapture(std::unique_ptr<X11Display> d)
        : display(std::move(d)), screen(*display), window(*display), cursor(*display) {}
    // Must stay the first member: the captures are constructed from *display, so it has to be
    // initialised before them and destroyed after them.
    std::unique_ptr<X11Display> display;
    ScreenCapture screen;
    WindowCapture window;
    CursorCapture cursor;
};

DesktopImageSource::DesktopImageSource(uint32_t frameTimeMs, XElement* element)
    : frameTime(frameTimeMs), data(element),
      bPortal(ChooseCaptureBackend(ProfileString("Video", "CaptureBackend")) ==
              CaptureBackend::Portal) {
    // Also creates the first pair of textures, as none exists yet and the settings therefore count
    // as changed.
    UpdateSettings();
    curCaptureTexture = 0;
    if (GS) {
        colorKeyShader = GS->CreatePixelShaderFromFile("shaders/ColorKey_RGB.pShader");
        alphaIgnoreShader = GS->CreatePixelShaderFromFile("shaders/AlphaIgnore.pShader");
        SamplerInfo point;
        point.filter = FilterType::Point;
        pointSampler = GS->CreateSamplerState(point);
        linearSampler = GS->CreateSamplerState(SamplerInfo()); // as AlphaIgnore declares it
    }
}

DesktopImageSource::~DesktopImageSource() {
    // Takes the status text down with the source; otherwise it would stay with nobody left to
    // remove it.
    ShowNotice(Notice::Clear);
    // The captures go before the textures: nothing of them refers to them.
    x.reset();
    portal.reset();
}

void DesktopImageSource::UpdateSettings() {
    // Held until the function returns, so that code taking the same lock does not see textures,
    // sizes and window names of different settings mixed.
    SceneLock lock;
    const int newType = data->GetInt("captureType", 0);
    const String newWindow = data->GetString("window");
    const String newClass = data->GetString("windowClass");
    const bool bNewClient = data->GetInt("innerWindow", 1) != 0;
    const bool bNewMouse = data->GetInt("captureMouse", 1) != 0;
    bCaptureLayered = data->GetInt("captureLayered", 0) != 0;
    const int x0 = data->GetInt("captureX", 0);
    const int y0 = data->GetInt("captureY", 0);
    const int cx = data->GetInt("captureCX", 32);
    const int cy = data->GetInt("captureCY", 32);

    // What the portal was asked for changes: the next frame asks again.
    const bool bAskAgain = newType != captureType || bNewMouse != bCaptureMouse;
    // This and the test above compare against the old members, so both must run before the
    // assignments below. The check of renderTextures[0] makes an update with equal settings try
    // again when no texture could be made before.
    const bool bSame = x0 == captureLeft && y0 == captureTop && x0 + cx == captureRight &&
                       y0 + cy == captureBottom && newType == captureType &&
                       EqualsI(newClass, strWindowClass) && EqualsI(newWindow, strWindow) &&
                       bNewClient == bClientCapture && renderTextures[0];
    if (!bSame) {
        renderTextures[0].reset();
        renderTextures[1].reset();
        lastRendered = nullptr;
        captureType = newType;
        strWindow = newWindow;
        strWindowClass = newClass;
        bClientCapture = bNewClient;
        // The rectangle is stored as edges, the right and bottom ones exclusive: captureX 100 and
        // captureCX 1920 give 100 to 2020.
        captureLeft = x0;
        captureTop = y0;
        captureRight = x0 + cx;
        captureBottom = y0 + cy;
        // A negative size becomes 0, for which CreateTextures makes no textures, instead of
        // wrapping to a huge unsigned value.
        width = uint32_t(std::max(cx, 0));
        height = uint32_t(std::max(cy, 0));
        // Forgets the cached window, so the next Preprocess searches with the new class and title.
        hwndFoundWindow = 0;
        CreateTextures();
    }
    if (bAskAgain)
        portal.reset();
    bCaptureMouse = bNewMouse;
    bUseColorKey = data->GetInt("useColorKey", 0) != 0;
    keyColor = uint32_t(data->GetInt("keyColor", -1));
    keySimilarity = data->GetInt("keySimilarity", 10);
    keyBlend = data->GetInt("keyBlend", 0);
    opacity = data->GetInt("opacity", 100);
}

// Makes the pair that Preprocess writes in turn, so the picture being shown is not the one being
// overwritten. lastRendered points into this pair without owning it and must be cleared whenever
// the pair is replaced.
void DesktopImageSource::CreateTextures() {
    renderTextures[0].reset();
    renderTextures[1].reset();
    lastRendered = nullptr;
    if (!GS || width == 0 || height == 0)
        return;
    // GDI textures for both backends: their upload is a plain copy on Mesa, where a BGRA
    // upload into other textures converts every pixel.
    renderTextures[0] = GS->CreateGDITexture(width, height);
    renderTextures[1] = GS->CreateGDITexture(width, height);
}

// Applies a changed value at once, without touching the stored settings or the textures. Only
// values that affect drawing are accepted; other names are ignored.
void DesktopImageSource::SetInt(const String& name, int value) {
    if (EqualsI(name, "useColorKey"))
        bUseColorKey = value != 0;
    else if (EqualsI(name, "keyColor"))
        keyColor = uint32_t(value);
    else if (EqualsI(name, "keySimilarity"))
        keySimilarity = value;
    else if (EqualsI(name, "keyBlend"))
        keyBlend = value;
    else if (EqualsI(name, "opacity"))
        opacity = value;
}

void DesktopImageSource::ShowNotice(Notice notice) {
    // Preprocess asks for its notice on each frame; an unchanged one ends here, so the status text
    // is touched only on a change.
    if (notice == shownNotice || !API)
        return;
    if (notice == Notice::Clear) {
        API->RemoveStatusText(warningID);
        warningID = 0;
    } else {
        const String text = Str(NoticeKey(int(notice)));
        // Priority 1 is for the states in which a picture is still shown, 2 for those in which
        // there is none.
        const int priority = notice == Notice::Minimized || notice == Notice::PortalWindow ||
                                     notice == Notice::PortalMonitorOnly
                                 ? 1
                                 : 2;
        // A warningID of 0 means that no text is up. An existing one is reused, so a source has at
        // most one notice.
        if (warningID) {
            // A minimised window that then goes away: the notice says what is true now.
            API->SetStatusText(warningID, text);
            API->SetStatusPriority(warningID, priority);
        } else {
            warningID = API->AddStatusText(text, priority);
        }
    }
    shownNotice = notice;
}

// The X11 path: lock the texture's memory, find the window if one is wanted, capture, draw the
// cursor, release the memory and flip. Each path that got the surface must call ReleaseDC before
// it leaves.
void DesktopImageSource::Preprocess() {
    if (bPortal) {
        PreprocessPortal();
        return;
    }
    Texture* texture = renderTextures[curCaptureTexture].get();
    GDISurface surface;
    if (!texture || !texture->GetDC(surface)) {
        if (FirstTime(warnedNoDC))
            AppWarning("Failed to get DC from capture surface");
        lastRendered = texture;
        // Flips between 0 and 1, so the next frame goes into the other texture.
        curCaptureTexture ^= 1;
        return;
    }
    // The segment's id and serial go along because DrawableGrabber needs the id to let the server
    // write straight into this memory.
    const BgraView view{surface.data,       int(surface.width), int(surface.height),
                        int(surface.pitch), surface.shmId,      surface.shmSerial};
    // The connection is opened with the first frame. One failure sets bDisplayFailed and is final
    // for this source, which avoids a new attempt on each frame.
    if (!x && !bDisplayFailed) {
        if (auto display = X11Display::Open())
            x = std::make_unique<XCapture>(std::move(display));
        else
            bDisplayFailed = true;
    }
    if (!x) {
        if (FirstTime(warnedNoDisplay))
            AppWarning("DesktopImageSource::Preprocess: no X display to capture from");
        view.Fill(0xFF000000u);
        texture->ReleaseDC();
        lastRendered = texture;
        curCaptureTexture ^= 1;
        return;
    }

    // The cursor is fetched only when wanted, and drawn later only if this succeeded.
    const bool bCursor = bCaptureMouse && x->cursor.Fetch();
    Window window = 0;
    if (captureType == 1) {
        // The settings hold ANSI text, while window classes and titles read from X are UTF-8.
        const std::string wantedClass = AnsiToUtf8(strWindowClass);
        // A destroyed window reads as having no class, which an empty wanted class would
        // match: its state is asked first.
        const auto cached = Window(hwndFoundWindow);
        WindowState state = cached ? GetWindowState(*x->display, cached) : WindowState::Gone;
        // The class is compared again because X can give the id of a destroyed window to a new one
        // of another application.
        if (state != WindowState::Gone &&
            EqualsI(GetWindowClass(*x->display, cached).substr(0, 255), wantedClass)) {
            window = cached;
        } else {
            window = FindApplicationWindow(*x->display, wantedClass, AnsiToUtf8(strWindow),
                                           bCaptureLayered);
            // Titles change while a program runs, for instance with the open document, so a window
            // of the right class is accepted when no title matches.
            if (!window)
                window = FindApplicationWindow(*x->display, wantedClass, "", bCaptureLayered);
            // The window found may be gone already; it then counts as not found.
            state = window ? GetWindowState(*x->display, window) : WindowState::Gone;
            if (state == WindowState::Gone)
                window = 0;
        }
        hwndFoundWindow = window;
        if (window) {
            if (state != WindowState::Viewable) {
                // Nothing was drawn: the surface goes back as it was, and the image shown
                // stays the one captured last.
                texture->ReleaseDC();
                // Returns without flipping: the next frame uses this same texture, and
                // lastRendered still points at the other one.
                ShowNotice(Notice::Minimized);
                return;
            }
            ShowNotice(Notice::Clear);
        }
    }

    // Position handed to the cursor drawing. For a screen capture it remains the rectangle's
    // corner; the window capture receives both variables as well.
    int originX = captureLeft, originY = captureTop;
    bool bCaptured = true;
    if (captureType == 1 && !window) {
        view.Fill(0xFF000000u);
        ShowNotice(Notice::NotFound);
        bCaptured = false;
    } else if (captureType == 1) {
        if (!x->window.Capture(window, bClientCapture, captureLeft, captureTop, view, originX,
                               originY)) {
            if (FirstTime(warnedCaptureFailed))
                AppWarning("Capture BitBlt failed..  just so you know");
            hwndFoundWindow = 0; // looked up again next frame
            bCaptured = false;
        }
    } else if (!x->screen.Capture(captureLeft, captureTop, view)) {
        if (FirstTime(warnedCaptureFailed))
            AppWarning("Capture BitBlt failed..  just so you know");
        bCaptured = false;
    }
    // Without a captured picture there is nothing the cursor's position would fit, so it is left
    // out.
    if (bCursor && bCaptured)
        x->cursor.Draw(view, originX, originY);
    texture->ReleaseDC();

    lastRendered = texture;
    curCaptureTexture ^= 1;
}

uint32_t DesktopImageSource::PortalNodeId() const {
    return portal && portal->GetState() == PortalCapture::State::Running ? portal->NodeId() : 0;
}

// Puts an opaque black picture up in place of the last one and flips like a normal frame. If the
// texture cannot be locked, the old picture stays.
void DesktopImageSource::ShowBlack() {
    Texture* texture = renderTextures[curCaptureTexture].get();
    GDISurface surface;
    if (!texture || !texture->GetDC(surface))
        return;
    BgraView{surface.data, int(surface.width), int(surface.height), int(surface.pitch)}.Fill(
        0xFF000000u);
    texture->ReleaseDC();
    lastRendered = texture;
    curCaptureTexture ^= 1;
}

// Copies the captured rectangle out of a stream frame, by a direct upload where possible and row
// by row otherwise. True means that the texture holds the new picture; the caller flips only then.
bool DesktopImageSource::UploadFrame(const VideoFrame& frame, Texture* texture) {
    // The rectangle in the stream's own coordinates; parts outside the stream are black.
    int originX = 0, originY = 0;
    portal->Origin(originX, originY);
    // A monitor starting at x = 1920 and a captureLeft of 2020 give left = 100, the column in the
    // stream where the rectangle begins.
    const int left = captureLeft - originX, top = captureTop - originY;
    // All of it inside the stream, in the texture's byte order and with no cursor to draw
    // over it: uploaded straight from the stream's buffer, with no copy on the way.
    const bool bInside = left >= 0 && top >= 0 && left + int(width) <= frame.width &&
                         top + int(height) <= frame.height;
    // If the upload is refused, the condition fails and the slower copy below does the work.
    if (bInside && frame.layout == FrameLayout::Bgrx && !portal->CursorMetadata() &&
        texture->UploadGDIImage(frame.data + size_t(top) * size_t(frame.stride) + size_t(left) * 4,
                                uint32_t(frame.stride)))
        return true;
    GDISurface surface;
    if (!texture->GetDC(surface)) {
        if (FirstTime(warnedNoDC))
            AppWarning("Failed to get DC from capture surface");
        return false;
    }
    // Clips the rectangle to the stream. With left = -100, width 800 and a stream 1920 wide, x0 is
    // 0 and x1 is 700; the 700 columns land at texture column x0 - left = 100, and the first 100
    // stay black.
    const int x0 = std::clamp(left, 0, frame.width),
              x1 = std::clamp(left + int(width), 0, frame.width);
    const int y0 = std::clamp(top, 0, frame.height),
              y1 = std::clamp(top + int(height), 0, frame.height);
    const BgraView dest{surface.data, int(surface.width), int(surface.height), int(surface.pitch)};
    if (x0 >= x1 || y0 >= y1) {
        dest.Fill(0xFF000000u);
    } else {
        // The black is needed only where the stream leaves a border; a fully covered texture is
        // not written twice.
        if (x1 - x0 < int(width) || y1 - y0 < int(height))
            dest.Fill(0xFF000000u);
        const size_t rowBytes = size_t(x1 - x0) * 4;
        for (int y = y0; y < y1; ++y) {
            // Row gives 32-bit pixels, so this offset counts pixels, while the source offset on
            // the next line counts bytes.
            uint32_t* to = dest.Row(y - top) + (x0 - left);
            const uint8_t* from = frame.data + size_t(y) * size_t(frame.stride) + size_t(x0) * 4;
            if (frame.layout == FrameLayout::Bgrx) {
                std::memcpy(to, from, rowBytes);
            } else {
                // The other layout has red and blue swapped, so each pixel is rebuilt and made
                // opaque: bytes 10 20 30 (hex) become 0xFF102030.
                for (int x = 0; x < x1 - x0; ++x, from += 4)
                    to[x] =
                        0xFF000000u | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
            }
        }
    }
    // The stream then carries the cursor beside the picture and it has to be blended in here,
    // which is why the direct upload is skipped in that case.
    if (portal->CursorMetadata()) {
        if (!streamCursor)
            streamCursor = std::make_unique<StreamCursor>();
        // The object is kept between frames and refreshed here. Its hot spot and the rectangle's
        // corner are then subtracted: x 500, xhot 4 and left 100 draw the cursor image from column
        // 396.
        portal->Cursor(*streamCursor);
        const StreamCursor& c = *streamCursor;
        if (c.bVisible)
            BlendPremultiplied(dest, c.x - c.xhot - left, c.y - c.yhot - top, c.pixels.data(),
                               c.width, c.height);
    }
    texture->ReleaseDC();
    return true;
}

// The portal path, run once per frame: start a session if there is none, show what its state calls
// for, and upload a frame when a new one has arrived. It does not wait for the user's answer;
// while the session starts it simply returns.
void DesktopImageSource::PreprocessPortal() {
    if (!renderTextures[curCaptureTexture]) {
        if (FirstTime(warnedNoTexture))
            AppWarning("DesktopImageSource::Preprocess: no capture texture");
        return;
    }
    // True for the first frame and after UpdateSettings dropped the session. A moved rectangle
    // alone keeps the session, as UploadFrame does the cropping.
    if (!portal) {
        CastRequest request;
        request.source = captureType == 1 ? CastSource::Window : CastSource::Monitor;
        request.cursor = bCaptureMouse;
        request.restoreToken = data->GetString(kRestoreTokenKey);
        portal = std::make_unique<PortalCapture>(std::move(request));
        // A new session can bring a new token, so it has to be looked at once more.
        bPortalTokenSeen = false;
    }
    if (!lastRendered)
        ShowBlack(); // until the first picture
    switch (portal->GetState()) {
    case PortalCapture::State::Starting:
        return;
    case PortalCapture::State::Running:
        break;
    case PortalCapture::State::Cancelled:
    case PortalCapture::State::Refused:
        // Blackens the picture only on entering this state. The test must come before ShowNotice,
        // which updates shownNotice; the two cases below work the same way.
        if (shownNotice != Notice::PortalRefused)
            ShowBlack();
        ShowNotice(Notice::PortalRefused);
        return;
    case PortalCapture::State::NoPortal:
        if (shownNotice != Notice::PortalMissing)
            ShowBlack();
        ShowNotice(Notice::PortalMissing);
        return;
    case PortalCapture::State::Ended:
        if (shownNotice != Notice::PortalEnded)
            ShowBlack();
        ShowNotice(Notice::PortalEnded);
        return;
    }
    if (!bPortalTokenSeen) {
        // Kept with the source's settings (written out with the scene file), so the next
        // session starts without asking the user.
        const std::string token = portal->RestoreToken();
        // An unchanged token is not written again, and an empty one does not replace a stored one.
        if (!token.empty() && token != data->GetString(kRestoreTokenKey))
            data->SetString(kRestoreTokenKey, token);
        bPortalTokenSeen = true;
    }
    // A window capture on a desktop whose portal casts monitors only gets the monitor.
    if (captureType == 1)
        ShowNotice(portal->WindowOffered() ? Notice::PortalWindow : Notice::PortalMonitorOnly);
    else
        ShowNotice(Notice::Clear);
    VideoFrame frame;
    if (!portal->AcquireFrame(frame))
        return; // nothing new: the last picture stays
    Texture* texture = renderTextures[curCaptureTexture].get();
    if (UploadFrame(frame, texture)) {
        // Flipped only after a successful upload; otherwise the previous picture stays and the
        // same texture is tried again.
        lastRendered = texture;
        curCaptureTexture ^= 1;
    }
    // Comes after the upload because frame.data points into the stream's buffer, and runs after a
    // failed upload too, so that each acquired frame is given back.
    portal->ReleaseFrame();
}

void DesktopImageSource::Render(const Vect2& pos, const Vect2& size) {
    if (!lastRendered || !GS)
        return;
    // Remembered so that the caller's shader can be put back after the sprite is drawn.
    Shader* lastPixelShader = GS->GetCurrentPixelShader();
    bool bPointSampled = false;
    if (bUseColorKey && colorKeyShader) {
        GS->LoadPixelShader(colorKeyShader.get());
        // Parameters are fetched by index, so 2, 3 and 4 must match the order in the shader file.
        // The settings are percentages: a similarity of 10 is passed as 0.1.
        colorKeyShader->SetColor(colorKeyShader->GetParameter(2), keyColor);
        colorKeyShader->SetFloat(colorKeyShader->GetParameter(3), float(keySimilarity) * 0.01f);
        colorKeyShader->SetFloat(colorKeyShader->GetParameter(4), float(keyBlend) * 0.01f);
    } else if (alphaIgnoreShader) {
        GS->LoadPixelShader(alphaIgnoreShader.get());
        // Drawn at its own size on whole pixels with no view transform, every pixel samples
        // a texel centre, where linear filtering returns the texel itself: point sampling
        // gives the same bytes, and on a software rasteriser the 1080p screen draws about a
        // seventh cheaper.
        bPointSampled = pointSampler && linearSampler && size.x == float(width) &&
                        size.y == float(height) && pos.x == std::floor(pos.x) &&
                        pos.y == std::floor(pos.y) && GS->MatrixGet() == Matrix::Identity();
        if (bPointSampled)
            GS->LoadSamplerState(pointSampler.get(), 0);
    }
    GS->DrawSprite(lastRendered, OpacityColor(opacity), pos.x, pos.y, pos.x + size.x,
                   pos.y + size.y);
    // Sampler slot 0 keeps its state after the draw, so linear filtering is restored for whatever
    // is drawn next.
    if (bPointSampled)
        GS->LoadSamplerState(linearSampler.get(), 0);
    GS->LoadPixelShader(lastPixelShader);
}
