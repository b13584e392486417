#include "core/image_source.h"

// Out of line so the class's vtable and type information live in the engine, where plug-ins
// loaded at run time find them.
ImageSource::~ImageSource() = default;
