/*
 * Paints one row of texts under the columns of a table view. It repaints whenever a column is
 * resized or moved, or the view scrolls sideways. Text i belongs to logical column i, so a moved
 * column takes its text along.
 */
#include "register/gui/footerbar.h"

#include "common/money.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

FooterBar::FooterBar(QTableView* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    QHeaderView* header = view->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { update(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { update(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FooterBar::setTexts(const QStringList& texts)
{
    m_texts = texts;
    update();
}

// The height is one line of text plus 8 pixels of margin. The width of 100 is only a hint, because
// the expanding size policy stretches it.
QSize FooterBar::sizeHint() const { return {100, fontMetrics().height() + 8}; }

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().mid().color());
    p.drawLine(0, 0, width(), 0);
    p.setPen(palette().windowText().color());
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    const QHeaderView* header = m_view->horizontalHeader();
    QWidget* top = window();
    // This is where the grid's viewport starts, seen from this widget. sectionViewportPosition
    // counts from the viewport and is already shifted by horizontal scrolling, so adding both
    // places each text under its cell.
    const int offset = mapFrom(top, m_view->viewport()->mapTo(top, QPoint(0, 0))).x();
    for (int c = 0; c < m_texts.size(); ++c) {
        if (m_texts.at(c).isEmpty() || header->isSectionHidden(c))
            continue;
        const QRect cell(offset + header->sectionViewportPosition(c) + 3, 0, header->sectionSize(c) - 6, height());
        // Amounts and counts stand right, like the amounts above them.
        const bool number = Money::parse(m_texts.at(c)).has_value();
        p.drawText(cell, Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft), m_texts.at(c));
    }
}
