// The toolkit adapter: every window of the program derives from WindowImplBase and is
// written the way its description reads (skin file, InitWindow, Notify, OnClick, custom
// messages), while Qt Widgets does the work underneath.
//
// A window's controls come from its skin, a Qt Designer .ui file in the skin folder loaded
// at run time with QUiLoader; the controls' object names are the names the window code
// looks up with FindControl. After the skin is built, the adapter turns Qt signals into
// notifications (TNotifyUI) handed to Notify:
//   "windowinit"        once, after the window is first shown (sender: the window)
//   "click"             a button was clicked (an option reports its new state)
//   "selectchanged"     an option (checkable button) changed its state
//   "itemselect"        a list or combo box selected another row (wParam: the row)
//   "valuechanged"      a slider's value changed other than by dragging (wParam: value)
//   "movevaluechanged"  a slider is being dragged (wParam: value)
//   "dropdown"          a combo box is about to open its list
//   "textchanged"       an edit's text changed
//   "return"            Return pressed in a single-line edit
//
// Threads: a window lives on the UI thread; only Post may be called from other threads.
// Post queues a custom message (QCoreApplication::postEvent) that reaches
// HandleCustomMessage on the UI thread; Send calls it directly and must come from the UI
// thread.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "link/window_message.h"

class QEventLoop;
class QUiLoader;

// Notification names, as the window code compares them.
namespace notify {
inline constexpr const char* kWindowInit = "windowinit";
inline constexpr const char* kClick = "click";
inline constexpr const char* kSelectChanged = "selectchanged";
inline constexpr const char* kItemSelect = "itemselect";
inline constexpr const char* kValueChanged = "valuechanged";
inline constexpr const char* kMoveValueChanged = "movevaluechanged";
inline constexpr const char* kDropDown = "dropdown";
inline constexpr const char* kTextChanged = "textchanged";
inline constexpr const char* kReturn = "return";
} // namespace notify

// A notification: its name, the sending control, two parameters.
struct TNotifyUI {
    QString sType;
    QWidget* pSender = nullptr;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// The raw window messages the adapter hands to HandleMessage (Win32 ids, so windows keep
// the names they are described with).
namespace wm {
inline constexpr uint32_t kDestroy = 0x0002;
inline constexpr uint32_t kKillFocus = 0x0008;
inline constexpr uint32_t kDisplayChange = 0x007E;
inline constexpr uint32_t kNcActivate = 0x0086;
inline constexpr uint32_t kSysCommand = 0x0112;
inline constexpr uint32_t kLButtonDblClk = 0x0203;
inline constexpr uint32_t kMouseLeave = 0x02A3;
} // namespace wm

// System commands (wParam of kSysCommand).
namespace sc {
inline constexpr uintptr_t kClose = 0xF060;
inline constexpr uintptr_t kMaximize = 0xF030;
inline constexpr uintptr_t kRestore = 0xF120;
inline constexpr uintptr_t kMinimize = 0xF020;
} // namespace sc

// Style bits a window may be created with (the Win32 values; only these are read).
namespace ws {
inline constexpr uint32_t kPopup = 0x80000000;
inline constexpr uint32_t kVisible = 0x10000000;
inline constexpr uint32_t kExToolWindow = 0x00000080;
} // namespace ws

class WindowImplBase : public QDialog, public WindowMessageSink {
    Q_OBJECT

public:
    WindowImplBase();
    ~WindowImplBase() override;

    // --- what a window supplies ---

