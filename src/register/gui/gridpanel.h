#pragma once

#include <QWidget>

// The panel of the three grids: the client list takes the upper half, the payments the left
// part of the lower half (width / 1.6) and the charges the rest.
class GridPanel : public QWidget {
    Q_OBJECT
public:
    explicit GridPanel(QWidget* parent = nullptr) : QWidget(parent) {}
    void setParts(QWidget* clients, QWidget* payments, QWidget* charges);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* m_clients = nullptr;
    QWidget* m_payments = nullptr;
    QWidget* m_charges = nullptr;
};
