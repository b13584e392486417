/*
 * Edits a text source in a dialog: settings travel from the source's element into member fields,
 * from there into the controls, and back again on saving. InitControls has to run before
 * LoadValues, because the controls are filled from the fields alone. SaveValues rereads the
 * controls, works out the source's base size and writes the fields to the element's data, with the
 * placed size going to the element itself. Font and text are held in the fields in the 8-bit
 * charset, while the family list and the text measuring use UTF-8, so each crossing converts.
 */
#include "ui/text_source_wnd.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <algorithm>

#include "base/text_convert.h"
#include "base/xconfig.h"
#include "sources/text_measure.h"
#include "ui/color_wnd.h"
#include "ui/controls.h"
#include "ui/source_dialog_rules.h"
#include "ui/source_dialog_util.h"

using namespace source_dialog;
using dialog_rules::ScrollOption;

namespace {

// In the order of ScrollOption.
constexpr const char* kScrollOptions[] = {"fontscrollnoopt", "fontscrollslowopt",
                                          "fontscrollmidopt", "fontscrollfastopt"};

// The option's numeric value is the index into kScrollOptions, so the enum must run from 0 without
// gaps and in the same order as that table.
const char* ScrollOptionName(ScrollOption option) {
    return kScrollOptions[int(option)];
}

} // namespace

// Copies the element into the fields, with a default for each absent key except "file" and "text",
// whose fields then keep what they held. Without an element the fields stay untouched, and
// SaveValues likewise does nothing.
void CTextOutputSourceWnd::InitControls() {
    if (!element)
        return;
    XElement* data = DataOf(element);
    baseSizeCX = data->GetFloat("baseSizeCX", 100.0f);
    baseSizeCY = data->GetFloat("baseSizeCY", 100.0f);
    font = data->GetString("font", "Arial");
    // The data holds signed integers, so a colour crosses as the same 32 bits: 0xFFFFF9F9 is
    // handed over as -1543 and the cast back restores it.
    color = uint32_t(data->GetInt("color", int(0xFFFFF9F9)));
    fontSize = data->GetInt("fontSize", 75);
    textOpacity = data->GetInt("textOpacity", 100);
    scrollSpeed = data->GetInt("scrollSpeed", 0);
    bold = data->GetInt("bold", 0);
    italic = data->GetInt("italic", 0);
    underline = data->GetInt("underline", 0);
    vertical = data->GetInt("vertical", 0);
    wrap = data->GetInt("wrap", 0);
    useOutline = data->GetInt("useOutline", 0);
    outlineColor = uint32_t(data->GetInt("outlineColor", int(0xFFFFFFFF)));
    outlineSize = data->GetInt("outlineSize", 1);
    useTextExtents = data->GetInt("useTextExtents", 0);
    extentWidth = data->GetInt("extentWidth", 100);
    extentHeight = data->GetInt("extentHeight", 100);
    align = data->GetInt("align", 0);
    if (data->HasItem("file"))
        file = data->GetString("file");
    if (data->HasItem("text"))
        text = data->GetString("text");
    mode = data->GetInt("mode", 0);
    // The placed size lives on the element, not in its data; 0 stands for "not sized yet" and is
    // filled in by SaveValues.
    cx = element->GetFloat("cx", 0.0f);
    cy = element->GetFloat("cy", 0.0f);
}

