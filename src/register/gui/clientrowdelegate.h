#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Draws the rows of the client list: debtors in the debtor colour (a selected row in the
// selection's colours), the connected flag as a green or red mark.
class ClientRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor debtorColour = Qt::red;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

