// The program's windows over Qt Widgets.
//
// The toolkit adapter:
//   window_impl_base.h  WindowImplBase (skin, InitWindow, Notify, OnClick, HandleMessage,
//                       HandleCustomMessage, OnFinalMessage, CreateControl; Create,
//                       ShowModal, Close, CenterWindow, SetIcon; FindControl, SendNotify;
//                       the window-message sink), notification names, SkinFolder
//   skin_loader.h       .ui skins through QUiLoader with the toolkit's control classes
//   dialog_builder.h    CDialogBuilder: list rows from a skin file
//   controls.h          tags, options, tab layouts, texts
//   list_ui.h           CListUI: rows with one selection ("itemselect")
//   rich_edit.h         CRichEditUI: selection, char and paragraph formats
//   style.h, icons.h    the one stylesheet, Noto Sans CJK, the icon theme with fallbacks
// Small windows and controls:
//   message_box.h       ShowMessageBox ("msgwnd"), CMessageBoxWnd
//   popup_wnd.h         CPopupWnd, CPopupSourceWnd
//   popup_widget.h      CPopupWidget: the volume slider popup
//   head_button.h       CHeadButtonUI: round avatar with ring
//   render_view.h       CRenderViewUI: the native child the engine renders the preview into
//   level_meter.h       CLevelMeterUI: a peak level meter
//   elided_label.h      CElidedLabelUI: a label that cuts its text with "…" when narrow
//   preview_input.h     the preview's mouse input as plain values
#pragma once

#include "ui/controls.h"
#include "ui/dialog_builder.h"
#include "ui/elided_label.h"
#include "ui/head_button.h"
#include "ui/icons.h"
#include "ui/level_meter.h"
#include "ui/list_ui.h"
#include "ui/message_box.h"
#include "ui/popup_widget.h"
#include "ui/popup_wnd.h"
#include "ui/preview_input.h"
#include "ui/render_view.h"
#include "ui/rich_edit.h"
#include "ui/skin_loader.h"
#include "ui/style.h"
#include "ui/window_impl_base.h"
