/*
 * Opens the source dialogs and runs them modally. The window seams reach RunSourceDialog with a
 * kind number, or RunSourceDialogForClass with a class name that is turned into one. A dialog gets
 * its element, then its kind, and is then created, centred, passed to the observer and run. One
 * flag shared by both routes keeps a second dialog from opening meanwhile.
 */
#include "ui/source_dialogs.h"

#include <memory>

#include "ui/bitmap_source_wnd.h"
#include "ui/camera_source_wnd.h"
#include "ui/desk_source_wnd.h"
#include "ui/frame_window.h"
#include "ui/message_box.h"
#include "ui/text_source_wnd.h"
#include "ui/window_seams.h"

namespace {

SourceDialogObserver observer;
// A plain bool without locking, so the dialogs must be run from one thread.
bool bDialogOpen = false;

// The kinds in the main window's order, with the class their items carry.
constexpr const char* kClassNames[] = {"DesktopImageSource", "DeviceCapture", "BitmapImageSource",
                                       "TextSource"};

// The case numbers must match the order of kClassNames, whose index is passed on as the kind; a
// number outside 0 to 3 gives null.
std::unique_ptr<CPopupSourceWnd> MakeDialog(int kind, XElement* element) {
    switch (kind) {
    case 0: {
        auto dialog = std::make_unique<CDeskSourceWnd>();
        dialog->SetElement(element);
        return dialog;
    }
    case 1: {
        auto dialog = std::make_unique<CCameraSourceWnd>();
        dialog->SetElement(element);
        return dialog;
    }
    case 2: {
        auto dialog = std::make_unique<CBitmapSourceWnd>();
        dialog->SetElement(element);
        return dialog;
    }
    case 3: {
        auto dialog = std::make_unique<CTextOutputSourceWnd>();
        dialog->SetElement(element);
        return dialog;
    }
    default:
        return nullptr;
    }
}

} // namespace

void SetSourceDialogObserver(SourceDialogObserver o) {
    observer = std::move(o);
}

int RunSourceDialog(QWidget* parent, int kind, XElement* element) {
    // One source dialog at a time: a second would edit the same scene under the first.
    if (bDialogOpen || !element)
        return 0;
    std::unique_ptr<CPopupSourceWnd> dialog = MakeDialog(kind, element);
    if (!dialog) {
        ::ShowMessageBox(parent, NotAvailableYet(QStringLiteral("添加素材")),
                         QStringLiteral("温馨提醒"), 0);
        return 0;
    }
    bDialogOpen = true;
    // Clears the flag on each return below. Declared after dialog, it is destroyed first, so the
    // flag is already false when the dialog goes.
    struct Reset {
        ~Reset() { bDialogOpen = false; }
    } reset;
    dialog->SetSourceKind(kind);
    if (!dialog->Create(parent, dialog->GetWindowClassName())) {
        ::ShowMessageBox(parent, dialog->SkinError(), QStringLiteral("错误"), 0);
        return 0;
    }
    // A camera dialog that has stopped itself by now counts as closed and gets no modal run.
    if (auto* camera = dynamic_cast<CCameraSourceWnd*>(dialog.get()); camera && camera->Stopped())
        return 0;
    dialog->CenterWindow();
    if (observer)
        observer(*dialog);
    // Modal codes other than 1 are reported as 0, so callers need only test for saved.
    return dialog->ShowModal() == 1 ? 1 : 0;
}

int RunSourceDialogForClass(QWidget* parent, const QString& className, XElement* element) {
    for (int kind = 0; kind < int(std::size(kClassNames)); ++kind)
        if (className.compare(QLatin1String(kClassNames[kind]), Qt::CaseInsensitive) == 0)
            return RunSourceDialog(parent, kind, element);
    return 0;
}

// Constructed during static initialisation, so the registration needs no explicit call.
static const SeamRegistration registerSourceDialogs([](WindowSeams& s) {
    s.addSourceDialog = [](CFrameWindow& main, int kind, XElement* element) {
        return RunSourceDialog(&main, kind, element);
    };
    s.editSourceDialog = [](CFrameWindow& main, const QString& className, XElement* element) {
        return RunSourceDialogForClass(&main, className, element);
    };
});
