#pragma once

#include "register/clients.h"

#include <QString>

// The client card as the user is typing it, kept in the user's own settings file (program folder,
// user name, ".ini"), section "old", so that a card left unsaved when the program ended
// abnormally can be offered again at the next start. Every write goes to the file at once.
//
// Keys: change (0 no card, 1 adding, 2 changing), tarvena (the client current in the list),
// edit1 surname, combobox1 … combobox7 first name, patronymic, town, street, house, block, flat,
// combobox8 payment variant, edit2 telephone, edit3 contract number, memo1 notes, dateedit1
// contract date, dateedit2 connection date, checkbox1 "не закрывать после сохранения"; besides
// them telemob, datfdog, dateedit3 (contract end) and pole_<column> for the user-defined fields.
class ClientDraft {
public:
    enum class Mode { None = 0, Adding = 1, Changing = 2 };
    enum class Field {
        Surname, FirstName, Patronymic, Town, Street, House, Block, Flat, Variant, Phone, Contract,
        Notes, ContractDate, ConnectedOn, Mobile, Card, ContractEnd
    };

    struct Contents {
        Mode mode = Mode::None;
        int client = 0;        // the client current in the list when the card was opened
        bool keepOpen = false; // "не закрывать после сохранения"
        ClientRecord record;   // the texts of the fields (number = client when changing)
    };

    ClientDraft(const QString& programFolder, const QString& user);
    QString path() const { return m_path; }

    // A card is opened: the old draft is erased, the mode and the current client written.
    // Each write returns false when the file cannot be written.
    bool start(Mode mode, int client);
    bool write(Field field, const QString& text);
    bool writeCustom(const QString& column, const QString& text);
    bool writeKeepOpen(bool on);
    // Every field of the record (the card of a client being changed is filled at once).
    bool writeAll(const ClientRecord& record);
    // The card was saved or closed: nothing is left to restore.
    bool clear();

    bool isPending() const;
    Contents load() const;

    // True when an unfinished card of this user waits to be restored.
    static bool pending(const QString& programFolder, const QString& user);
    static QString key(Field field);

private:
    QString m_path;
};