    virtual QString GetWindowClassName() const = 0;
    virtual uint32_t GetClassStyle() const { return 0; }
    // The skin's name as the window knows it ("main.xml"); the file read is the .ui file of
    // that stem in the skin folder ("Skins/main.ui").
    virtual QString GetSkinFile() = 0;
    // The skin folder; default SkinFolder().
    virtual QString GetSkinFolder();
    // The skin's controls exist; runs once, inside Create.
    virtual void InitWindow() {}
    // Every notification. The base passes "click" to OnClick.
    virtual void Notify(TNotifyUI& msg);
    // "click": the base handles "closebtn" (Close(0)), "minbtn", "maxbtn", "restorebtn".
    virtual void OnClick(TNotifyUI& msg);
    // Raw window messages (wm::). The base sends kSysCommand to OnSysCommand.
    virtual intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                   bool& bHandled);
    // Custom messages: posted or sent WindowMessage ids. The payload (posted messages
    // only) is freed after the call.
    virtual intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam,
                                         WindowMessagePayload* payload, bool& bHandled);
    // System commands (sc::); the base closes with 0 on kClose.
    virtual intptr_t OnSysCommand(uintptr_t command, bool& bHandled);
    // After the window is gone (closed for good or destroyed).
    virtual void OnFinalMessage() {}
    // Controls for skin class names the toolkit does not know; null: none.
    virtual QWidget* CreateControl(const QString& className, QWidget* parent);

    // --- CWindowWnd ---

    // Builds the skin and runs InitWindow. Parent null: a top-level window. False, with
    // SkinError() saying why, when the skin is missing or broken.
    bool Create(QWidget* parent, const QString& name, uint32_t style = ws::kVisible,
                uint32_t exStyle = 0, int x = -1, int y = -1, int cx = 0, int cy = 0);
    // Runs a modal loop and returns the code given to Close (-1 when the window has no
    // skin). Only Close (or QDialog's done) ends the loop: a window may hide itself while
    // another window is over it and stays modal.
    int ShowModal();
    void Close(int code = 1);
    void done(int code) override;
    void CenterWindow();
    // An icon of the icon theme (resource 102 is the program's icon).
    void SetIcon(int resourceId);
    QWidget* GetHWND() { return this; }
    const QString& SkinError() const { return skinError; }
    bool IsCreated() const { return root != nullptr; }

    // --- paint manager ---

    // The control of that object name (exact, then without case); null when absent.
    QWidget* FindControl(const QString& name) const;
    template <typename T> T* FindControl(const QString& name) const {
        return qobject_cast<T*>(FindControl(name));
    }
    void SendNotify(QWidget* control, const QString& type, uintptr_t wParam = 0,
                    intptr_t lParam = 0);
    // Wires notifications for the controls of a subtree built later (list rows); Create
    // does it for the skin.
    void BindControls(QWidget* subtree);
    // Builds a subtree from another skin file, with this window's controls.
    QWidget* BuildSkin(const QString& skinFile, QWidget* parent, QString* error = nullptr);

    // --- WindowMessageSink ---

    bool Post(WindowMessage id, uintptr_t wParam = 0, intptr_t lParam = 0,
              std::unique_ptr<WindowMessagePayload> payload = nullptr) override;
    intptr_t Send(WindowMessage id, uintptr_t wParam = 0, intptr_t lParam = 0) override;
    void ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind) override;
    // Raw and custom messages by number, on the UI thread.
    intptr_t SendMessage(uint32_t uMsg, uintptr_t wParam = 0, intptr_t lParam = 0);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Whether Escape closes the window with 0 (popups); the main window keeps it.
    virtual bool EscapeCloses() const { return true; }

    QWidget* root = nullptr; // the skin's top widget

private:
    void Finish();

    QString skinError;
    bool bInitSent = false;
    bool bFinished = false;
    int closeCode = 0;
    QEventLoop* modalLoop = nullptr; // the running ShowModal's loop
    QPoint dragOffset;
    bool bDragging = false;
    // Guards the post target: threads may post until the window is finished.
    std::shared_ptr<std::mutex> postMutex;
    std::shared_ptr<std::atomic<bool>> postAlive;
};

// The folder of the skin files: lpAppPath "Skins/" when it has one, else the data
// folder's "Skins/" (TIDRA_SKIN_DIR overrides both).
QString SkinFolder();
// The .ui file for a skin name: "main.xml" -> "<folder>/main.ui".
QString SkinPath(const QString& folder, const QString& skinFile);