void CTextOutputSourceWnd::LoadValues() {
    // Kept as a member because SaveValues looks the chosen family up here by combo index; the box
    // must therefore hold the same families in the same order.
    fontList = TextSourceFontFamilies();
    if (auto* fonts = FindControl<QComboBox>(QStringLiteral("fontcombox"))) {
        const QSignalBlocker quiet(fonts);
        fonts->clear();
        for (const std::string& family : fontList)
            fonts->addItem(QString::fromStdString(family));
        // The saved face stays chosen, so opening and saving again keeps it.
        const int saved = fonts->findText(Q(font), Qt::MatchFixedString);
        // A saved face that is not in the list leaves the first family selected, and saving then
        // writes that family. The match ignores case.
        if (saved >= 0)
            fonts->setCurrentIndex(saved);
        if (fonts->currentIndex() < 0 && fonts->count() > 0)
            fonts->setCurrentIndex(0);
    }
    const std::pair<const char*, int> numbers[] = {
        {"fontsizeedit", fontSize},           {"fontopacityedit", textOpacity},
        {"fontscrollspeededit", scrollSpeed}, {"fontoutlinesize", outlineSize},
        {"fontexternXedit", extentWidth},     {"fontexternYedit", extentHeight}};
    for (const auto& [name, value] : numbers)
        SetText(FindControl(QString::fromLatin1(name)), QString::number(value));
    SetBkColor(FindControl(QStringLiteral("fontcolorbtn")), color);
    SetBkColor(FindControl(QStringLiteral("fontoutlinecolorbtn")), outlineColor);
    // Exactly one of the four options is picked from the speed; SaveValues lets a selected option
    // override the number in the speed edit.
    SetSelected(FindControl(QString::fromLatin1(
                    ScrollOptionName(dialog_rules::ScrollOptionForSpeed(scrollSpeed)))),
                true);
    const std::pair<const char*, int> checks[] = {{"fontuseTextExtentsopt", useTextExtents},
                                                  {"autowrapopt", wrap},
                                                  {"fontboldopt", bold},
                                                  {"fontitalicopt", italic},
                                                  {"fontunderlineopt", underline}};
    for (const auto& [name, value] : checks)
        SetSelected(FindControl(QString::fromLatin1(name)), value != 0);
    if (auto* alignment = FindControl<QComboBox>(QStringLiteral("fontaligncombox"))) {
        const QSignalBlocker quiet(alignment);
        // An alignment the box does not offer shows item 0: with three items, a stored 5 opens as
        // 0 and is saved as 0.
        alignment->setCurrentIndex(align >= 0 && align < alignment->count() ? align : 0);
    }
    if (!text.empty())
        SetText(FindControl(QStringLiteral("outputTextedit")), Q(text));
}

