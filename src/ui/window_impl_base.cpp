/*
 * Runs the life of a window, from building its skin through its notifications and messages to its
 * close. Create loads the skin, wires the controls' Qt signals to SendNotify and then lets the
 * window set itself up; from there user input goes through Notify and OnClick. Messages from other
 * threads enter through Post, travel in Qt's event queue and come out in event, while Send and
 * SendMessage call the handlers directly. Close ends a modal loop through done and then runs the
 * final steps in Finish, guarded by bFinished, which ShowModal clears for the next showing.
 */
#include "ui/window_impl_base.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <utility>

#include "base/log.h"
#include "base/paths.h"
#include "base/text_convert.h"
#include "ui/icons.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui/skin_loader.h"
#include "ui/style.h"

namespace {

// A custom message on its way to the UI thread.
class WindowMessageEvent : public QEvent {
public:
    // The id is registered once and kept, so the event a poster makes and the comparison in event
    // use the same number. Initialisation of a local static is thread-safe, which matters because
    // Post may run on another thread.
    static QEvent::Type Kind() {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    WindowMessageEvent(uint32_t m, uintptr_t w, intptr_t l, std::unique_ptr<WindowMessagePayload> p)
        : QEvent(Kind()), uMsg(m), wParam(w), lParam(l), payload(std::move(p)) {}
    uint32_t uMsg;
    uintptr_t wParam;
    intptr_t lParam;
    // Owned by the event: Qt deletes the event after delivery, or undelivered when the window goes
    // away, and the payload is freed with it either way.
    std::unique_ptr<WindowMessagePayload> payload;
};

// The "windowinit" notification, queued so that it arrives once the window is up.
QEvent::Type WindowInitKind() {
    static const int type = QEvent::registerEventType();
    return QEvent::Type(type);
}

bool OnUiThread(const QObject* o) {
    return QThread::currentThread() == o->thread();
}

} // namespace

QString SkinFolder() {
    // An empty variable counts as unset. It is read again at each call, nothing is cached.
    if (const char* dir = std::getenv("TIDRA_SKIN_DIR"); dir && *dir)
        return QString::fromLocal8Bit(dir);
    return QString::fromStdString(AppDataPath("Skins"));
}

QString SkinPath(const QString& folder, const QString& skinFile) {
    QString stem = skinFile;
    int dot = stem.lastIndexOf('.');
    // Only the last extension goes: "a.b.xml" becomes "a.b.ui". A name without a dot, or with its
    // only dot in front, is kept whole and gets ".ui" added.
    if (dot > 0)
        stem.truncate(dot);
    return QDir(folder).filePath(stem + QStringLiteral(".ui"));
}

WindowImplBase::WindowImplBase()
    : postMutex(std::make_shared<std::mutex>()),
      postAlive(std::make_shared<std::atomic<bool>>(true)) {
    // Closing must only hide the window: ShowModal still reads closeCode after the loop has ended,
    // and may be called again later.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

WindowImplBase::~WindowImplBase() {
    // Post holds the same lock while it checks the flag and queues, so the flag cannot change
    // between those two steps.
    std::lock_guard lock(*postMutex);
    postAlive->store(false);
}

QString WindowImplBase::GetSkinFolder() {
    return SkinFolder();
}

QWidget* WindowImplBase::CreateControl(const QString& /*className*/, QWidget* /*parent*/) {
    return nullptr;
}

// Failure is logged and returned as null, with the reason in error when given; root and skinError
// stay as they were. FindControl searches below root, so it finds the new controls only if parent
// lies in that tree.
QWidget* WindowImplBase::BuildSkin(const QString& skinFile, QWidget* parent, QString* error) {
    QString why;
    QWidget* w = LoadSkinFile(
        SkinPath(GetSkinFolder(), skinFile), parent,
        [this](const QString& className, QWidget* p) { return CreateControl(className, p); }, why);
    if (!w) {
        Log("%s", why.toUtf8().constData());
        if (error)
            *error = why;
        return nullptr;
    }
    BindControls(w);
    return w;
}

bool WindowImplBase::Create(QWidget* parent, const QString& name, uint32_t style, uint32_t exStyle,
                            int x, int y, int cx, int cy) {
    // A second call changes nothing and ignores its arguments. After a failed load root is still
    // null, so Create can be tried again; the layout is made only after a successful load and is
    // therefore never added twice.
    if (root)
        return true;
    if (parent)
        setParent(parent, windowFlags());
    Qt::WindowFlags flags = Qt::Window;
    if (parent)
        flags = Qt::Dialog;
    if (style & ws::kPopup)
        flags |= Qt::FramelessWindowHint;
    if (exStyle & ws::kExToolWindow)
        flags = (flags & ~Qt::Window) | Qt::Tool | Qt::FramelessWindowHint;
    setWindowFlags(flags);
    setObjectName(GetWindowClassName());

    QString why;
    root = LoadSkinFile(
        SkinPath(GetSkinFolder(), GetSkinFile()), this,
        [this](const QString& className, QWidget* p) { return CreateControl(className, p); }, why);
    if (!root) {
        skinError = why;
        Log("%s", why.toUtf8().constData());
        return false;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(root);
    QString title = name.isEmpty() ? root->windowTitle() : name;
    setWindowTitle(title);
    // Both sizes must be positive to count: 600 by 0 takes the skin's own size. Likewise a
    // negative x or y leaves the placing to the window system.
    QSize size = cx > 0 && cy > 0 ? QSize(cx, cy) : root->size();
    resize(size);
    if (x >= 0 && y >= 0)
        move(x, y);
    // Bound before InitWindow, so control changes made there already notify: setting an edit's
    // text in InitWindow reaches Notify as "textchanged".
    BindControls(root);
    InitWindow();
    if (style & ws::kVisible && !isModal())
        show();
    return true;
}

int WindowImplBase::ShowModal() {
    if (!root) {
        // Style 0 leaves out kVisible, so Create does not show the window before it has been made
        // modal.
        if (!Create(parentWidget(), QString(), 0, 0)) {
            ::ShowMessageBox(nullptr, skinError, QStringLiteral("错误"), 0);
            return -1;
        }
    }
    // Lets Finish run again for this showing; without it a window closed once would skip kDestroy
    // and OnFinalMessage the next time.
    bFinished = false;
    closeCode = 0;
    setModal(true);
    // Not QDialog::exec: its loop ends whenever the dialog hides, and the main window hides
    // itself around the login window.
    QEventLoop loop;
    // Keeps the loop of an outer ShowModal on the same window, so that done ends the innermost one
    // first.
    QEventLoop* outer = std::exchange(modalLoop, &loop);
    show();
    loop.exec(QEventLoop::DialogExec);
    modalLoop = outer;
    return closeCode;
}

// QDialog's accept and reject come through here too and so end the modal loop with their code.
// Finish is called by Close, not here.
void WindowImplBase::done(int code) {
    closeCode = code;
    QDialog::done(code);
    if (modalLoop)
        modalLoop->exit(code);
}

void WindowImplBase::Close(int code) {
    closeCode = code;
    // A modal window that has hidden itself is not visible but still has a loop running, so being
    // modal is enough to need done. The loop's exit only takes effect once control returns to it,
    // so Finish below runs before ShowModal returns.
    if (isModal() || isVisible())
        done(code);
    hide();
    Finish();
}

void WindowImplBase::Finish() {
    if (bFinished)
        return;
    // Set before the handlers run, so a Close called from one of them does not start the final
    // steps again.
    bFinished = true;
    bool handled = false;
    HandleMessage(wm::kDestroy, 0, 0, handled);
    OnFinalMessage();
}

void WindowImplBase::CenterWindow() {
    QRect area;
    // A hidden parent does not count; the window is then centred on the free area of its screen.
    if (QWidget* p = parentWidget(); p && p->isVisible())
        area = p->window()->frameGeometry();
    else if (QScreen* s = screen())
        area = s->availableGeometry();
    if (area.isEmpty())
        return;
    QRect r = frameGeometry();
    r.moveCenter(area.center());
    move(r.topLeft());
}

void WindowImplBase::SetIcon(int /*resourceId*/) {
    setWindowIcon(ProgramIcon());
}

QWidget* WindowImplBase::FindControl(const QString& name) const {
    if (!root || name.isEmpty())
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (auto* w = root->findChild<QWidget*>(name))
        return w;
    // Only reached when no exact name matches, so a skin with names differing just in case still
    // gives the exact one. Among several loose matches the first found wins.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

// Calls Notify at once, before returning. A click on a disabled control is dropped, which matters
// for clicks that code sends itself.
void WindowImplBase::SendNotify(QWidget* control, const QString& type, uintptr_t wParam,
                                intptr_t lParam) {
    TNotifyUI msg{type, control, wParam, lParam};
    if (type == QLatin1String(notify::kClick) && control && !control->isEnabled())
        return;
    Notify(msg);
}

void WindowImplBase::BindControls(QWidget* subtree) {
    if (!subtree)
        return;
    ApplyThemeIcons(subtree);
    QList<QWidget*> widgets = subtree->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on.
    widgets.prepend(subtree);
    for (QWidget* w : widgets) {
        // The mark makes repeated binding harmless: a control already wired is skipped and does
        // not notify twice.
        if (w->property("tidraBound").toBool())
            continue;
        w->setProperty("tidraBound", true);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            connect(b, &QAbstractButton::clicked, this,
                    [this, b] { SendNotify(b, QString::fromLatin1(notify::kClick)); });
            // Decided at binding time: a button made checkable later sends no "selectchanged". On
            // a user's click Qt emits toggled before clicked, so "selectchanged" comes before
            // "click".
            if (b->isCheckable())
                connect(b, &QAbstractButton::toggled, this, [this, b](bool on) {
                    SendNotify(b, QString::fromLatin1(notify::kSelectChanged), on ? 1 : 0);
                });
        } else if (auto* list = qobject_cast<CListUI*>(w)) {
            connect(list, &CListUI::ItemSelected, this, [this, list](int row, int previous) {
                SendNotify(list, QString::fromLatin1(notify::kItemSelect), uintptr_t(row),
                           previous);
            });
        } else if (auto* s = qobject_cast<QSlider*>(w)) {
            connect(s, &QSlider::sliderMoved, this, [this, s](int v) {
                SendNotify(s, QString::fromLatin1(notify::kMoveValueChanged), uintptr_t(v));
            });
            // The value also changes during a drag, which is already reported as
            // "movevaluechanged"; the final value follows on release. Dragging from 40 to 70 thus
            // gives moves and then one "valuechanged" with 70, while setValue from code reports
            // directly.
            connect(s, &QSlider::valueChanged, this, [this, s](int v) {
                if (!s->isSliderDown())
                    SendNotify(s, QString::fromLatin1(notify::kValueChanged), uintptr_t(v));
            });
            connect(s, &QSlider::sliderReleased, this, [this, s] {
                SendNotify(s, QString::fromLatin1(notify::kValueChanged), uintptr_t(s->value()));
            });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Also fires for changes made by code, such as the first row added to an empty box.
            // Clearing the box gives row -1, which arrives as the largest uintptr_t; converting
            // wParam back to int restores -1.
            connect(c, &QComboBox::currentIndexChanged, this, [this, c](int row) {
                SendNotify(c, QString::fromLatin1(notify::kItemSelect), uintptr_t(row));
            });
            c->installEventFilter(this);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            connect(e, &QLineEdit::textChanged, this,
                    [this, e] { SendNotify(e, QString::fromLatin1(notify::kTextChanged)); });
            connect(e, &QLineEdit::returnPressed, this,
                    [this, e] { SendNotify(e, QString::fromLatin1(notify::kReturn)); });
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            connect(t, &QTextEdit::textChanged, this,
                    [this, t] { SendNotify(t, QString::fromLatin1(notify::kTextChanged)); });
        }
    }
}

// The notification goes out before the combo box gets the event, so a handler can still fill the
// list. The event itself is passed on, not consumed.
bool WindowImplBase::eventFilter(QObject* watched, QEvent* e) {
    if (auto* c = qobject_cast<QComboBox*>(watched)) {
        bool opens = e->type() == QEvent::MouseButtonPress;
        if (e->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent*>(e)->key();
            opens = key == Qt::Key_F4 || key == Qt::Key_Space;
        }
        if (opens)
            SendNotify(c, QString::fromLatin1(notify::kDropDown));
    }
    return QDialog::eventFilter(watched, e);
}

// An override that does not pass clicks on to this method also loses OnClick and the standard
// window buttons handled there.
void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.sType == QLatin1String(notify::kClick))
        OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (name.compare(QLatin1String("closebtn"), Qt::CaseInsensitive) == 0) {
        Close(0);
    } else if (name.compare(QLatin1String("minbtn"), Qt::CaseInsensitive) == 0) {
        showMinimized();
    } else if (name.compare(QLatin1String("maxbtn"), Qt::CaseInsensitive) == 0) {
        bool handled = false;
        OnSysCommand(sc::kMaximize, handled);
    } else if (name.compare(QLatin1String("restorebtn"), Qt::CaseInsensitive) == 0) {
        bool handled = false;
        OnSysCommand(sc::kRestore, handled);
    }
}

intptr_t WindowImplBase::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t /*lParam*/,
                                       bool& bHandled) {
    if (uMsg == wm::kSysCommand)
        return OnSysCommand(wParam, bHandled);
    return 0;
}

