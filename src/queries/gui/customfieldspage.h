#pragma once

#include "queries/customfields.h"
#include "queries/gui/fielddialog.h"

#include <QGroupBox>
#include <functional>
#include <optional>

class DatabaseSession;
class Prompter;
class QPushButton;
class QTableWidget;

// The group "Новые столбцы в таблицах" of the settings: the registered custom fields and the
// commands that add, change and delete them. Questions and notices go through the prompter;
// the field dialog can be replaced (tests answer it themselves).
class CustomFieldsPage : public QGroupBox {
    Q_OBJECT
public:
    // Shows the dialog for a new field (field == nullptr) or for changing one; nullopt when the
    // user closed it.
    using DialogRunner = std::function<std::optional<CustomFields::NewField>(
        FieldDialog::Mode, const CustomField* field)>;

    CustomFieldsPage(DatabaseSession* session, Prompter& prompter, QWidget* parent = nullptr);
    void setSession(DatabaseSession* session);
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

    // Rereads the register.
    void reload();
    QTableWidget* list() const { return m_list; }
    const QList<CustomField>& fields() const { return m_fields; }
    // The commands of the three buttons, for the current row of the list.
    void addField();
    void changeField();
    void removeField();

signals:
    // A field was added, changed or deleted: the windows that show the tables reread them.
    void fieldsChanged();

private:
    std::optional<CustomFields::NewField> runDialog(FieldDialog::Mode mode,
                                                    const CustomField* field);
    // False (after telling the user) when the register may not be changed now.
    bool mayChange();
    const CustomField* currentField() const;
    // Runs a change and shows its refusal or failure; true when it went through.
    bool attempt(const std::function<void()>& change);

    DatabaseSession* m_session;
    Prompter& m_prompter;
    DialogRunner m_runDialog;
    QList<CustomField> m_fields;
    QTableWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_change;
    QPushButton* m_remove;
};
