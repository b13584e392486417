// Where the windows that the main window opens plug in: the login window, the live-room
// list, the preview's mouse editing, the source dialogs and the settings window.
//
// Each is one function in WindowSeams. The main window calls it (always on the UI thread)
// and does everything around it that its own description says (hiding itself around the
// login, writing the session profile after a room was picked, adding the row after a new
// source was confirmed, ...). A window that is not there yet leaves its function empty; the
// main window then tells the host plainly that the function is not available yet.
//
// A later window fills its function from its own .cpp file in src/ui (every .cpp there is
// part of the program, so no build file changes), with a registration object at namespace
// scope:
//
//     static const SeamRegistration registerLogin([](WindowSeams& s) {
//         s.showLogin = [](CFrameWindow& main) { ... return code; };
//     });
//
// The library is linked whole into the program and the tests (an object library), so such
// a file's registration always runs, before main().
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "ui/preview_input.h"

class CFrameWindow;
class QWidget;
class XElement;

// What the room list hands back when the host picked a room and the platform started the
// live session there.
struct LiveRoomChoice {
    std::string rtmpPush;  // "rtmp_push": rtmp://host/app/stream (8-bit charset)
    std::string imGroupId; // "im_group_id": the room's chat group
};

struct WindowSeams {
    // The login window, shown modally over the main window.
    // Called by: CFrameWindow for "loadbtn" / "niceid_lab" and once at "windowinit", after
    // it logged the chat client out and hid itself (it shows itself again afterwards).
    // Returns: the dialog's code (1 after a login, 0 when closed). The login window itself
    // posts WindowMessage::LoginSucceeded (0x8404) to the main window after a login and
    // sets the API client's loggedIn; the main window reads loggedIn, not the code.
    std::function<int(CFrameWindow& main)> showLogin;

    // The live-room list, shown modally when a logged-in host presses "startplay".
    // Called by: CFrameWindow::OnStartPlay, UI thread. The room list runs its platform calls
    // on its own worker (CAsyncMessage) and starts the live session of the chosen room.
    // Returns: 1 when a room was chosen and started (choice filled), anything else when the
    // host cancelled or the start failed (the list reports its own errors).
    std::function<int(CFrameWindow& main, LiveRoomChoice& choice)> showLiveRooms;

    // The preview's mouse input: every press, release, move and double click on the
    // preview's native child, in preview pixels.
    // Called by: CRenderViewUI "RenderView" of the main window, UI thread, while the engine
    // exists. The handler may use the engine (App) and send the main window its messages
    // (ItemSelected 0x840A, SelectionCleared 0x840B; EditItem 0x840F is posted).
    // Returns: the pointer shape to show over the preview.
    std::function<PreviewCursor(CFrameWindow& main, const PreviewMouseEvent& event)> previewMouse;

    // The source dialog of a kind (0 desktop, 1 camera, 2 image, 3 text) for a new item:
    // Called by: CFrameWindow's add-source buttons after the item element was made; the
    // element is the new item of the current scene ("class", empty "data").
    // Returns: 1 when the host saved the dialog (the main window adds the row and the live
    // item); anything else removes the element again.
    std::function<int(CFrameWindow& main, int kind, XElement* element)> addSourceDialog;

    // The edit dialog of an existing item, chosen by its class ("DesktopImageSource",
    // "DeviceCapture", "BitmapImageSource", "TextSource", compared without case).
    // Called by: CFrameWindow for a row's "editbtn" (and the preview's EditItem message),
    // through SourceEditDispatch::Edit: only for a row of one of those classes, with the
    // class as written above and the item's element from AddSourceElement(class, name).
    // Returns: 1 when saved (the main window then refreshes the live item), else 0.
    std::function<int(CFrameWindow& main, const QString& className, XElement* element)>
        editSourceDialog;

    // The settings window, shown modally for "main_settingbtn".
    // Called by: CFrameWindow, UI thread.
    // Returns: its code; 2 asks the main window to open the login window as "loadbtn" does.
    std::function<int(CFrameWindow& main)> showSettings;
};

// The one set of seams of the process.
WindowSeams& Seams();

// Fills seams at static initialisation (see above).
struct SeamRegistration {
    explicit SeamRegistration(const std::function<void(WindowSeams&)>& fill) { fill(Seams()); }
};

// What the main window says when a seam is still empty.
QString NotAvailableYet(const QString& function);
