#include "ui/list_ui.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

CListUI::CListUI(QWidget* parent) : QScrollArea(parent), body(new QWidget), layout(nullptr) {
    body->setObjectName(QStringLiteral("listbody"));
    layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addStretch(1);
    setWidget(body);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

QWidget* CListUI::GetItemAt(int index) const {
    return index >= 0 && index < GetCount() ? rows[size_t(index)] : nullptr;
}

int CListUI::GetItemIndex(QWidget* row) const {
    auto it = std::find(rows.begin(), rows.end(), row);
    return it == rows.end() ? -1 : int(it - rows.begin());
}

QWidget* CListUI::RowOf(QWidget* control) const {
    for (QWidget* w = control; w; w = w->parentWidget())
        if (GetItemIndex(w) >= 0)
            return w;
    return nullptr;
}

bool CListUI::Add(QWidget* row) {
    return AddAt(row, GetCount());
}

bool CListUI::AddAt(QWidget* row, int index) {
    if (!row || index < 0 || index > GetCount() || GetItemIndex(row) >= 0)
        return false;
    row->setParent(body);
    rows.insert(rows.begin() + index, row);
    row->installEventFilter(this);
    for (QWidget* child : row->findChildren<QWidget*>())
        if (!qobject_cast<QAbstractButton*>(child))
            child->installEventFilter(this);
    if (curSel >= index)
        ++curSel;
    Relayout();
    row->show();
    return true;
}

bool CListUI::Remove(QWidget* row) {
    int index = GetItemIndex(row);
    if (index < 0)
        return false;
    rows.erase(rows.begin() + index);
    layout->removeWidget(row);
    row->deleteLater();
    row->hide();
    if (curSel == index)
        curSel = -1;
    else if (curSel > index)
        --curSel;
    Relayout();
    return true;
}

void CListUI::RemoveAll() {
    while (!rows.empty())
        Remove(rows.back());
}

bool CListUI::SetItemIndex(QWidget* row, int index) {
    int from = GetItemIndex(row);
    if (from < 0 || index < 0 || index >= GetCount())
        return false;
    QWidget* selected = GetItemAt(curSel);
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + index, row);
    curSel = selected ? GetItemIndex(selected) : -1;
    Relayout();
    return true;
}

bool CListUI::SelectItem(int index, bool takeFocus) {
    if (index >= GetCount())
        return false;
    if (index < 0)
        index = -1;
    if (takeFocus)
        setFocus();
    if (index == curSel)
        return true;
    int previous = curSel;
    MarkSelected(index);
    if (QWidget* row = GetItemAt(index))
        ensureWidgetVisible(row);
    emit ItemSelected(index, previous);
    return true;
}

void CListUI::UnselectAll() {
    MarkSelected(-1);
}

void CListUI::MarkSelected(int index) {
    if (QWidget* old = GetItemAt(curSel)) {
        old->setProperty("selected", false);
        old->style()->unpolish(old);
        old->style()->polish(old);
    }
    curSel = index;
    if (QWidget* row = GetItemAt(curSel)) {
        row->setProperty("selected", true);
        row->style()->unpolish(row);
        row->style()->polish(row);
    }
}

void CListUI::Relayout() {
    for (QWidget* row : rows)
        layout->removeWidget(row);
    for (size_t i = 0; i < rows.size(); ++i)
        layout->insertWidget(int(i), rows[i]);
}

bool CListUI::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) {
        if (QWidget* row = RowOf(qobject_cast<QWidget*>(watched)))
            SelectItem(GetItemIndex(row));
    }
    return QScrollArea::eventFilter(watched, e);
}
