/*
 * Maps each refusal kind to its message and to the right behind it, and turns a missing right into
 * either that message (check, checkPayment) or a thrown Refusal (require). check asks
 * session.rights() for the right that rightOf picks, and falls back to denialMessage only when the
 * right is missing. Administrator status comes from the user name alone. requireAdministrator and
 * requireAdministratorPage guard administrator-only work; the first also records refused critical
 * attempts in the action journal.
 */
#include "safety/rights.h"

#include "common/errors.h"
#include "safety/journal.h"
#include "store/databasesession.h"

namespace Rights {

QString denialMessage(Denial denial)
{
    switch (denial) {
    case Denial::EnterPayment:
        return QStringLiteral("Вы не имеете полномочий на ввод оплаты, обратитесь к администратору программы.");
    case Denial::ChangePaymentTable:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы оплат, обратитесь к администратору программы.");
    case Denial::ChangePayment:
        return QStringLiteral("Вы не имеете полномочий на изменение оплаты, обратитесь к администратору программы.");
    case Denial::DeletePayment:
        return QStringLiteral("Вы не имеете полномочий на удаление оплаты, обратитесь к администратору программы.");
    case Denial::ChangeOthersPayments:
        return QStringLiteral("Вы не имеете полномочий на изменение оплат, внесенных другими пользователями, обратитесь к "
                              "администратору программы.");
    case Denial::ChangeCharges:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы начислений, обратитесь к администратору программы.");
    case Denial::ChangeClients:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к администратору "
                              "программы.");
    case Denial::OpenStatistics:
        return QStringLiteral("Вы не имеете полномочий на открытие формы статистики, обратитесь к администратору программы.");
    case Denial::DisconnectClients:
        return QStringLiteral("Вы не имеете полномочий на отключение/подключение клиентов, обратитесь к администратору "
                              "программы.");
    case Denial::ChangeRequests:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы заявок клиентов, обратитесь к администратору "
                              "программы.");
    case Denial::ChangeEquipment:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы оборудования клиентов, обратитесь к "
                              "администратору программы.");
    case Denial::ChangeExpenses:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы Расходных ордеров, обратитесь к администратору "
                              "программы.");
    case Denial::DeleteExpenses:
        return QStringLiteral("Вы не имеете полномочий на изменение таблицы расходов, обратитесь к администратору программы.");
    }
    // Reached only for a value outside the listed cases, which gets an empty text.
    return {};
}

// Several denials share one right: EnterPayment and ChangePaymentTable both need EnterPayments,
// and ChangePayment and DeletePayment both test only EditOwnPayments. Rows entered by other
// operators are checked through checkPayment instead.
Right rightOf(Denial denial)
{
    switch (denial) {
    case Denial::EnterPayment:
    case Denial::ChangePaymentTable: return Right::EnterPayments;
    case Denial::ChangePayment:
    case Denial::DeletePayment: return Right::EditOwnPayments;
    case Denial::ChangeOthersPayments: return Right::EditOthersPayments;
    case Denial::ChangeCharges: return Right::EditCharges;
    case Denial::ChangeClients: return Right::EditClients;
    case Denial::OpenStatistics: return Right::Statistics;
    case Denial::DisconnectClients: return Right::EditPeriods;
    case Denial::ChangeRequests:
    case Denial::ChangeEquipment: return Right::EditRequests;
    case Denial::ChangeExpenses:
    case Denial::DeleteExpenses: return Right::EditExpenses;
    }
    // Fallback for a value outside the listed cases.
    return Right::EnterPayments;
}

// An empty result means allowed, so callers test isEmpty() rather than a bool.
QString check(const DatabaseSession& session, Denial denial)
{
    return session.rights().has(rightOf(denial)) ? QString() : denialMessage(denial);
}

void require(const DatabaseSession& session, Denial denial)
{
    // Built on check, so the thrown text is the same one a non-throwing caller would show.
    const QString message = check(session, denial);
    if (!message.isEmpty())
        throw Refusal(message);
}

// The row's operator is compared to the session user as an exact string. Example: user "Ivanov"
// changing a row whose operator is "Petrov" gives own=false, so EditOthersPayments decides. If
// that right is missing, the result is the ChangePayment text, or the DeletePayment text when
// deleting.
QString checkPayment(const DatabaseSession& session, const QString& operatorOfRow, bool deleting)
{
    const bool own = operatorOfRow == session.user();
    const bool allowed = session.rights().has(own ? Right::EditOwnPayments : Right::EditOthersPayments);
    if (allowed)
        return {};
    return denialMessage(deleting ? Denial::DeletePayment : Denial::ChangePayment);
}

bool isAdministrator(const QString& user)
{
    // An empty user and "@" count as administrator along with the literal name; the comparison is
    // exact and case-sensitive.
    return user.isEmpty() || user == QLatin1String("@") || user == QStringLiteral("Администратор");
}

QString criticalMessage()
{
    return QStringLiteral("Данная операция относится к критическим, ее выполнение разрешено только пользователю "
                          "\"Администратор\", нажмите в меню \"Открыть\" - \"Сеанс другого пользователя\" и войдите под "
                          "именем \"Администратор\".");
}

// An administrator passes without any journal line. Anyone else gets the journal line of `what`
// written before the throw, so the refused attempt stays recorded even though the caller only sees
// the Refusal.
void requireAdministrator(DatabaseSession& session, Critical what)
{
    if (isAdministrator(session.user()))
        return;
    QString line;
    switch (what) {
    case Critical::DirectQuery: line = QStringLiteral("Попытка выполнить прямой запрос к базе без полномочий "); break;
    case Critical::Reorganize: line = QStringLiteral("Попытка выполнить реорганизацию без полномочий"); break;
    case Critical::Merge: line = QStringLiteral("Попытка выполнить слияние баз без полномочий"); break;
    case Critical::OpenInOtherProgram: line = QStringLiteral("Попытка открыть базу в сторонней программе без полномочий"); break;
    case Critical::MoveOldData:
        line = QStringLiteral("Попытка выполнить вывод устаревших данных в другую базу без полномочий");
        break;
    // Silent leaves `line` empty, so nothing is journaled and only the Refusal follows.
    case Critical::Silent: break;
    }
    if (!line.isEmpty())
        Journal::write(session, line);
    // Every kind, Silent included, ends in the same critical message.
    throw Refusal(criticalMessage());
}

QString administratorPageMessage()
{
    return QStringLiteral("Вход на эту закладку разрешен только пользователю \"Администратор\", нажмите в меню \"Открыть\" - "
                          "\"Сеанс другого пользователя\" и войдите под именем \"Администратор\".");
}

// Unlike requireAdministrator, this writes no journal line, which is why a const session is
// enough.
void requireAdministratorPage(const DatabaseSession& session)
{
    if (!isAdministrator(session.user()))
        throw Refusal(administratorPageMessage());
}

} // namespace Rights