intptr_t WindowImplBase::HandleCustomMessage(uint32_t /*uMsg*/, uintptr_t /*wParam*/,
                                             intptr_t /*lParam*/, WindowMessagePayload* /*payload*/,
                                             bool& bHandled) {
    // Reporting unhandled is what lets SendMessage go on to HandleMessage.
    bHandled = false;
    return 0;
}

intptr_t WindowImplBase::OnSysCommand(uintptr_t command, bool& bHandled) {
    bHandled = true;
    switch (command) {
    case sc::kClose:
        Close(0);
        break;
    case sc::kMaximize:
        showMaximized();
        break;
    case sc::kRestore:
        showNormal();
        break;
    case sc::kMinimize:
        showMinimized();
        break;
    default:
        bHandled = false;
    }
    return 0;
}

// True means queued, not handled. A refused payload is freed on return, as the parameter owns it.
bool WindowImplBase::Post(WindowMessage id, uintptr_t wParam, intptr_t lParam,
                          std::unique_ptr<WindowMessagePayload> payload) {
    std::lock_guard lock(*postMutex);
    if (!postAlive->load())
        return false;
    QCoreApplication::postEvent(
        this, new WindowMessageEvent(ToMessageId(id), wParam, lParam, std::move(payload)));
    return true;
}

