/*
 * Checks the open database and fills the commonest gaps in its data, collecting every finding as a
 * line of one log. run first asks the engine for a quick check. On a damaged file it records only
 * the engine's findings; otherwise it runs repairs inside one WriteScope, where each helper works
 * through a Checker, appends to the shared log and moves the progress bar in a fixed order. The
 * log is then written to the program folder in UTF-8 with CRLF line ends, and the journal entries
 * follow only when repairs ran.
 */
#include "maintenance/databasecheck.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "safety/journal.h"
#include "store/atomicfile.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/filecheck.h"
#include "store/schema.h"
#include "store/writescope.h"

#include <QDir>

namespace DatabaseCheck {
namespace {

// Rows of a statement, counted or read, and the repairs that follow them.
class Checker {
public:
    // Holds references only: the log is the caller's Report::log, so a Checker must not outlive
    // it.
    Checker(Database& db, Progress& progress, QStringList& log) : m_db(db), m_progress(progress), m_log(log) {}

    void bar(int position) { m_progress.setPosition(position); }

    // A missing value that statements can fill: the count and the field's name, then the
    // repair and what it did.
    void nullField(const QString& column, const QString& caption, const QString& valueSql, const QString& valueText)
    {
        // Column names are spliced into the statement text and valueSql is pasted in as an SQL
        // literal, so callers pass fixed names and literals: for Numdog with "''" the repair is
        // UPDATE VevoR SET "Numdog" = '' WHERE "Numdog" IS NULL. valueText only goes into the log.
        // With no null rows nothing is logged or changed.
        const qint64 n = count(QStringLiteral("SELECT count(*) FROM VevoR WHERE \"%1\" IS NULL").arg(column));
        if (n == 0)
            return;
        m_log << QString::number(n) + QStringLiteral(" - записей имеют значение null в поле \"") + caption + u'"';
        m_db.exec(QStringLiteral("UPDATE VevoR SET \"%1\" = %2 WHERE \"%1\" IS NULL").arg(column, valueSql));
        m_log << QStringLiteral("В этих записях значение null в поле \"") + caption
                     + QStringLiteral("\" заменено на значение ") + valueText;
    }

    // A NULL or invalid result converts to 0.
    qint64 count(const QString& sql, const QVariantList& binds = {}) { return m_db.scalar(sql, binds).toLongLong(); }

