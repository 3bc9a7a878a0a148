/*
 * Builds the settings page for field captions and for which grid columns are shown. Each caption
 * edit writes straight into section kolon of stolb.ini and calls displayChanged. Each entry of the
 * checkable list maps to one or more (grid, column) pairs, which it shows or hides through the
 * context's setColumnWidth. load refills both halves from stolb.ini and from the grids' current
 * widths. It relies on the edits and the list items having been created in the same order as their
 * tables.
 */
#include "store/gui/columnspage.h"

#include "store/displaysettings.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>

const QList<ColumnsPage::ShownField>& ColumnsPage::shownFields()
{
    // Built once, on the first call. The list rows are filled from this table in order, so row i
    // of the list is entry i here.
    static const QList<ShownField> fields = [] {
        QList<ShownField> f;
        const QStringList client{
            QStringLiteral("Ф.И.О."), QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
            QStringLiteral("Улица"), QStringLiteral("Дом"), QStringLiteral("Корпус"), QStringLiteral("Квартира"),
            QStringLiteral("Номер договора"), QStringLiteral("Балланс"), QStringLiteral("Телефон"), QStringLiteral("Моб. телефон"),
            QStringLiteral("Вариант оплаты"), QStringLiteral("Филиал"), QStringLiteral("Дата подключения"),
            QStringLiteral("Дата договора"), QStringLiteral("V_CRIPT"), QStringLiteral("Дата окон догов")};
        // Client fields go to grid 1, column i+1. The first 14 get width 100 and the rest get 50.
        // For example, "Номер договора" at i 8 becomes column 9 with width 100, and "V_CRIPT" at i
        // 16 becomes column 17 with width 50.
        for (int i = 0; i < client.size(); ++i)
            f.append({client.at(i), {{1, i + 1}}, i < 14 ? 100 : 50});
        // Payments: 3 base, 4 additional, 5 penalty, 6 document, 7 way, 8 operator, 9 entered, 10 purpose.
        // Charges: 2 base, 3 additional, 4 penalty, 5 purpose.
        f.append({QStringLiteral("Абонентская плата "), {{2, 3}, {3, 2}}, 50});
        f.append({QStringLiteral("Дополнительная плата "), {{2, 4}, {3, 3}}, 50});
        f.append({QStringLiteral("Пеня "), {{2, 5}, {3, 4}}, 50});
        f.append({QStringLiteral("Номер платежки"), {{2, 6}}, 50});
        f.append({QStringLiteral("Порядок оплаты"), {{2, 7}}, 100});
        f.append({QStringLiteral("Оператор"), {{2, 8}}, 50});
        f.append({QStringLiteral("Время операции"), {{2, 9}}, 100});
        f.append({QStringLiteral("Назначение доп платы"), {{2, 10}, {3, 5}}, 50});
        return f;
    }();
    return fields;
}

ColumnsPage::ColumnsPage(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_stolb(context.programFolder + QStringLiteral("stolb.ini"))
    , m_shown(new QListWidget(this))
{
    setObjectName(QStringLiteral("columnsPage"));
    auto* captionsBox = new QGroupBox(QStringLiteral("Названия полей"), this);
    auto* scroll = new QScrollArea(captionsBox);
    scroll->setWidgetResizable(true);
    auto* formHost = new QWidget;
    auto* form = new QFormLayout(formHost);
    for (const FieldCaption& c : FieldCaptions::all()) {
        auto* edit = new QLineEdit(formHost);
        // The object name is built from the key, so each edit can be found by its field key.
        edit->setObjectName(QStringLiteral("caption_") + c.key);
        const QString key = c.key;
        // textEdited fires only when the user types, not on the setText calls in load, so loading
        // never rewrites stolb.ini. The key is captured by value because the lambda outlives the
        // loop.
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& text) {
            m_stolb.writeString(QStringLiteral("kolon"), key, text);
            if (m_context.displayChanged)
                m_context.displayChanged();
        });
        form->addRow(c.defaultText, edit);
        // m_captions follows the order of FieldCaptions::all(), and load reaches each edit by that
        // index.
        m_captions << edit;
    }
    scroll->setWidget(formHost);
    auto* cl = new QVBoxLayout(captionsBox);
    cl->addWidget(scroll);

    auto* shownBox = new QGroupBox(QStringLiteral("Показывать поля"), this);
    auto* sl = new QVBoxLayout(shownBox);
    m_shown->setObjectName(QStringLiteral("shownFields"));
    sl->addWidget(m_shown);
    for (const ShownField& f : shownFields()) {
        auto* item = new QListWidgetItem(f.caption, m_shown);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Every item starts checked. load then sets the real state from the grid widths.
        item->setCheckState(Qt::Checked);
    }
    connect(m_shown, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The row number indexes shownFields(). This holds because the list was filled from that
        // table in the same order.
        const ShownField& f = shownFields().at(m_shown->row(item));
        if (!m_context.setColumnWidth)
            return;
        // Unchecked gives width 0, which load later reads back as hidden. Checked restores the
        // entry's fixed width.
        for (const auto& [grid, column] : f.columns)
            m_context.setColumnWidth(grid, column, item->checkState() == Qt::Checked ? f.width : 0);
    });

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(captionsBox, 3);
    layout->addWidget(shownBox, 2);
    load();
}

void ColumnsPage::load()
{
    const QList<FieldCaption>& all = FieldCaptions::all();
    for (int i = 0; i < all.size(); ++i)
        m_captions.at(i)->setText(FieldCaptions::read(m_stolb, all.at(i).key));
    // itemChanged is blocked while the check states are set, so loading does not resize any grid
    // column.
    const QSignalBlocker block(m_shown);
    for (int i = 0; i < m_shown->count(); ++i) {
        const ShownField& f = shownFields().at(i);
        // Only the first column of an entry decides its state; for example, the payments' base fee
        // is judged by grid 2, column 3. Without a columnWidth callback every entry is shown
        // unchecked.
        const bool shown = m_context.columnWidth && m_context.columnWidth(f.columns.first().first, f.columns.first().second) > 0;
        m_shown->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
}