intptr_t WindowImplBase::Send(WindowMessage id, uintptr_t wParam, intptr_t lParam) {
    if (!OnUiThread(this)) {
        // A send from another thread would have to wait for the UI thread, which may itself
        // be waiting for that thread (a stream stop): refuse it instead of deadlocking.
        Log("WindowImplBase::Send: message %04X from outside the UI thread ignored",
            ToMessageId(id));
        return 0;
    }
    bool handled = false;
    return HandleCustomMessage(ToMessageId(id), wParam, lParam, nullptr, handled);
}

intptr_t WindowImplBase::SendMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) {
    bool handled = false;
    intptr_t r = HandleCustomMessage(uMsg, wParam, lParam, nullptr, handled);
    if (handled)
        return r;
    return HandleMessage(uMsg, wParam, lParam, handled);
}

// Null texts count as empty. The leading :: selects the free function; without it the name would
// mean this method.
void WindowImplBase::ShowMessageBox(const char* text, const char* caption,
                                    MessageBoxKind /*kind*/) {
    ::ShowMessageBox(this, QString::fromStdString(AnsiToUtf8(text ? text : "")),
                     QString::fromStdString(AnsiToUtf8(caption ? caption : "")), 0);
}

bool WindowImplBase::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::Kind()) {
        // The event was made under the post lock on the posting thread; Qt's queue hands it
        // over in code the thread checker does not see, so the lock is taken here as well,
        // which orders this read after that write for it (and costs nothing else).
        { std::lock_guard lock(*postMutex); }
        auto* m = static_cast<WindowMessageEvent*>(e);
        bool handled = false;
        HandleCustomMessage(m->uMsg, m->wParam, m->lParam, m->payload.get(), handled);
        return true;
    }
    if (e->type() == WindowInitKind()) {
        SendNotify(this, QString::fromLatin1(notify::kWindowInit));
        return true;
    }
    return QDialog::event(e);
}