    Database& db() { return m_db; }
    QStringList& log() { return m_log; }

private:
    Database& m_db;
    Progress& m_progress;
    QStringList& m_log;
};

void clientsWithoutSurname(Checker& c)
{
    QList<qint64> numbers;
    {
        // The numbers are gathered first and the query ends with its block, so the updates below
        // do not run under its open cursor.
        QSqlQuery q = c.db().query(QStringLiteral("SELECT Numba FROM VevoR WHERE Familie IS NULL ORDER BY Numba"));
        while (q.next())
            numbers << q.value(0).toLongLong();
    }
    if (numbers.isEmpty())
        return;
    c.log() << QStringLiteral("Незаполнены обязательные поля в таблице данных о клиентах у следующих записей");
    for (qint64 n : std::as_const(numbers))
        c.log() << QStringLiteral(" фамилия отсутствует,  номер записи ") + QString::number(n);
    c.bar(5);
    for (qint64 n : std::as_const(numbers)) {
        // Familie is forced to empty, while coalesce fills Ime, Otchestvo and Ulitca only where
        // they are null and keeps any value they already hold.
        c.db().exec(QStringLiteral("UPDATE VevoR SET Familie = '', Ime = coalesce(Ime, ''), Otchestvo = coalesce(Otchestvo, ''), "
                                   "Ulitca = coalesce(Ulitca, '') WHERE Numba = ?"),
                    {n});
        c.log() << QStringLiteral("запись ") + QString::number(n) + QStringLiteral(" исправлена");
    }
}

void unknownTariffs(Checker& c)
{
    // These rows are only reported, and nothing is changed. The header line is written once,
    // before the first client found.
    QSqlQuery q = c.db().query(QStringLiteral(
        "SELECT Numba, Varopl FROM VevoR WHERE Varopl NOT IN (SELECT Num FROM tarif) ORDER BY Numba"));
    bool first = true;
    while (q.next()) {
        if (first)
            c.log() << QStringLiteral("Клиенты подключены с тарифами, отсутствующими в таблице тарифов");
        first = false;
        const QString tariff = q.value(1).toString();
        c.log() << QStringLiteral("Клиент ") + q.value(0).toString() + QStringLiteral(" тариф-") + tariff;
        c.log() << QStringLiteral("внесите тариф-") + tariff
                       + QStringLiteral(" в таблицу тарифов, используя меню \"Настройки\"-\"Настройки программы\"");
    }
}

// Payments or charges without their year or month: a person has to fill them in.
void rowsWithoutPeriod(Checker& c, const QString& table, const QString& key, const QString& client,
                       const QString& header)
{
    // The inner join lists only rows whose client number exists in VevoR. A row is listed when
    // either god or mes is null, and nothing is changed.
    QSqlQuery q = c.db().query(QStringLiteral("SELECT t.\"%1\", v.Familie FROM VevoR v INNER JOIN \"%2\" t ON v.Numba = t.\"%3\" "
                                              "WHERE t.god IS NULL OR t.mes IS NULL ORDER BY t.\"%1\"")
                                   .arg(key, table, client));
    bool first = true;
    while (q.next()) {
        if (first)
            c.log() << header;
        first = false;
        c.log() << QStringLiteral("Номер или год отсутствует,  номер записи ") + q.value(0).toString()
                       + QStringLiteral(" клиент ") + q.value(1).toString()
                       + QStringLiteral(" требуется заполнить в ручном режиме.");
    }
}

void earlyDates(Checker& c)
{
    // Text that is no date at all is left alone: it is not "before 1940".
    const QString early = QStringLiteral("(%1 < '1940-01-01' AND %1 <> '')");
    const qint64 n = c.count(QStringLiteral("SELECT count(*) FROM VevoR WHERE ") + early.arg(QStringLiteral("DatPod"))
                             + QStringLiteral(" OR ") + early.arg(QStringLiteral("DatDog")));
    if (n == 0)
        return;
    c.log() << QString::number(n)
                   + QStringLiteral(" - записей имеют значение даты подключения или даты договора ранее 1940 года, может "
                                    "негативно сказаться при взаимодействии с excel");
    // Each column is updated on its own condition, so a row whose only early date is DatDog keeps
    // its DatPod; the count above counts such a row once.
    for (const QString& column : {QStringLiteral("DatPod"), QStringLiteral("DatDog")})
        c.db().exec(QStringLiteral("UPDATE VevoR SET %1 = '1940-01-01' WHERE ").arg(column) + early.arg(column));
    c.log() << QStringLiteral("В этих записях значение заменено на 01.01.1940");
}

void farPeriodEnds(Checker& c)
{
    // Catches Date_pod values after 2090-01-01 that stay strictly below Schema::OpenEnd; a value
    // equal to it is not counted.
    const QString far = QStringLiteral("Date_pod > '2090-01-01' AND Date_pod < ?");
    const qint64 n = c.count(QStringLiteral("SELECT count(*) FROM Otkluch WHERE ") + far, {Schema::OpenEnd});
    if (n == 0)
        return;
    c.log() << QString::number(n)
                   + QStringLiteral(" - записей имеют значение даты подключения меньше 31.12.9999 в таблице отключений");
    // The first bound value fills the SET and the second is the upper limit inside far.
    c.db().exec(QStringLiteral("UPDATE Otkluch SET Date_pod = ? WHERE ") + far, {Schema::OpenEnd, Schema::OpenEnd});
    c.log() << QStringLiteral("В этих записях значение заменено на 31.12.9999");
}

void repairs(Checker& c, const QDate& today)
{
    Database& db = c.db();
    // The steps run in this fixed order, and each bar call sets an absolute position rather than
    // adding to it.
    clientsWithoutSurname(c);
    c.bar(10);
    unknownTariffs(c);
    c.bar(15);
    c.bar(20);
    rowsWithoutPeriod(c, QStringLiteral("Oplata"), QStringLiteral("cluch"), QStringLiteral("Num"),
                      QStringLiteral("Незаполнены обязательные поля в таблице оплат"));
    c.bar(25);
    // Null OsPl, DopPl and Ostatok become 0 without a log line, unlike the nullField repairs.
    for (const char* column : {"OsPl", "DopPl", "Ostatok"})
        db.exec(QStringLiteral("UPDATE Oplata SET %1 = 0 WHERE %1 IS NULL").arg(QLatin1String(column)));
    c.nullField(QStringLiteral("Numdog"), QStringLiteral("Номер договора"), QStringLiteral("''"), QStringLiteral("''"));
    c.nullField(QStringLiteral("datakondog"), QStringLiteral("Дата окончания договора"), u'\'' + Schema::OpenEnd + u'\'',
                QStringLiteral("31.12.9999"));
    earlyDates(c);
    farPeriodEnds(c);
    c.bar(40);
    c.nullField(QStringLiteral("Dom"), QStringLiteral("Дом"), QStringLiteral("''"), QStringLiteral("''"));
    c.bar(45);
    c.nullField(QStringLiteral("kvartira"), QStringLiteral("Квартира"), QStringLiteral("''"), QStringLiteral("''"));
    c.bar(55);
    c.nullField(QStringLiteral("kvartal"), QStringLiteral("Квартал"), QStringLiteral("''"), QStringLiteral("''"));
    c.bar(60);
    c.nullField(QStringLiteral("Ulitca"), QStringLiteral("Улица"), QStringLiteral("''"), QStringLiteral("''"));
    c.bar(65);
    rowsWithoutPeriod(c, QStringLiteral("Nach"), QStringLiteral("kluch"), QStringLiteral("Numer"),
                      QStringLiteral("Незаполнены обязательные поля в таблице начислений"));
    c.bar(70);
    // Null Os, Dop and Peni likewise become 0 without a log line.
    for (const char* column : {"Os", "Dop", "Peni"})
        db.exec(QStringLiteral("UPDATE Nach SET %1 = 0 WHERE %1 IS NULL").arg(QLatin1String(column)));
    // Null nazno, naznn and naznp get a single space, again without a log line.
    db.exec(QStringLiteral("UPDATE Oplata SET nazno = ' ' WHERE nazno IS NULL"));
    db.exec(QStringLiteral("UPDATE Nach SET naznn = ' ' WHERE naznn IS NULL"));
    db.exec(QStringLiteral("UPDATE plateg SET naznp = ' ' WHERE naznp IS NULL"));
    c.bar(80);
    c.bar(90);
    try {
        // A savepoint of its own: its failure takes back nothing of the repairs above.
        DatabaseSession::synchroniseConnectedFlag(db, today);
    } catch (const DbError&) {
        // The flags are brought up to date again at every opening.
    }
    c.bar(95);
}

} // namespace

QString logFileName() { return QStringLiteral("error.txt"); }

QString nothingFoundMessage()
{
    return QStringLiteral("Предположительно, ошибок не найдено. Вы должны понимать, что предположить все возможные ошибки "
                          "базы разработчик не может. Были проверены наиболее распространенные ошибки.");
}

Report run(DatabaseSession& session, Progress& progress)
{
    OperationScope op(QStringLiteral("ProverkaBazy"), session.path());
    Report report;
    report.logPath = session.programFolder() + logFileName();
    progress.setBarVisible(true);
    progress.setPosition(0);
    Database& db = session.db();

    // Quick depth is used here; the repairs only run when it reports nothing.
    const QStringList damage = FileCheck::findings(db, FileCheck::Depth::Quick);
    if (!damage.isEmpty()) {
        // Statements on a damaged file may spread the damage: only say what the engine found.
        report.damaged = true;
        report.log << QStringLiteral("Файл базы ") + QDir::toNativeSeparators(session.path())
                          + QStringLiteral(" повреждён, исправления не выполнялись. Сожмите и восстановите базу "
                                           "(меню \"Восстановление\") или перейдите на резервную копию.");
        report.log << damage;
    } else {
        Checker checker(db, progress, report.log);
        // All repairs share one WriteScope. commit is reached only when no repair statement threw,
        // and dataChanged is then set even if no row changed.
        WriteScope write(db, QStringLiteral("ProverkaBazy"));
        repairs(checker, session.clock().today());
        write.commit();
        session.flags().dataChanged = true;
    }

    QString failure;
    QByteArray text;
    // Every line ends with CRLF, so an empty log writes an empty file.
    for (const QString& line : std::as_const(report.log))
        text += line.toUtf8() + "\r\n";
    // A failed write throws after the repairs have already been committed.
    if (!AtomicFile::write(report.logPath, text, &failure))
        throw TarvenaError(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(report.logPath)
                           + QStringLiteral(": ") + failure);
    progress.setPosition(100);
    // The message is set only for an empty log; otherwise it stays empty and the log file carries
    // the findings.
    if (report.log.isEmpty())
        report.message = nothingFoundMessage();
    // No journal entries are written for a damaged file.
    if (!report.damaged) {
        Journal::write(session, QStringLiteral("Произведена проверка базы"));
        Journal::writeTechnical(session, 6, QDir::toNativeSeparators(session.path()));
    }
    return report;
}

} // namespace DatabaseCheck
