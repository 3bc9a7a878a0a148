#pragma once

#include "register/clientdraft.h"
#include "register/clients.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <optional>

class DatabaseSession;
class Prompter;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QUrl;

// The client card, "Добавление клиента" or "Изменение данных": every field of a client with the
// captions of stolb.ini, the drop-down lists of the list files, the tariff picker, the
// user-defined fields of VevoR below the standard ones, and the telephone call. Everything typed
// goes to the draft at once, so that a card left open when the program ends can be restored.
// Saving runs the checks and questions of Clients; the card stays open with its contents when a
// check refuses.
class ClientCard : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Change };
    // What "Сохранить и напечатать" prints (settings Zaiyv/RadioButton: 1, 2, 3).
    enum class PrintChoice { Both = 1, ApplicationOnly = 2, ContractOnly = 3 };
    using UrlOpener = std::function<bool(const QUrl&)>;
    using DocumentPrinter = std::function<void(DatabaseSession&, Prompter&, int client, PrintChoice)>;

    // "Добавить": the card of a new client, modal. The number of the last client saved, nullopt
    // when none was (or the right is missing: the message is shown and no card opens).
    static std::optional<int> add(DatabaseSession& session, Prompter& prompter, QWidget* parent);
    // "Изменить": the card of client `number`, modal. True when it was saved.
    static bool edit(DatabaseSession& session, Prompter& prompter, int number, QWidget* parent);
    // At start, after log-in: when the user left a card unsaved, tells "Имеется незаконченная
    // операция." and shows that card again with what was typed. The number saved, or nullopt.
    static std::optional<int> restoreDraft(DatabaseSession& session, Prompter& prompter, QWidget* parent);

    // "Позвонить клиенту": hands "tel:<number>" to the system. Tells the user when there is no
    // number or when no program took the request; true when the request was taken.
    static bool call(const QString& phone, Prompter& prompter);
    // Replaces the system's URL opener (QDesktopServices::openUrl); an empty one restores it.
    static void setUrlOpener(UrlOpener opener);
    // The printing of contract and application; without it "Сохранить и напечатать" is disabled.
    static void setDocumentPrinter(DocumentPrinter printer);

    // An empty card; the static functions fill and show it. `client` is the client changed
    // (Change) or the one current in the list (Add, 0 for none).
    ClientCard(DatabaseSession& session, Prompter& prompter, Mode mode, int client, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    // Fills the fields (and so the draft) from a record.
    void fill(const ClientRecord& record);
    // The fields as a record, with the stamp of the client as it was read.
    ClientRecord record() const;
    void setKeepOpen(bool on);

    // "Сохранить": true when the client was stored. Closes the card after a change, and after an
    // add unless "не закрывать после сохранения" is ticked (the card is then cleared for the next
    // client).
    bool save();
    // "Сохранить и напечатать".
    bool saveAndPrint();
    std::optional<int> lastSaved() const { return m_saved; }

    // "Закрыть", Escape and the window's close button: the draft is erased.
    void reject() override;

signals:
    void saved(int number);

private:
    QLineEdit* lineField(const QString& name, int width);
    QComboBox* comboField(const QString& name, int width, const QStringList& items, bool sorted);
    QWidget* dateField(QLineEdit** edit, const QString& name);
    void track(QLineEdit* edit, ClientDraft::Field field);
    void track(QComboBox* box, ClientDraft::Field field);
    void upperCase(QLineEdit* edit);
    void draftWrite(bool ok);
    void clearForNext();
    void closeOrClear();
    void pickTariff();
    bool store();

    DatabaseSession& m_session;
    Prompter& m_prompter;
    Mode m_mode;
    int m_client;
    ClientDraft m_draft;
    bool m_useDraft;
    bool m_draftFailed = false;
    QString m_stamp;
    std::optional<int> m_saved;

    QLineEdit* m_surname;
    QComboBox* m_firstName;
    QComboBox* m_patronymic;
    QComboBox* m_town;
    QComboBox* m_street;
    QComboBox* m_house;
    QComboBox* m_block;
    QComboBox* m_flat;
    QLineEdit* m_contractDate = nullptr;
    QLineEdit* m_connectedOn = nullptr;
    QLineEdit* m_phone;
    QLineEdit* m_mobile;
    QLineEdit* m_contract;
    QLineEdit* m_card;
    QLineEdit* m_contractEnd = nullptr;
    QLineEdit* m_variant;
    QPlainTextEdit* m_notes;
    QHash<QString, QLineEdit*> m_custom; // by column name
    QCheckBox* m_keepOpen;
    QButtonGroup* m_printChoice;
    QPushButton* m_saveAndPrint;
};
