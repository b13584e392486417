/*
 * Ties each class name to a display name and a create function, so that a source can be made from
 * its data element without the caller knowing its concrete type. The create functions return null
 * for a null element, which keeps the source constructors from ever being handed one here.
 */
#include "sources/source_classes.h"

#include "base/locale_lookup.h"
#include "core/api_interface.h"
#include "sources/bitmap_image_source.h"
#include "sources/desktop_image_source.h"
#include "sources/text_output_source.h"

std::unique_ptr<ImageSource> CreateDesktopSource(XElement* data) {
    if (!data)
        return nullptr;
    const uint32_t fps = API ? API->GetMaxFPS() : 0;
    // Frame interval in whole milliseconds: 60 fps gives 16, while no API or a rate of 0 gives 33.
    return std::make_unique<DesktopImageSource>(fps ? 1000 / fps : 33, data);
}

std::unique_ptr<ImageSource> CreateBitmapSource(XElement* data) {
    if (!data)
        return nullptr;
    return std::make_unique<BitmapImageSource>(data);
}

std::unique_ptr<ImageSource> CreateTextSource(XElement* data) {
    if (!data)
        return nullptr;
    return std::make_unique<TextOutputSource>(data);
}

List<ImageSourceClassInfo> BuiltInSourceClasses() {
    List<ImageSourceClassInfo> classes;
    classes.push_back(
        {"DesktopImageSource", Str("Sources.SoftwareCaptureSource"), CreateDesktopSource, nullptr});
    classes.push_back(
        {"BitmapImageSource", Str("Sources.BitmapSource"), CreateBitmapSource, nullptr});
    classes.push_back({"TextSource", Str("Sources.TextSource"), CreateTextSource, nullptr});
    return classes;
}
