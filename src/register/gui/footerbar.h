#pragma once

#include <QStringList>
#include <QWidget>

class QTableView;

// One row of totals under a grid, each text under its column, following the grid's column
// widths and horizontal scrolling.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    explicit FooterBar(QTableView* view, QWidget* parent = nullptr);
    void setTexts(const QStringList& texts);
    QStringList texts() const { return m_texts; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTableView* m_view;
    QStringList m_texts;
};
