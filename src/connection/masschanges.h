#pragma once

#include <QDate>
#include <QString>

class DatabaseSession;
class Progress;

// The upper group of the window "Массовые изменения": one column of VevoR rewritten for every
// client that holds a given value.
//
// Each change checks the right to change client data, checks its input, takes the undo
// snapshot ("Массовое изменение данных клиентов") and then, in one write transaction, runs its
// one statement with bound values and writes a journal line with the number of clients changed.
// Refusals throw Refusal with the message for the user and store nothing; a failing statement
// throws DbError and stores nothing. Each returns the number of clients changed and sets the
// session's data-changed mark when there were any.
class MassChanges {
public:
    // Clients connected strictly after `after` and strictly before `before` get `day` as their
    // connection date.
    static int setConnectionDate(DatabaseSession& session, Progress& progress, const QDate& after, const QDate& before,
                                 const QDate& day);
    // Values compare as stored: exactly, letter case included; "%" and "_" are plain letters.
    static int renameStreet(DatabaseSession& session, Progress& progress, const QString& from, const QString& to);
    static int renameBranch(DatabaseSession& session, Progress& progress, const QString& from, const QString& to);
    static int renameBlock(DatabaseSession& session, Progress& progress, const QString& from, const QString& to);
    // Payment variants as typed (digits only). The new one must be in the tariff table, checked
    // inside the transaction that rewrites the clients.
    static int replaceTariff(DatabaseSession& session, Progress& progress, const QString& from, const QString& to);

    static QString emptyFieldsMessage(); // "На всякий случай, заполните поля, что на что менять?"
    static QString undoHint();

private:
    static int renameText(DatabaseSession& session, Progress& progress, const QString& column, const QString& caption,
                          const QString& from, const QString& to);
};
