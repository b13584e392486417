// The built-in scene sources and the pieces they are made of.
//
//   source_classes.h        BuiltInSourceClasses(): the three classes for the engine's
//                           registry ("DesktopImageSource", "BitmapImageSource", "TextSource")
//   desktop_image_source.h  DesktopImageSource: screen rectangle or one window (X11)
//   bitmap_image_source.h   BitmapImageSource: an image file, GIFs animated
//   text_output_source.h    TextOutputSource: text or a watched text file, Pango/Cairo
//   gif_animation.h         GifAnimation (frames decoded one at a time over giflib, our
//                           own compositing), GifPlayback (frame by delays and loop count)
//   text_renderer.h         TextRenderer (Pango/Cairo layout and drawing into BGRA),
//                           TextStyle, TextTextureSize
//   image_file_info.h      CheckImageFile: can the image reader decode a file, at what size
//   text_measure.h          the text dialog's font list and measured text size
//   source_util.h           OpacityAlpha: 100 % is 255
//
// The engine is given the classes at its creation:
//     Zundra engine(BuiltInSourceClasses());
#pragma once

#include "sources/bitmap_image_source.h"
#include "sources/desktop_image_source.h"
#include "sources/gif_animation.h"
#include "sources/image_file_info.h"
#include "sources/source_classes.h"
#include "sources/source_util.h"
#include "sources/text_measure.h"
#include "sources/text_output_source.h"
#include "sources/text_renderer.h"
