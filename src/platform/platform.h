// Linux pieces used by more than one subsystem.
//
//   bgra_view.h       BgraView: a CPU BGRA pixel surface handed between capture and textures
//   x11_connection.h  OpenXConnection, CloseXConnection: Xlib connections safe on any thread
//   x11_display.h     X11Display (an owned X connection, its extensions)
//   x11_error_trap.h  X11ErrorTrap: a thread's own X errors, without ending the process
//   x11_shm_image.h   ShmImage (MIT-SHM XImage), DrawableGrabber (rectangle of a drawable)
//   x11_windows.h     application windows by WM_CLASS and title; state and geometry
//   x11_window_list.h the windows a capture dialog offers
//   x11_capture.h     ScreenCapture (rectangle of the screen), WindowCapture (XComposite)
//   x11_cursor.h      CursorCapture: the XFixes cursor image and position, drawn into a copy
//   folder_watcher.h  FolderWatcher: files written in one folder (inotify)
//   screencast_portal.h  ScreenCastPortal: a screen-cast session from xdg-desktop-portal
//   pipewire_stream.h    PipeWireStream: the newest picture of a PipeWire video stream
//   portal_capture.h     PortalCapture (both on a thread of their own), ChooseCaptureBackend
#pragma once

#include "platform/bgra_view.h"
#include "platform/folder_watcher.h"
#include "platform/pipewire_stream.h"
#include "platform/portal_capture.h"
#include "platform/screencast_portal.h"
#include "platform/x11_capture.h"
#include "platform/x11_connection.h"
#include "platform/x11_cursor.h"
#include "platform/x11_display.h"
#include "platform/x11_error_trap.h"
#include "platform/x11_shm_image.h"
#include "platform/x11_window_list.h"
#include "platform/x11_windows.h"
