/*
 * Lays out three child widgets by hand and recomputes their geometry on every resize.
 */
#include "register/gui/gridpanel.h"

void GridPanel::setParts(QWidget* clients, QWidget* payments, QWidget* charges)
{
    m_clients = clients;
    m_payments = payments;
    m_charges = charges;
    for (QWidget* w : {clients, payments, charges})
        w->setParent(this);
    place();
}

void GridPanel::resizeEvent(QResizeEvent*) { place(); }

void GridPanel::place()
{
    // There is nothing to place until setParts has run. For example, 800×600 gives clients
    // 800×300, payments 500×300 and charges 300×300.
    if (!m_clients)
        return;
    const int h = height();
    const int w = width();
    const int upper = h / 2;
    const int left = int(w / 1.6);
    m_clients->setGeometry(0, 0, w, upper);
    m_payments->setGeometry(0, upper, left, h - upper);
    m_charges->setGeometry(left, upper, w - left, h - upper);
}
