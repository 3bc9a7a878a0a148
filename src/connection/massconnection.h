#pragma once

#include "common/money.h"
#include "register/clientfilter.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class DatabaseSession;
class Progress;
class Prompter;

// A client as the log of a bulk run lists him.
struct MassClient {
    int number = 0;
    bool connected = true;
    QString surname, firstName, patronymic, branch, street, block, house, flat, phone, contract, notes, card;
    QDate connectedOn, contractDate;
    std::optional<int> variant;
    Money balance;
};

// The lower group of the window "Массовые изменения": disconnecting or reconnecting many clients
// at once, the clients of the list below or above a balance, or the clients the user selected.
//
// A run has two halves. prepare() runs on the thread of the session the user works with: the
// right, the questions, the backup offer and the undo snapshot. run() then works on whatever
// thread calls it, with a session of that thread (a companion of the user's session when the
// window runs it on a worker thread): one write transaction, a savepoint per client, so that a
// crash leaves all or nothing while "Отменить" keeps the clients done so far.
class MassConnection {
public:
    enum class Action { Disconnect, Connect };
    enum class Scope { Threshold, Selected };

    struct Request {
        Action action = Action::Disconnect;
        Scope scope = Scope::Threshold;
        // Threshold: the clients of `list` with a balance below it (disconnecting) or above it
        // (connecting), in the list's order.
        Money threshold;
        ClientFilter list;
        bool dvCryptOnly = false;  // only clients with a conditional-access identifier
        std::vector<int> clients;  // Selected: in the order of selection
        QDate day;                 // the day of disconnection or reconnection
    };

    struct Row {
        MassClient client;
        bool done = false;
        QString reason; // why a client was skipped
    };

    struct Report {
        QDateTime started;
        std::vector<Row> rows; // the clients touched or skipped, in the order of the run
        int done = 0;
        bool cancelled = false;
    };

    // A threshold as typed ("-0,01", "100.5", "1 000"); throws Refusal for anything else.
    static Money parseThreshold(const QString& text);

    // The questions before a run. Threshold runs ask whether to go on; disconnecting then
    // offers to update the backup copy, connecting asks "Создать копию для отката этого
    // действия?". The undo snapshot is taken here, before the first change (after Yes where a
    // question offers it). False when the user stopped the run. Throws Refusal without the right.
    static bool prepare(DatabaseSession& session, Prompter& prompter, Progress& progress, const Request& request);

    // The run. Reports "Обработано … % записей." and stops before the next client when cancel is
    // requested; the clients done stay. A client that cannot be changed (already in the wanted
    // state, a period that would overlap, two open periods) is skipped and listed with the
    // reason. Throws Refusal (right, day) and DbError (nothing of the run is stored then).
    static Report run(DatabaseSession& session, const Request& request, Progress& progress);

    // "Спрашивать": goes through the clients of request.list from the first and, for each one
    // connected with a balance below the threshold (disconnecting) or disconnected with a balance
    // above it (connecting), asks "Отключить клиента <full name> ?" ("Подключить …"), Yes/No/Cancel.
    // Yes disconnects (reconnects) him today as "Отключить сегодня" does, Cancel stops. A client
    // who cannot be changed is told with the reason and the run goes on. Returns the number changed.
    // `reconnected` (when given) follows each client connected, as the reconnection fee does after
    // "Подключить сегодня".
    static int askEach(DatabaseSession& session, Prompter& prompter, Progress& progress, const Request& request,
                       const std::function<void(int client)>& reconnected = {});

    // B1 of the log: "Клиенты отключенные массовым методом 2026-12-14 10:00:00" and its twin.
    static QString title(Action action, const QDateTime& started);
    // The note under a log with red rows.
    static QString footnote(Action action);
    // The notice after a run on selected clients without the log.
    static QString summary(Action action, int count);
    static QString question();
    static QString undoHint(Action action);
};
