#pragma once

#include "accounting/ledger.h"

#include <QDialog>
#include <QMap>

class DatabaseSession;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;

// The payment dialog of "Изменить" in the payments grid: the row's fields, saved through
// Payments::change (rights, checks, journal line from the old values, balance). A refused save
// keeps the dialog open with what was typed.
class PaymentDialog : public QDialog {
    Q_OBJECT
public:
    // `ways` is the list of ways of payment of this run: a way typed in that is not on it is
    // added after a save.
    PaymentDialog(DatabaseSession& session, Prompter& prompter, const PaymentRow& row, int client, bool penaltyVisible,
                  QStringList& ways, QWidget* parent = nullptr);

    // "Сохранить": true when the row was changed (the dialog then closes).
    bool save();

private:
    DatabaseSession& m_session;
    Prompter& m_prompter;
    PaymentRow m_row;
    int m_client;
    QStringList& m_ways;
    QLineEdit* m_base;
    QLineEdit* m_extra;
    QLineEdit* m_penalty;
    QLineEdit* m_date;
    QLineEdit* m_document;
    QComboBox* m_way;
    QComboBox* m_month;
    QComboBox* m_year;
    QComboBox* m_purpose;
    QMap<QString, QLineEdit*> m_custom;
};
