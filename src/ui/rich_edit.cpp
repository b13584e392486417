#include "ui/rich_edit.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

QColor ColorFromRGB(uint32_t rgb) {
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

CRichEditUI::CRichEditUI(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
}

int CRichEditUI::GetTextLength() const {
    // The document counts a final paragraph separator that holds no character.
    return document()->characterCount() - 1;
}

void CRichEditUI::SetSel(int start, int end) {
    int length = GetTextLength();
    if (end < 0 || end > length)
        end = length;
    // A negative start puts the caret at the end of the range (the end of the text for
    // (-1, -1)), as the chat display appends.
    start = start < 0 ? end : std::min(start, end);
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
    selStart = start;
}

void CRichEditUI::ReplaceSel(const QString& text) {
    QTextCursor c = textCursor();
    int start = c.selectionStart();
    // Inserted text starts plain: it does not carry the format of what stands before it.
    c.insertText(text, QTextCharFormat());
    int end = c.position();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void CRichEditUI::SetSelectionCharFormat(const CharFormat& format) {
    QTextCharFormat f;
    if (format.dwMask & CFM_COLOR)
        f.setForeground(ColorFromRGB(format.crTextColor));
    if (format.dwMask & CFM_LINK) {
        f.setAnchor(format.bLink);
        f.setProperty(QTextFormat::UserProperty, format.bLink);
    }
    if (format.dwMask & (CFM_UNDERLINE | CFM_UNDERLINETYPE))
        f.setFontUnderline(format.bUnderline);
    QTextCursor c = textCursor();
    c.mergeCharFormat(f);
    setTextCursor(c);
}

double CRichEditUI::TwipsToPixels(int twips) const {
    return double(twips) * logicalDpiX() / 1440.0;
}

void CRichEditUI::SetParaFormat(const ParaFormat& format) {
    if (!(format.dwMask & PFM_STARTINDENT))
        return;
    QTextCursor c = textCursor();
    QTextBlockFormat f;
    f.setLeftMargin(TwipsToPixels(format.dxStartIndent));
    c.mergeBlockFormat(f);
    setTextCursor(c);
}

void CRichEditUI::EndDown() {
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
