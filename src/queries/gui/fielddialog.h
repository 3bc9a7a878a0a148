#pragma once

#include "queries/customfields.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The dialog of one custom field: "Определение поля" to add one, "Изменение поля" to change the
// sum flag and caption of one (table, name and type are then shown but locked). The sum flag
// and the caption exist only for a money field of Oplata or Nach and are cleared whenever the
// table or the type changes.
class FieldDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Change };

    explicit FieldDialog(Mode mode, QWidget* parent = nullptr);
    // Shows a registered field (for changing it).
    void setField(const CustomField& field);
    // What the user entered; the name with blanks as "_".
    CustomFields::NewField field() const;

    QComboBox* tableBox() const { return m_table; }
    QLabel* tableDescription() const { return m_description; }
    QLineEdit* nameEdit() const { return m_name; }
    QComboBox* typeBox() const { return m_type; }
    QCheckBox* sumBox() const { return m_sum; }
    QLineEdit* captionEdit() const { return m_caption; }

private:
    void tableOrTypeChanged();
    void updateSumState();

    Mode m_mode;
    QComboBox* m_table;
    QLabel* m_description;
    QLineEdit* m_name;
    QComboBox* m_type;
    QCheckBox* m_sum;
    QLineEdit* m_caption;
};