void WindowImplBase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Once in the window's life, not per showing. Being queued, the notification can reach its
    // handler inside ShowModal's loop, where a Close ends that loop.
    if (!bInitSent && root) {
        bInitSent = true;
        QCoreApplication::postEvent(this, new QEvent(WindowInitKind()));
    }
}

void WindowImplBase::closeEvent(QCloseEvent* e) {
    // The window manager's close button is the close system command.
    if (!bFinished && e->spontaneous()) {
        bool handled = false;
        OnSysCommand(sc::kClose, handled);
        if (!handled)
            Close(0);
    }
    QDialog::closeEvent(e);
}

void WindowImplBase::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // The event comes on gaining as well as losing activation; only the loss is passed on.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
        bool handled = false;
        HandleMessage(wm::kKillFocus, 0, 0, handled);
    }
}

void WindowImplBase::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // The key is consumed either way, because QDialog would otherwise close the window on
        // Escape even when EscapeCloses says no.
        if (EscapeCloses())
            Close(0);
        return;
    }
    QDialog::keyPressEvent(e);
}

void WindowImplBase::mouseDoubleClickEvent(QMouseEvent* e) {
    bool handled = false;
    HandleMessage(wm::kLButtonDblClk, 0, 0, handled);
    QDialog::mouseDoubleClickEvent(e);
}

// A frameless window is moved by dragging its background (the title area).
void WindowImplBase::mousePressEvent(QMouseEvent* e) {
    if (windowFlags() & Qt::FramelessWindowHint && e->button() == Qt::LeftButton) {
        bDragging = true;
        // Window at (200,150), press at (260,170): the offset is (60,20). With the pointer at
        // (300,200) the window moves to (240,180), keeping the grabbed point under the pointer.
        dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void WindowImplBase::mouseMoveEvent(QMouseEvent* e) {
    if (bDragging && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - dragOffset);
    QDialog::mouseMoveEvent(e);
}

void WindowImplBase::mouseReleaseEvent(QMouseEvent* e) {
    bDragging = false;
    QDialog::mouseReleaseEvent(e);
}
