// CRichEditUI: the rich-edit control of the chat panel and the host's input, with the
// selection, character-format and paragraph-format calls the chat display is written in.
// Colours are Windows RGB values (red in the low byte); indents are in twips.
#pragma once

#include <QTextEdit>
#include <cstdint>

// Which members of CharFormat apply.
inline constexpr uint32_t CFM_UNDERLINE = 0x00000004;
inline constexpr uint32_t CFM_LINK = 0x00000020;
inline constexpr uint32_t CFM_UNDERLINETYPE = 0x00800000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
inline constexpr uint32_t PFM_STARTINDENT = 0x00000001;

struct CharFormat {
    uint32_t dwMask = 0;
    uint32_t crTextColor = 0;
    bool bLink = false;
    bool bUnderline = false;
};

struct ParaFormat {
    uint32_t dwMask = 0;
    int dxStartIndent = 0; // twips
};

class CRichEditUI : public QTextEdit {
    Q_OBJECT

public:
    explicit CRichEditUI(QWidget* parent = nullptr);

    // Characters in the text (a line break counts as one).
    int GetTextLength() const;
    // Selects [start, end); an end of -1 is the end of the text, a negative start an empty
    // selection at end.
    void SetSel(int start, int end);
    // Replaces the selection with the text (in the plain format) and leaves the selection
    // on what was inserted.
    void ReplaceSel(const QString& text);
    void SetSelectionCharFormat(const CharFormat& format);
    // The paragraphs the selection touches.
    void SetParaFormat(const ParaFormat& format);
    void EndDown();

    // Pixels for a twips value at this control's resolution.
    double TwipsToPixels(int twips) const;

private:
    int selStart = 0;
};

// A Windows RGB value as a colour.
QColor ColorFromRGB(uint32_t rgb);
