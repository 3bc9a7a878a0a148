/*
 * Shows the register of custom fields in a read-only, single-selection table and runs the commands
 * that add, change and remove them. Each command first checks the session, then runs the dialog
 * (or the runner set for tests), then hands the entered values to CustomFields inside attempt().
 * attempt() shows a Refusal as a notice and any other TarvenaError as a failure. After a command
 * goes through, reload() rereads the register into m_fields, whose entries the table rows mirror
 * index for index. The page then emits fieldsChanged().
 */
#include "queries/gui/customfieldspage.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/rights.h"
#include "store/databasesession.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

CustomFieldsPage::CustomFieldsPage(DatabaseSession* session, Prompter& prompter, QWidget* parent)
    : QGroupBox(QStringLiteral("Новые столбцы в таблицах"), parent)
    , m_session(session)
    , m_prompter(prompter) {
    setObjectName(QStringLiteral("customFieldsPage"));
    m_list = new QTableWidget(0, 3, this);
    m_list->setObjectName(QStringLiteral("fieldList"));
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("Таблица"), QStringLiteral("Поле"), QStringLiteral("Тип поля")});
    // Whole rows, one at a time, with no editing in place. currentRow() is what change and remove
    // act on, as an index into m_fields.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);

    m_add = new QPushButton(QStringLiteral("Добавить запись"), this);
    m_add->setObjectName(QStringLiteral("addField"));
    m_change = new QPushButton(QStringLiteral("Изменить запись"), this);
    m_change->setObjectName(QStringLiteral("changeField"));
    m_remove = new QPushButton(QStringLiteral("Удалить запись"), this);
    m_remove->setObjectName(QStringLiteral("removeField"));
    connect(m_add, &QPushButton::clicked, this, [this] { addField(); });
    connect(m_change, &QPushButton::clicked, this, [this] { changeField(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeField(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_change);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    // With a null session the list stays empty and all three buttons are disabled.
    reload();
}

void CustomFieldsPage::setSession(DatabaseSession* session) {
    m_session = session;
    reload();
}

void CustomFieldsPage::reload() {
    OperationScope op(QStringLiteral("CustomFieldsPage::reload"));
    // Cleared first, so a failed read leaves an empty list rather than the previous register. The
    // DbError is shown through the prompter and not thrown on.
    m_fields.clear();
    if (m_session) {
        try {
            m_fields = CustomFields::list(m_session->db());
        } catch (const DbError& e) {
            m_prompter.failed(e);
        }
    }
    m_list->setRowCount(int(m_fields.size()));
    for (int r = 0; r < m_fields.size(); ++r) {
        const CustomField& f = m_fields.at(r);
        m_list->setItem(r, 0, new QTableWidgetItem(f.table));
        m_list->setItem(r, 1, new QTableWidgetItem(f.name));
        m_list->setItem(r, 2, new QTableWidgetItem(f.typeName()));
    }
    // Selects the first row when nothing is current, so change and remove have a field to act on.
    if (!m_fields.isEmpty() && m_list->currentRow() < 0)
        m_list->setCurrentCell(0, 0);
    const bool open = m_session != nullptr;
    m_add->setEnabled(open);
    // Add needs only an open session; change and remove also need at least one registered field.
    m_change->setEnabled(open && !m_fields.isEmpty());
    m_remove->setEnabled(open && !m_fields.isEmpty());
}

const CustomField* CustomFieldsPage::currentField() const {
    const int r = m_list->currentRow();
    // Row r of the table is entry r of m_fields, as reload() writes them. The pointer stays valid
    // only until the next reload().
    return r >= 0 && r < m_fields.size() ? &m_fields.at(r) : nullptr;
}

std::optional<CustomFields::NewField> CustomFieldsPage::runDialog(FieldDialog::Mode mode,
                                                                  const CustomField* field) {
    // A runner set from outside replaces the modal dialog entirely, so tests can answer without a
    // window.
    if (m_runDialog)
        return m_runDialog(mode, field);
    FieldDialog dialog(mode, this);
    if (field)
        dialog.setField(*field);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.field();
}

bool CustomFieldsPage::mayChange() {
    if (!m_session)
        return false;
    // Refused before the dialog opens, so that nobody types a field in vain.
    if (!Rights::isAdministrator(m_session->user())) {
        m_prompter.inform(Rights::criticalMessage());
        return false;
    }
    // An empty text means the change may go ahead; otherwise the text is the reason, shown to the
    // user as it is.
    const QString refusal = m_session->exclusiveRefusal();
    if (!refusal.isEmpty()) {
        m_prompter.inform(refusal);
        return false;
    }
    return true;
}

bool CustomFieldsPage::attempt(const std::function<void()>& change) {
    // A Refusal is shown as a plain notice and a TarvenaError through failed(). Any other
    // exception passes on to the caller.
    try {
        change();
        return true;
    } catch (const Refusal& e) {
        m_prompter.inform(e.message());
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    return false;
}

void CustomFieldsPage::addField() {
    OperationScope op(QStringLiteral("TForm3.AddFieldClick"));
    if (!mayChange())
        return;
    const std::optional<CustomFields::NewField> f = runDialog(FieldDialog::Mode::Add, nullptr);
    // A closed dialog or a blank name ends the command without any notice.
    if (!f || f->name.trimmed().isEmpty())
        return;
    if (attempt([&] { CustomFields::add(*m_session, *f, m_prompter); })) {
        reload();
        // The new row is found again by table and stored name, because reload() orders rows by
        // table and name. For example, a field typed as "my field" is looked up as "my_field".
        for (int r = 0; r < m_fields.size(); ++r)
            if (m_fields.at(r).table == f->table &&
                m_fields.at(r).name == CustomFields::normalizedName(f->name))
                m_list->setCurrentCell(r, 0);
        emit fieldsChanged();
    }
}

void CustomFieldsPage::changeField() {
    OperationScope op(QStringLiteral("TForm3.ChangeFieldClick"));
    const CustomField* current = currentField();
    if (!current || !mayChange())
        return;
    // Copied, so the values used below do not depend on m_fields, which reload() replaces.
    const CustomField field = *current;
    const std::optional<CustomFields::NewField> f = runDialog(FieldDialog::Mode::Change, &field);
    if (!f)
        return;
    // Only the sum flag and the caption come from the dialog; the id keeps the table, name and
    // type of the stored field.
    if (attempt([&] { CustomFields::change(*m_session, field.id, f->sum, f->caption); })) {
        const int row = m_list->currentRow();
        reload();
        // Keeps the same row selected, clamped to the last one. For example, row 4 with three
        // fields left selects row 2.
        m_list->setCurrentCell(std::min(row, int(m_fields.size()) - 1), 0);
        emit fieldsChanged();
    }
}

void CustomFieldsPage::removeField() {
    OperationScope op(QStringLiteral("TForm3.RemoveFieldClick"));
    const CustomField* current = currentField();
    // There is no mayChange() here. The question is asked inside CustomFields::remove, and any
    // refusal it throws is shown by attempt().
    if (!current || !m_session)
        return;
    const CustomField field = *current;
    bool removed = false;
    // Reloads and signals only when remove went through and the user said yes. An answer of no
    // leaves the list as it is.
    if (attempt([&] {
            removed = CustomFields::remove(*m_session, field.table, field.name, m_prompter);
        }) &&
        removed) {
        reload();
        emit fieldsChanged();
    }
}
