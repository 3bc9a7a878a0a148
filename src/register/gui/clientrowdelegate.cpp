#include "register/gui/clientrowdelegate.h"

#include "register/clientlistmodel.h"

#include <QPainter>

void ClientRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A selected debtor keeps the selection's own text colour: the debtor colour on the
    // selection's background is hard to read, and the selection already marks the row.
    if (index.data(ClientListModel::DebtorRole).toBool())
        option->palette.setColor(QPalette::Text, debtorColour);
}

void ClientRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(p, option, index);
    if (index.column() != ClientListModel::Connected)
        return;
    const bool on = index.data(ClientListModel::ConnectedRole).toBool();
    const int d = std::min(option.rect.height(), option.rect.width()) / 2;
    const QRect mark(option.rect.center().x() - d / 2, option.rect.center().y() - d / 2, d, d);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(on ? QColor(0x2e, 0x9d, 0x3a) : QColor(0xc6, 0x28, 0x28));
    p->drawEllipse(mark);
    p->restore();
}
