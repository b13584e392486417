// The built-in scene sources and the pieces they are made of.
//
//   gif_animation.h  GifAnimation (frames decoded one at a time over giflib, our own
//                    compositing), GifPlayback (frame by delays and loop count)
//   text_renderer.h  TextRenderer (Pango/Cairo layout and drawing into BGRA), TextStyle,
//                    TextTextureSize
#pragma once

#include "sources/gif_animation.h"
#include "sources/text_renderer.h"