// Works in three steps whose order matters: controls into fields, then the base size from those
// fields, then everything into the element. Measuring earlier would use the old text and font.
void CTextOutputSourceWnd::SaveValues() {
    if (!element)
        return;
    // The family is taken from fontList, not from the box's text. With no box or no valid
    // selection, the font loaded earlier is kept.
    if (auto* fonts = FindControl<QComboBox>(QStringLiteral("fontcombox"));
        fonts && fonts->currentIndex() >= 0 && size_t(fonts->currentIndex()) < fontList.size())
        font = Utf8ToAnsi(fontList[size_t(fonts->currentIndex())]);
    fontSize = dialog_rules::TextFontSize(EditInt(FindControl(QStringLiteral("fontsizeedit"))));
    if (QWidget* button = FindControl(QStringLiteral("fontcolorbtn")))
        color = GetBkColor(button);
    textOpacity =
        dialog_rules::TextOpacity(EditInt(FindControl(QStringLiteral("fontopacityedit"))));
    scrollSpeed = EditInt(FindControl(QStringLiteral("fontscrollspeededit")));
    // Runs after the speed edit is read, so a selected option wins: with 37 typed and the slow
    // option selected, the slow option's speed is stored. The typed number survives only when none
    // of the four is selected.
    for (ScrollOption option :
         {ScrollOption::Off, ScrollOption::Slow, ScrollOption::Middle, ScrollOption::Fast})
        if (IsSelected(FindControl(QString::fromLatin1(ScrollOptionName(option)))))
            scrollSpeed = dialog_rules::ScrollSpeedForOption(option);
    bold = IsSelected(FindControl(QStringLiteral("fontboldopt"))) ? 1 : 0;
    italic = IsSelected(FindControl(QStringLiteral("fontitalicopt"))) ? 1 : 0;
    underline = IsSelected(FindControl(QStringLiteral("fontunderlineopt"))) ? 1 : 0;
    // Vertical text and the outline are written as off whatever was loaded, though the outline's
    // colour and size are still saved.
    vertical = 0;
    useOutline = 0;
    if (QWidget* button = FindControl(QStringLiteral("fontoutlinecolorbtn")))
        outlineColor = GetBkColor(button);
    outlineSize =
        dialog_rules::TextOutlineSize(EditInt(FindControl(QStringLiteral("fontoutlinesize"))));
    useTextExtents = IsSelected(FindControl(QStringLiteral("fontuseTextExtentsopt"))) ? 1 : 0;
    extentWidth = EditInt(FindControl(QStringLiteral("fontexternXedit")));
    extentHeight = EditInt(FindControl(QStringLiteral("fontexternYedit")));
    wrap = IsSelected(FindControl(QStringLiteral("autowrapopt"))) ? 1 : 0;
    if (auto* alignment = FindControl<QComboBox>(QStringLiteral("fontaligncombox")))
        align = std::max(0, alignment->currentIndex());
    const QString typed = GetText(FindControl(QStringLiteral("outputTextedit")));
    // An empty edit is replaced by a placeholder text, so that the source has something to measure
    // and show.
    text = typed.isEmpty() ? Ansi(QStringLiteral("输出的文本")) : Ansi(typed);
    mode = 0;

    // Fixed extents are taken as the base size directly, so 300 by 80 gives a base of 300 by 80;
    // otherwise the size is measured from the text in its chosen style.
    if (useTextExtents) {
        baseSizeCX = float(extentWidth);
        baseSizeCY = float(extentHeight);
    } else {
        TextStyle style;
        // The substitute face serves the measuring only; an empty font is not written to the data
        // below.
        style.font = font.empty() ? std::string("微软雅黑") : AnsiToUtf8(font);
        style.fontSize = fontSize;
        style.bBold = bold != 0;
        style.bItalic = italic != 0;
        const Vect2 measured = MeasureTextSourceSize(AnsiToUtf8(text), style);
        baseSizeCX = measured.x;
        baseSizeCY = measured.y;
    }
    // Only a size of 0 takes the base size, each axis on its own: with a base of 300 by 80, a cx
    // of 0 becomes 300, while a cy of 120 set earlier stays 120.
    if (cx == 0.0f)
        cx = baseSizeCX;
    if (cy == 0.0f)
        cy = baseSizeCY;

    XElement* data = DataOf(element);
    data->SetFloat("baseSizeCX", baseSizeCX);
    data->SetFloat("baseSizeCY", baseSizeCY);
    if (!font.empty())
        data->SetString("font", font);
    const std::pair<const char*, int> values[] = {{"color", int(color)},
                                                  {"fontSize", fontSize},
                                                  {"textOpacity", textOpacity},
                                                  {"scrollSpeed", scrollSpeed},
                                                  {"bold", bold},
                                                  {"italic", italic},
                                                  {"underline", underline},
                                                  {"vertical", vertical},
                                                  {"wrap", wrap},
                                                  {"useOutline", useOutline},
                                                  {"outlineColor", int(outlineColor)},
                                                  {"outlineSize", outlineSize},
                                                  {"useTextExtents", useTextExtents},
                                                  {"extentWidth", extentWidth},
                                                  {"extentHeight", extentHeight},
                                                  {"align", align}};
    for (const auto& [key, value] : values)
        data->SetInt(key, value);
    // An empty path is not written, so a "file" key already in the data is left as it is.
    if (!file.empty())
        data->SetString("file", file);
    if (!text.empty())
        data->SetString("text", text);
    data->SetInt("mode", mode);
    element->SetFloat("cx", cx);
    element->SetFloat("cy", cy);
}

// The clicked button goes to the picker as the colour's holder. The colour fields do not change
// here; SaveValues reads them from the buttons' backgrounds.
void CTextOutputSourceWnd::OnClick(TNotifyUI& msg) {
    if (Is(msg.pSender, "fontcolorbtn") || Is(msg.pSender, "fontoutlinecolorbtn"))
        CColorWnd::Pick(this, msg.pSender);
    else
        CPopupSourceWnd::OnClick(msg);
}
