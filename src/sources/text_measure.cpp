/*
 * Answers the text dialog's two questions, one through fontconfig and one through the text
 * renderer. The font list first looks for two fixed families among all installed names, and only
 * when both are absent asks for fonts covering Simplified Chinese. The size comes from a throwaway
 * renderer that lays the text out without drawing it.
 */
#include "sources/text_measure.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <set>

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Every family name of the fonts matching the pattern (all names of each font, so a family
// is found by any of its localised names), and the first name of each.
void ListFamilies(FcPattern* pattern, std::set<std::string>& allNames,
                  std::set<std::string>& firstNames) {
    // The object set limits what the listing returns to family names; the null ends the argument
    // list.
    std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern, objects.get()));
    if (!fonts)
        return;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // A font may carry several family names, numbered from 0; the loop ends at the first
        // number without one. The strings belong to the pattern, so the sets take copies before
        // the font set is freed.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
             ++n) {
            allNames.insert(reinterpret_cast<const char*>(family));
            if (n == 0)
                firstNames.insert(reinterpret_cast<const char*>(family));
        }
    }
}

} // namespace

std::vector<std::string> TextSourceFontFamilies() {
    std::vector<std::string> families;
    if (!FcInit())
        return families;
    std::set<std::string> allNames, firstNames;
    // An empty pattern matches every installed font.
    std::unique_ptr<FcPattern, PatternFree> any(FcPatternCreate());
    ListFamilies(any.get(), allNames, firstNames);
    for (const char* wanted : {"微软雅黑", "宋体"})
        if (allNames.count(wanted))
            families.push_back(wanted);
    if (!families.empty())
        return families;
    std::unique_ptr<FcPattern, PatternFree> chinese(FcPatternCreate());
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    // The pattern keeps its own copy of the language set, so the set is destroyed right after.
    FcPatternAddLangSet(chinese.get(), FC_LANG, langs);
    FcLangSetDestroy(langs);
    std::set<std::string> chineseAll, chineseFirst;
    ListFamilies(chinese.get(), chineseAll, chineseFirst);
    // Only first names are offered, so a font with several localised names appears once; the set
    // has already sorted them bytewise and dropped duplicates.
    families.assign(chineseFirst.begin(), chineseFirst.end());
    // The face the system itself picks for Simplified Chinese comes first: it is the one a
    // new text source gets.
    std::unique_ptr<FcPattern, PatternFree> wanted(
        FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
    // FcFontMatch expects the configuration's substitutions and then the defaults to have been
    // applied to the pattern, in this order.
    if (wanted && FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern)) {
        FcDefaultSubstitute(wanted.get());
        FcResult result = FcResultNoMatch;
        std::unique_ptr<FcPattern, PatternFree> match(FcFontMatch(nullptr, wanted.get(), &result));
        FcChar8* family = nullptr;
        if (match && FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
            auto it = std::find(families.begin(), families.end(),
                                std::string(reinterpret_cast<const char*>(family)));
            // Moves the match to the front and keeps the others in order: A B C D with C matched
            // becomes C A B D. A match that is not in the list leaves it as sorted.
            if (it != families.end())
                std::rotate(families.begin(), it, it + 1);
        }
    }
    return families;
}

Vect2 MeasureTextSourceSize(const std::string& utf8Text, const TextStyle& style) {
    TextRenderer renderer;
    // These stay 0 when the layout fails, and the minimum below then gives 32 × 32.
    float width = 0, height = 0;
    if (renderer.Layout(utf8Text, style)) {
        width = renderer.MeasuredWidth();
        height = renderer.MeasuredHeight();
    }
    return Vect2(std::max(width, 32.0f), std::max(height, 32.0f));
}
