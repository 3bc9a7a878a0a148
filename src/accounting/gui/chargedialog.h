#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QDialog>
#include <QMap>

class DatabaseSession;
class Progress;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The charge dialog of "Начислить" and "Изменить": month, year, the three amounts, the purpose of
// the additional fee (from "nazn.xxl"), the penalty estimate with the button that copies it into
// the penalty field, and the user-defined fields of the charges. Saving goes through the charge
// service; a refusal is shown and the dialog stays open with what was typed.
class ChargeDialog : public QDialog {
    Q_OBJECT
public:
    struct Context {
        DatabaseSession* session = nullptr;
        Prompter* prompter = nullptr;
        Progress* progress = nullptr;
        QString programFolder; // with a trailing "/"
        QString currency;
        bool penaltyHidden = false; // the penalty column of the payments grid is hidden
    };

    ChargeDialog(const Context& context, QWidget* parent = nullptr);

    // A new charge of `client` for `period`, with the proposed base fee.
    void prepareNew(int client, const Period& period, Money base);
    // The stored charge `key`; false (after telling the user) when it cannot be edited.
    bool prepareEdit(qint64 key);

    // The key of the charge stored by the last save (0 before).
    qint64 storedKey() const { return m_key; }

    QComboBox* monthField() const { return m_month; }
    QComboBox* yearField() const { return m_year; }
    QLineEdit* baseField() const { return m_base; }
    QLineEdit* extraField() const { return m_extra; }
    QLineEdit* penaltyField() const { return m_penalty; }
    QComboBox* purposeField() const { return m_purpose; }
    QLabel* estimateLabel() const { return m_estimate; }
    QToolButton* estimateButton() const { return m_takeEstimate; }
    QLineEdit* customField(const QString& name) const { return m_custom.value(name); }

    // Stores the charge; true when stored (the dialog then closes).
    bool save();

private:
    void buildCustomFields();
    void showEstimate(int client, const Period& period);
    void setPeriod(const Period& period);
    static QString amountText(Money m);

    Context m_context;
    int m_client = 0;
    qint64 m_key = 0; // 0: a new charge
    Money m_suggestion;
    QComboBox* m_month;
    QComboBox* m_year;
    QLineEdit* m_base;
    QLineEdit* m_extra;
    QLineEdit* m_penalty;
    QLabel* m_penaltyCaption;
    QComboBox* m_purpose;
    QLabel* m_estimate;
    QToolButton* m_takeEstimate;
    QMap<QString, QLineEdit*> m_custom;
    class QFormLayout* m_form;
};
