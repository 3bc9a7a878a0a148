/*
 * Builds a demonstration database: tariffs, clients with addresses and contracts, their
 * disconnection periods, then, month after month, charges, additional fees, penalties and
 * payments, and finally each client's balance. Generator::run does all of it inside one write
 * transaction, with a larger page cache, and rolls back on any exception. A seeded Random, whose
 * distributions are written out by hand, makes every choice, so the same seed and today give the
 * same draws. Calendar turns Julian day numbers into ISO texts and month indexes ahead of time.
 * Statement wraps reusable prepared statements. generate() checks the options and runs the
 * generator; fill() first checks the right and read-only state, then takes the fee and penalty
 * settings from the session.
 */
#include "demo/demodata.h"

#include "accounting/chargingrun.h"
#include "accounting/penalties.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "accounting/clientfee.h"
#include "accounting/ledger.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Millions of rows go through here, so the rows never become QStrings: every text is bound as
// UTF-8 bytes straight from a constant table or a buffer that outlives the step, and every
// amount is an integer count of kopecks until it is bound.

namespace DemoData {
namespace {

using Kopecks = std::int64_t;

// Indexed by monthIdx % 12; the name is what Oplata.Mes and tarif.mes store for a month.
constexpr std::array<const char*, 12> MonthNames{
    "Январь", "Февраль", "Март", "Апрель", "Май", "Июнь",
    "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// The open end day in ISO form, bound as Date_pod of an open period and as datakondog of a
// contract without an end.
constexpr const char* OpenEnd = "9999-12-31";
// A single space, bound as the purpose when a payment carries no additional fee; purposeOf also
// falls back to it.
constexpr const char* NoPurpose = " ";

// Months are counted as year * 12 + (month - 1), so that ranges and comparisons are plain
// integer arithmetic.
int monthIndex(int year, int month) { return year * 12 + month - 1; }
// Integer division, so this holds only for non-negative indexes: monthIndex(2024, 3) = 24290,
// yearOf gives 2024, and 24290 % 12 = 2 gives "Март".
int yearOf(int monthIdx) { return monthIdx / 12; }
const char* monthName(int monthIdx) { return MonthNames[std::size_t(monthIdx % 12)]; }

// The male form of the surname; the female form is derived (Иванов/Иванова, Островский/
// Островская, Толстой/Толстая); the Ukrainian and old genitive forms do not change.
constexpr std::array<const char*, 120> Surnames{
    "Иванов", "Петров", "Сидоров", "Смирнов", "Кузнецов", "Попов", "Васильев", "Соколов",
    "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов",
    "Егоров", "Павлов", "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров",
    "Никитин", "Захаров", "Зайцев", "Соловьёв", "Борисов", "Яковлев", "Григорьев", "Романов",
    "Воробьёв", "Сергеев", "Кузьмин", "Фролов", "Александров", "Дмитриев", "Королёв", "Гусев",
    "Киселёв", "Ильин", "Максимов", "Поляков", "Сорокин", "Виноградов", "Ковалёв", "Белов",
    "Медведев", "Антонов", "Тарасов", "Жуков", "Баранов", "Филиппов", "Комаров", "Давыдов",
    "Беляев", "Герасимов", "Богданов", "Осипов", "Матвеев", "Титов", "Марков", "Миронов",
    "Крылов", "Куликов", "Карпов", "Власов", "Мельников", "Денисов", "Гаврилов", "Тихонов",
    "Казаков", "Афанасьев", "Данилов", "Савельев", "Тимофеев", "Фомин", "Чернов", "Абрамов",
    "Мартынов", "Ефимов", "Федотов", "Щербаков", "Назаров", "Калинин", "Исаев", "Быков",
    "Маслов", "Родионов", "Коновалов", "Лазарев", "Воронин", "Климов", "Филатов", "Пономарёв",
    "Голубев", "Кудрявцев", "Прохоров", "Наумов", "Потапов", "Журавлёв", "Овчинников",
    "Трофимов", "Вишневский", "Островский", "Покровский", "Новицкий", "Высоцкий", "Толстой",
    "Луговой", "Шевченко", "Бондаренко", "Ткаченко", "Кравченко", "Коваленко", "Ковальчук",
    "Полищук", "Черных", "Седых"};
// Drawn uniformly by below(); the female table has the same size, but each is drawn from by its
// own size.
constexpr std::array<const char*, 40> MaleNames{
    "Александр", "Алексей", "Андрей", "Антон", "Артём", "Борис", "Вадим", "Валерий",
    "Василий", "Виктор", "Владимир", "Геннадий", "Георгий", "Григорий", "Денис", "Дмитрий",
    "Евгений", "Егор", "Иван", "Игорь", "Илья", "Кирилл", "Константин", "Леонид",
    "Максим", "Михаил", "Никита", "Николай", "Олег", "Павел", "Пётр", "Роман",
    "Сергей", "Станислав", "Степан", "Юрий", "Ярослав", "Фёдор", "Анатолий", "Владислав"};
constexpr std::array<const char*, 40> FemaleNames{
    "Александра", "Алина", "Анастасия", "Анна", "Валентина", "Валерия", "Вера", "Виктория",
    "Галина", "Дарья", "Екатерина", "Елена", "Елизавета", "Зинаида", "Зоя", "Ирина",
    "Кристина", "Ксения", "Лариса", "Лидия", "Любовь", "Людмила", "Маргарита", "Марина",
    "Мария", "Надежда", "Наталья", "Нина", "Оксана", "Ольга", "Полина", "Раиса",
    "Светлана", "София", "Тамара", "Татьяна", "Юлия", "Антонина", "Клавдия", "Евгения"};
// Both forms come from one draw, so the patronymic always matches the sex already chosen for the
// client.
struct Patronymic {
    const char* male;
    const char* female;
};
constexpr std::array<Patronymic, 32> Patronymics{{
    {"Иванович", "Ивановна"}, {"Петрович", "Петровна"}, {"Сергеевич", "Сергеевна"},
    {"Николаевич", "Николаевна"}, {"Алексеевич", "Алексеевна"}, {"Михайлович", "Михайловна"},
    {"Андреевич", "Андреевна"}, {"Дмитриевич", "Дмитриевна"}, {"Владимирович", "Владимировна"},
    {"Александрович", "Александровна"}, {"Викторович", "Викторовна"}, {"Юрьевич", "Юрьевна"},
    {"Васильевич", "Васильевна"}, {"Геннадьевич", "Геннадьевна"}, {"Анатольевич", "Анатольевна"},
    {"Евгеньевич", "Евгеньевна"}, {"Олегович", "Олеговна"}, {"Игоревич", "Игоревна"},
    {"Павлович", "Павловна"}, {"Григорьевич", "Григорьевна"}, {"Борисович", "Борисовна"},
    {"Фёдорович", "Фёдоровна"}, {"Степанович", "Степановна"}, {"Константинович", "Константиновна"},
    {"Валерьевич", "Валерьевна"}, {"Леонидович", "Леонидовна"}, {"Ильич", "Ильинична"},
    {"Никитич", "Никитична"}, {"Яковлевич", "Яковлевна"}, {"Романович", "Романовна"},
    {"Вячеславович", "Вячеславовна"}, {"Аркадьевич", "Аркадьевна"}}};

// The main town is built up with blocks of flats; the villages are private houses.
struct Town {
    // Stored in VevoR.Gorod.
    const char* name;
    // A relative share in Random::weighted; the five weights add up to 100, so they read as
    // percentages.
    int weight;
    // Chooses the address shape in makeClient: house, optional block and flat for flats, a house
    // and rarely a flat for private houses.
    bool flats;
    std::vector<const char*> streets;
};
// A function-local static because Town holds a std::vector and cannot be constexpr; the array
// lives for the whole program, so Client::town and Client::street pointers stay valid.
const std::array<Town, 5>& towns()
{
    static const std::array<Town, 5> t{{
        {"Заречный", 60, true,
         {"Ленина", "Мира", "Советская", "Гагарина", "Пушкина", "Молодёжная", "Центральная",
          "Октябрьская", "Комсомольская", "Победы", "Кирова", "Заводская", "Строителей",
          "Юбилейная", "Первомайская", "Чехова", "Горького", "Маяковского", "Свердлова",
          "Энергетиков", "Вокзальная", "Пролетарская", "Набережная", "Садовая"}},
        {"Сосновка", 15, false, {"Лесная", "Школьная", "Зелёная", "Полевая"}},
        {"Берёзовка", 10, false, {"Луговая", "Новая", "Солнечная", "Береговая"}},
        {"Каменка", 8, false, {"Шахтёров", "Рабочая", "Северная"}},
        {"Луговое", 7, false, {"Южная", "Колхозная", "Речная"}},
    }};
    return t;
}

// Stored in Prim for about one client in twenty; the others get NULL.
constexpr std::array<const char*, 5> Notes{
    "Ключ у соседей", "Звонить заранее", "Пенсионер", "Второй телевизор",
    "Частный дом, вход со двора"};

struct Extra {
    // Also the text written to Nach.naznn and later back to Oplata.nazno; purposeOf matches stored
    // texts against these exact strings.
    const char* purpose;
    // Kopecks: 50000 is 500 roubles.
    Kopecks amount;
};
// Added to a charge in the month the client was connected, with chance 0.8.
constexpr Extra ConnectionFee{"Подключение", 50000};
// Any other charge gets one of these, uniformly chosen, with chance 0.015.
constexpr std::array<Extra, 5> Extras{{
    {"Ремонт кабеля", 15000}, {"Подключение второго ТВ", 30000}, {"Замена разъёма", 8000},
    {"Перенос точки", 25000}, {"Повторное подключение", 40000}}};

// Where a payment was made: the desk (a receipt number, the cashier's name), the post office,
// or a bank whose register was imported.
struct Way {
    // Written to Oplata.PorPl as the place of payment.
    const char* porPl;
    int weight;
    // Decides the document number (newDocument) and the operator name (newVisit).
    enum Kind { Desk, Post, Bank } kind;
};
// Weights 60 + 8 + 18 + 10 + 4 = 100; makeClient picks each client's usual way from them.
constexpr std::array<Way, 5> Ways{{
    {"Касса", 60, Way::Desk}, {"Почта", 8, Way::Post}, {"8614/0105", 18, Way::Bank},
    {"8614/0217", 10, Way::Bank}, {"Банк", 4, Way::Bank}}};
// Operator of desk and post payments, chosen uniformly per visit.
constexpr std::array<const char*, 3> Cashiers{"Администратор", "Смирнова", "Котова"};
// Operator name for every payment made through a bank way.
constexpr const char* ImportOperator = "Импорт";

// mt19937 is specified exactly by the standard; the distributions of the standard library are
// not, so the few used here are written out to keep the data the same on every platform.
class Random {
public:
    explicit Random(quint32 seed) : m_engine(seed) {}
    // Scales a 32-bit draw into [0, n) by multiplying and keeping the high 32 bits; for n = 3 a
    // draw of 2^31 gives 1. When n <= 1 no number is drawn, so a table shrunk to one entry shifts
    // every later draw.
    int below(int n) { return n <= 1 ? 0 : int((std::uint64_t(m_engine()) * std::uint64_t(n)) >> 32); }
    // Inclusive on both ends; when hi <= lo it returns lo and draws nothing.
    int between(int lo, int hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }
    // True with probability p: chance(0.25) is true for draws below 1073741824; p = 0 is never
    // true and p = 1 always, since a draw never reaches 2^32.
    bool chance(double p) { return double(m_engine()) < p * 4294967296.0; }
    // Returns index i with probability weights[i] / total: for {45, 20, 13, 12, 10} a draw r = 50
    // passes the first weight (50 - 45 = 5) and stops at index 1.
    template <std::size_t N>
    int weighted(const std::array<int, N>& weights)
    {
        int total = 0;
        for (int w : weights)
            total += w;
        int r = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i])
                return int(i);
            r -= weights[i];
        }
        // Reached only when every weight is zero: below(0) gives 0, no test 0 < 0 passes, and the
        // last index comes back.
        return int(N - 1);
    }

private:
    std::mt19937 m_engine;
};

// Dates as Julian day numbers, with their texts made once.
class Calendar {
public:
    // Covers every day from first to last inclusive; text() and monthOf() take a Julian day and
    // index it from m_firstDay.
    Calendar(QDate first, QDate last)
        : m_firstDay(int(first.toJulianDay()))
        , m_firstMonth(monthIndex(first.year(), first.month()))
    {
        const int days = int(last.toJulianDay()) - m_firstDay + 1;
        // resize value-initialises each 11-byte array to zeros, so the byte after the 10 copied
        // characters ends the text.
        m_text.resize(std::size_t(days));
        m_month.resize(std::size_t(days));
        for (int i = 0; i < days; ++i) {
            const QDate d = first.addDays(i);
            // Qt::ISODate gives "yyyy-MM-dd", ten characters for years 1000 to 9999.
            const QByteArray text = d.toString(Qt::ISODate).toLatin1();
            // At most 10 bytes, so the terminating zero in the 11th byte is never overwritten.
            std::copy_n(text.constData(), std::min<qsizetype>(text.size(), 10), m_text[std::size_t(i)].data());
            m_month[std::size_t(i)] = monthIndex(d.year(), d.month());
        }
        const int lastMonth = monthIndex(last.year(), last.month());
        // One month beyond the last, so lastDayOf(lastMonth) can take the next month's first day
        // minus one.
        for (int m = m_firstMonth; m <= lastMonth + 1; ++m)
            m_monthStart.push_back(int(QDate(yearOf(m), m % 12 + 1, 1).toJulianDay()));
    }
    // day must lie between the first and last day given to the constructor; the pointer stays
    // valid while the Calendar lives, so it can be bound with SQLITE_STATIC.
    const char* text(int day) const { return m_text[std::size_t(day - m_firstDay)].data(); }
    int monthOf(int day) const { return m_month[std::size_t(day - m_firstDay)]; }
    int firstDayOf(int month) const { return m_monthStart[std::size_t(month - m_firstMonth)]; }
    // For February 2024 this is the Julian day of 1 March 2024 minus one, that is 29 February.
    int lastDayOf(int month) const { return m_monthStart[std::size_t(month - m_firstMonth + 1)] - 1; }

private:
    int m_firstDay;
    int m_firstMonth;
    std::vector<std::array<char, 11>> m_text;
    std::vector<int> m_month;
    std::vector<int> m_monthStart;
};

// sqlite3_errmsg reports the connection's most recent error, so it must be called before another
// statement runs on db.
QString sqliteMessage(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// For statements without parameters or rows; any result but SQLITE_OK throws DbError with the
// message and the SQL text.
void execRaw(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(sqliteMessage(db), QString::fromUtf8(sql));
}

// A prepared statement that is reused for every row.
class Statement {
public:
    // Prepared once and reused for every row; sql must outlive the Statement, since m_sql keeps
    // the pointer for error messages.
    Statement(sqlite3* db, const char* sql)
        : m_db(db)
        , m_sql(sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw DbError(sqliteMessage(db), QString::fromUtf8(sql));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The bytes must stay where they are until run() returns.
    void text(int i, const char* s) { sqlite3_bind_text(m_stmt, i, s, -1, SQLITE_STATIC); }
    void integer(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void null(int i) { sqlite3_bind_null(m_stmt, i); }
    // Whole roubles go in as integers and other amounts as reals: 15000 kopecks binds 150, 49050
    // binds 490.5. columnMoney reads both kinds back.
    void money(int i, Kopecks k)
    {
        if (k % 100 == 0)
            sqlite3_bind_int64(m_stmt, i, k / 100);
        else
            sqlite3_bind_double(m_stmt, i, double(k) / 100.0);
    }
    // The reset follows the step at once, so the statement can be bound and run again even after a
    // failure; only SQLITE_DONE is accepted, so a statement that yields a row also throws.
    void run()
    {
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            throw DbError(sqliteMessage(m_db), QString::fromUtf8(m_sql));
    }
    // An amount kept to the ten-thousandth.
    void moneyExact(int i, Money m) { sqlite3_bind_double(m_stmt, i, m.toSqlText().toDouble()); }
    // Steps through the rows of a query; reset() makes it ready to run again.
    bool row()
    {
        // Unlike run(), it does not reset; the caller calls reset() after the last row or before
        // rebinding.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw DbError(sqliteMessage(m_db), QString::fromUtf8(m_sql));
        return false;
    }
    void reset() { sqlite3_reset(m_stmt); }
    qint64 columnInt(int c) const { return sqlite3_column_int64(m_stmt, c); }
    // NULL gives a default Money, an integer is whole units scaled by Money::Scale, and anything
    // else is read as a double.
    Money columnMoney(int c) const
    {
        switch (sqlite3_column_type(m_stmt, c)) {
        case SQLITE_NULL: return {};
        case SQLITE_INTEGER: return Money::fromUnits(sqlite3_column_int64(m_stmt, c) * Money::Scale);
        default: return Money::fromDouble(sqlite3_column_double(m_stmt, c));
        }
    }
    // The length comes from sqlite3_column_bytes, and the text is copied because SQLite's pointer
    // is only valid until the next step; NULL gives an empty string.
    std::string columnText(int c) const
    {
        const auto* t = sqlite3_column_text(m_stmt, c);
        return t ? std::string(reinterpret_cast<const char*>(t), std::size_t(sqlite3_column_bytes(m_stmt, c))) : std::string();
    }
    // First column of the first row as an integer; 0 when there is no row or it is null.
    qint64 scalar()
    {
        const int rc = sqlite3_step(m_stmt);
        const qint64 v = rc == SQLITE_ROW ? sqlite3_column_int64(m_stmt, 0) : 0;
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw DbError(sqliteMessage(m_db), QString::fromUtf8(m_sql));
        return v;
    }

private:
    sqlite3* m_db;
    const char* m_sql;
    sqlite3_stmt* m_stmt = nullptr;
};

// A large page cache for the run; the connection's own size comes back afterwards.
class CacheSize {
public:
    // A negative cache_size is a size in KiB in SQLite, so -200000 asks for about 200000 KiB; the
    // old value is read first so that the destructor can put it back.
    CacheSize(sqlite3* db, int size)
        : m_db(db)
    {
        m_old = Statement(db, "PRAGMA cache_size").scalar();
        const std::string sql = "PRAGMA cache_size=" + std::to_string(size);
        execRaw(db, sql.c_str());
    }
    // Errors are ignored here because a destructor must not throw.
    ~CacheSize()
    {
        const std::string sql = "PRAGMA cache_size=" + std::to_string(m_old);
        sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    CacheSize(const CacheSize&) = delete;
    CacheSize& operator=(const CacheSize&) = delete;

private:
    sqlite3* m_db;
    qint64 m_old = 0;
};

class WriteTransaction {
public:
    // BEGIN IMMEDIATE takes the write lock at the start, so a busy database fails here before any
    // row is written.
    explicit WriteTransaction(sqlite3* db)
        : m_db(db)
    {
        execRaw(db, "BEGIN IMMEDIATE");
        m_open = true;
    }
    // Without commit(), for example when run() throws, everything written on this connection since
    // BEGIN is rolled back.
    ~WriteTransaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // If COMMIT fails, execRaw throws before m_open is cleared, so the destructor still rolls
    // back.
    void commit()
    {
        execRaw(m_db, "COMMIT");
        m_open = false;
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

struct Tariff {
    // tarif.Num, numbered on from the largest Num already in the table.
    int num;
    const char* name;
    // The fee in kopecks until riseMonth, the month index from which plaa applies.
    Kopecks abplata;
    int riseMonth; // -1: no rise
    Kopecks plaa;
    // How many channel columns, named "1" to "n", are set to 1 for the tariff.
    int channels;
    int weight;
    // Базовый charges 25000 before its rise month and 29000 from that month on; a tariff with
    // riseMonth -1 always charges abplata.
    Kopecks fee(int month) const { return riseMonth >= 0 && month >= riseMonth ? plaa : abplata; }
};

// One visit to the desk, the post office or a bank.
struct Visit {
    // Julian day; 0 means the month's visit has not been made yet, which visit() tests.
    int day = 0;
    int way = 0;
    // Written to Oplata.NumPl; 0 writes an empty text.
    int document = 0; // receipt or bank document number; 0 = none
    const char* operatorName = nullptr;
};

// Julian days of disconnection and reconnection; the client is off from `from` up to the day
// before `to`.
struct Period {
    int from;
    int to; // -1: open
};

// Room for any number snprintf could write, so that no text is ever cut.
using Buffer = std::array<char, 48>;

// makeClient casts a weighted index to this enum, so the order of the enumerators must follow the
// weights {45, 20, 13, 12, 10}.
enum class Payer { Punctual, Late, Irregular, Ahead, StopsPaying };

struct Client {
    bool female = false;
    std::string surname;
    // Points into the constant tables, which outlive every bind.
    const char* name = nullptr;
    const char* patronymic = nullptr;
    const Town* town = nullptr;
    const char* street = nullptr;
    // Zero-initialised, so a field left unset binds as an empty text; card is tested for its first
    // byte and binds NULL when empty.
    Buffer house{};
    Buffer block{};
    Buffer flat{};
    Buffer contract{};
    Buffer phone{};
    Buffer mobile{};
    Buffer card{};
    const char* note = nullptr;
    // Index into m_tariffs, not the tariff's Num.
    int tariff = 0;
    // Julian day of connection; contractDay lies up to 14 days earlier.
    int connected = 0;    // day
    int contractDay = 0;
    int contractEnd = -1; // day; -1: open
    // VevoR.pod as of today: false when a period is in force today or the contract ended before
    // today.
    bool pod = true;
    Payer payer = Payer::Punctual;
    // The month from which a StopsPaying client pays nothing and around which he may be cut off.
    int stopMonth = 0;
    // Index into Ways of the client's usual way; newVisit keeps it for about 85% of visits.
    int way = 0;
    // Kept while the months are charged one after another.
    qint64 numba = 0;
    // Month index up to which an Ahead payer has already paid the fee; -1 before his first
    // payment.
    int paidThrough = -1;          // months paid ahead up to this one
    std::map<int, Visit> visits;   // one visit a month: months paid in it share the day and receipt
    // Charges subtract and payments add, so the value written to Dolg at the end is their
    // difference.
    Money balance;
};

// Adds "а" after ов, ев, ёв, ин, ын and turns ий or ой into ая: Иванов gives Иванова, Островский
// gives Островская; Шевченко and Черных come back unchanged.
std::string femaleSurname(const std::string& male)
{
    auto endsWith = [&male](const char* tail) {
        const std::string t(tail);
        return male.size() >= t.size() && male.compare(male.size() - t.size(), t.size(), t) == 0;
    };
    for (const char* tail : {"ов", "ев", "ёв", "ин", "ын"})
        if (endsWith(tail))
            return male + "а";
    for (const char* tail : {"ий", "ой"})
        if (endsWith(tail))
            return male.substr(0, male.size() - std::string(tail).size()) + "ая";
    return male;
}

class Generator {
public:
    // m_calendar is built after m_today and m_options because of the order the members are
    // declared in, and earliest() depends on both; it reaches 800 days past today so that future
    // contract ends and reconnection days have texts.
    Generator(Database& db, const Options& options, Progress& progress)
        : m_db(db)
        , m_sql(db.handle())
        , m_options(options)
        , m_progress(progress)
        , m_random(options.seed)
        , m_today(options.today.isValid() ? options.today : QDate::currentDate())
        , m_calendar(earliest(), m_today.addDays(800))
    {
        if (!m_sql)
            throw DbError(QStringLiteral("the database connection has no SQLite handle"), QString());
        m_todayDay = int(m_today.toJulianDay());
        m_lastMonth = monthIndex(m_today.year(), m_today.month());
        // Today in March 2024 with 2 years gives 24290 - 24 + 1 = 24267, April 2022: the history
        // covers exactly 12 * years months up to the current one.
        m_firstMonth = m_lastMonth - 12 * m_options.years + 1;
        for (const char* s : Surnames)
            m_surnames.push_back({std::string(s), femaleSurname(s)});
    }

    Result run()
    {
        // Restored by the destructor after the transaction, since it is declared before tx and
        // destroyed after it.
        CacheSize cache(m_sql, -200000);
        WriteTransaction tx(m_sql);
        // Dolg is written as 0 here and set from the computed balance after the last month.
        Statement insertClient(m_sql,
            "INSERT INTO VevoR (Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, kvartira, DatPod, "
            "DatDog, Numdog, Telef, Varopl, Prim, Dolg, pod, telemob, datfdog, datakondog) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0, ?15, ?16, ?17, ?18)");
        Statement insertPeriod(m_sql, "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?1, ?2, ?3)");
        Statement setExtra(m_sql, "UPDATE Nach SET Dop = ?1, naznn = ?2 WHERE kluch = ?3");
        // Columns 0 and 1 feed chargesSince; columns 1 to 5 feed the payments after the penalty
        // run.
        Statement monthRows(m_sql, "SELECT kluch, Numer, Os, Dop, Peni, naznn FROM Nach WHERE kluch > ?1 ORDER BY kluch");
        Statement lastKey(m_sql, "SELECT max(kluch) FROM Nach");
        Statement setBalance(m_sql, "UPDATE VevoR SET Dolg = ?1 WHERE Numba = ?2");
        // ?4 is used twice, so Dat and VTPL always get the same day.
        m_insertPayment = std::make_unique<Statement>(m_sql,
            "INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, VTPL, Polpl, nazno) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?4, ?10, ?11)");

        // Checked inside the transaction, before anything is written, so the refusal leaves the
        // database unchanged.
        if (m_options.intoEmptyOnly && Statement(m_sql, "SELECT count(*) FROM VevoR").scalar() > 0)
            throw Refusal(notEmptyMessage());
        // Contract numbers continue after the largest existing Numba; 0 when the table is empty.
        m_contractBase = Statement(m_sql, "SELECT max(Numba) FROM VevoR").scalar();
        // Tariffs must exist before the clients, since makeClient draws from m_tariffWeights.
        makeTariffs();

        m_progress.setText(QStringLiteral("Создание демонстрационных данных"));
        m_progress.setBarVisible(true);
        m_progress.setCancelVisible(false);
        m_progress.setPosition(0);
        Result result;
        m_clients.reserve(std::size_t(std::max(m_options.clients, 0)));
        for (int i = 0; i < m_options.clients; ++i) {
            // makeClient draws the person, then makePeriods fills m_periods for this client; the
            // draw order fixes the data produced for a seed.
            Client c = makeClient(i);
            makePeriods(c, i);
            // c lives until the end of this iteration, so the buffers and the surname bound with
            // SQLITE_STATIC stay put until run() returns.
            insertClient.text(1, c.surname.c_str());
            insertClient.text(2, c.name);
            insertClient.text(3, c.patronymic);
            insertClient.text(4, c.town->name);
            insertClient.text(5, c.street);
            insertClient.text(6, c.block.data());
            insertClient.text(7, c.house.data());
            insertClient.text(8, c.flat.data());
            insertClient.text(9, m_calendar.text(c.connected));
            insertClient.text(10, m_calendar.text(c.contractDay));
            insertClient.text(11, c.contract.data());
            insertClient.text(12, c.phone.data());
            insertClient.integer(13, m_tariffs[std::size_t(c.tariff)].num);
            if (c.note)
                insertClient.text(14, c.note);
            else
                insertClient.null(14);
            insertClient.integer(15, c.pod ? 1 : 0);
            insertClient.text(16, c.mobile.data());
            if (c.card[0])
                insertClient.text(17, c.card.data());
            else
                insertClient.null(17);
            insertClient.text(18, c.contractEnd < 0 ? OpenEnd : m_calendar.text(c.contractEnd));
            insertClient.run();
            // The new row's rowid becomes the client's key for his periods, for matching his
            // charges and for the balance update.
            c.numba = sqlite3_last_insert_rowid(m_sql);
            for (const Period& p : m_periods) {
                insertPeriod.integer(1, c.numba);
                insertPeriod.text(2, m_calendar.text(p.from));
                insertPeriod.text(3, p.to < 0 ? OpenEnd : m_calendar.text(p.to));
                insertPeriod.run();
            }
            result.periods += qint64(m_periods.size());
            // Maps the key to an index rather than a pointer, so growth of m_clients cannot
            // invalidate it.
            m_byNumba.emplace(c.numba, m_clients.size());
            m_clients.push_back(std::move(c));
            ++result.clients;
        }

        // Month after month as an office works: the charging run, the additional fees of the
        // month, the penalty run for late payment of the month before, then the payments.
        Schema::createLoginTable(m_db, 0);
        const QString work = Schema::loginTableName(0);
        // Used only for the progress position.
        const int months = m_lastMonth - m_firstMonth + 1;
        for (int m = m_firstMonth; m <= m_lastMonth; ++m) {
            // The global ::Period of year and month 1 to 12 that the charging and penalty runs
            // take, not the local Period of Julian days.
            const ::Period period{yearOf(m), m % 12 + 1};
            // The largest Nach key before this month's runs; the rows with a larger key are taken
            // as this month's charges.
            const qint64 before = lastKey.scalar();
            ChargingRun::chargeMonth(m_db, period, m_options.proportional, work, Progress::none());
            // Each new charge may get one additional fee, written into its Dop and naznn before
            // the penalty run.
            for (const auto& [key, client] : chargesSince(monthRows, before)) {
                Client& c = m_clients[m_byNumba.at(client)];
                const Extra* extra = nullptr;
                if (m == m_calendar.monthOf(c.connected) && m_random.chance(0.8))
                    extra = &ConnectionFee;
                else if (m_random.chance(0.015))
                    extra = &Extras[std::size_t(m_random.below(int(Extras.size())))];
                if (extra) {
                    setExtra.money(1, extra->amount);
                    setExtra.text(2, extra->purpose);
                    setExtra.integer(3, key);
                    setExtra.run();
                }
            }
            // Runs after the fees, so the rows read next hold base, fee and penalty together.
            Penalties::chargeMonth(m_db, period, m_options.dueDay, m_options.penaltyRate, Progress::none());
            monthRows.integer(1, before);
            std::vector<MonthCharge> rows;
            // All rows are collected and the query reset before any payment is inserted, so no
            // read is left open while Oplata is written.
            while (monthRows.row()) {
                rows.push_back({monthRows.columnInt(1), monthRows.columnMoney(2), monthRows.columnMoney(3),
                                monthRows.columnMoney(4), monthRows.columnText(5)});
            }
            monthRows.reset();
            for (const MonthCharge& ch : rows) {
                Client& c = m_clients[m_byNumba.at(ch.client)];
                // Every charge lowers the balance before payFor decides whether and when it is
                // paid.
                c.balance -= ch.base + ch.extra + ch.penalty;
                payFor(c, m, ch);
            }
            // With 24 months the bar shows 25 after the sixth.
            m_progress.setPosition(int(qint64(m - m_firstMonth + 1) * 100 / months));
        }
        for (const Client& c : m_clients) {
            setBalance.moneyExact(1, c.balance);
            setBalance.integer(2, c.numba);
            setBalance.run();
        }
        // Counts the whole tables, so rows that were there before the run are included.
        result.charges = Statement(m_sql, "SELECT count(*) FROM Nach").scalar();
        result.payments = Statement(m_sql, "SELECT count(*) FROM Oplata").scalar();
        // Finalises the payment statement before the commit; the local statements are finalised
        // when run() returns.
        m_insertPayment.reset();
        tx.commit();
        return result;
    }

private:
    // The earlier of four years before the history's start month and 1 January 1998, less 60 days:
    // today 15.03.2024 with 2 years gives 1997-11-02.
    QDate earliest() const
    {
        const QDate start(m_today.year() - m_options.years, m_today.month(), 1);
        const QDate old(1998, 1, 1);
        return (start.addYears(-4) < old ? start.addYears(-4) : old).addDays(-60);
    }

    void makeTariffs()
    {
        // New Num values follow the largest existing one; 0 on an empty table.
        const int base = int(Statement(m_sql, "SELECT max(Num) FROM tarif").scalar());
        // The rise months are fractions of the history: with 24 months Социальный rises at
        // m_firstMonth + 9; Льготный rises two months after the last one, so its new fee is
        // announced but never charged.
        const int span = m_lastMonth - m_firstMonth + 1;
        // One tariff rises in the future: its announced fee must not be charged yet.
        m_tariffs = {
            {base + 1, "Социальный", 15000, m_firstMonth + span * 2 / 5, 18000, 12, 15},
            {base + 2, "Базовый", 25000, m_firstMonth + span * 7 / 10, 29000, 30, 45},
            {base + 3, "Расширенный", 35000, -1, 0, 60, 25},
            {base + 4, "Полный", 45000, m_firstMonth + span / 2, 49050, 110, 10},
            {base + 5, "Льготный", 10000, m_lastMonth + 2, 12000, 12, 5},
        };
        Statement insert(m_sql, "INSERT INTO tarif (Num, abplata, shi, mes, god, plaa) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const Tariff& t : m_tariffs) {
            insert.integer(1, t.num);
            insert.money(2, t.abplata);
            insert.text(3, t.name);
            // A rise is stored as the month's name, its year and the new fee; a tariff without one
            // stores NULL in all three.
            if (t.riseMonth >= 0) {
                insert.text(4, monthName(t.riseMonth));
                insert.integer(5, yearOf(t.riseMonth));
                insert.money(6, t.plaa);
            } else {
                insert.null(4);
                insert.null(5);
                insert.null(6);
            }
            insert.run();
            // With 3 channels this builds UPDATE tarif SET "1" = 1, "2" = 1, "3" = 1 WHERE Kluch =
            // the new row's rowid.
            std::string channels = "UPDATE tarif SET ";
            for (int n = 1; n <= t.channels; ++n)
                channels += (n > 1 ? ", \"" : "\"") + std::to_string(n) + "\" = 1";
            channels += " WHERE Kluch = " + std::to_string(sqlite3_last_insert_rowid(m_sql));
            execRaw(m_sql, channels.c_str());
        }
        // m_tariffWeights has five entries, one per tariff in the list above.
        for (std::size_t i = 0; i < m_tariffs.size(); ++i)
            m_tariffWeights[i] = m_tariffs[i].weight;
    }

    // A random day of the month clipped to [lo, hi]; when the two ranges do not meet it returns
    // the clipped last day, which can lie before lo, so callers that need lo test the result.
    int dayIn(int month, int lo, int hi)
    {
        const int first = std::max(m_calendar.firstDayOf(month), lo);
        const int last = std::min(m_calendar.lastDayOf(month), hi);
        return first > last ? last : m_random.between(first, last);
    }

    Client makeClient(int index)
    {
        Client c;
        c.female = m_random.chance(0.52);
        // A pair of male and female forms; the client's sex picks one.
        const auto& surname = m_surnames[std::size_t(m_random.below(int(m_surnames.size())))];
        c.surname = c.female ? surname.second : surname.first;
        c.name = c.female ? FemaleNames[std::size_t(m_random.below(int(FemaleNames.size())))]
                          : MaleNames[std::size_t(m_random.below(int(MaleNames.size())))];
        const Patronymic& p = Patronymics[std::size_t(m_random.below(int(Patronymics.size())))];
        c.patronymic = c.female ? p.female : p.male;

        std::array<int, 5> townWeights{};
        for (std::size_t t = 0; t < towns().size(); ++t)
            townWeights[t] = towns()[t].weight;
        // Weighted by the towns' shares, so the main town takes about 60% of clients.
        c.town = &towns()[std::size_t(m_random.weighted(townWeights))];
        c.street = c.town->streets[std::size_t(m_random.below(int(c.town->streets.size())))];
        // Town addresses get a house number sometimes with a letter or a fraction, a block for
        // about 12% and always a flat from 1 to 120.
        if (c.town->flats) {
            const int house = m_random.between(1, 90);
            if (m_random.chance(0.08))
                std::snprintf(c.house.data(), c.house.size(), "%d%s", house, m_random.chance(0.5) ? "А" : "Б");
            else if (m_random.chance(0.05))
                std::snprintf(c.house.data(), c.house.size(), "%d/%d", house, m_random.between(1, 3));
            else
                std::snprintf(c.house.data(), c.house.size(), "%d", house);
            if (m_random.chance(0.12))
                std::snprintf(c.block.data(), c.block.size(), "%d", m_random.between(1, 4));
            std::snprintf(c.flat.data(), c.flat.size(), "%d", m_random.between(1, 120));
        } else {
            std::snprintf(c.house.data(), c.house.size(), "%d", m_random.between(1, 60));
            if (m_random.chance(0.15))
                std::snprintf(c.flat.data(), c.flat.size(), "%d", m_random.between(1, 2));
        }

        const qint64 contractNo = m_contractBase + index + 1;
        // Half the contracts are zero-padded: number 42 becomes "00042" or "42".
        if (m_random.chance(0.5))
            std::snprintf(c.contract.data(), c.contract.size(), "%05lld", static_cast<long long>(contractNo));
        else
            std::snprintf(c.contract.data(), c.contract.size(), "%lld", static_cast<long long>(contractNo));
        // About 45% get a short phone such as "3-07-45".
        if (m_random.chance(0.45))
            std::snprintf(c.phone.data(), c.phone.size(), "%d-%02d-%02d", m_random.between(2, 7),
                          m_random.below(100), m_random.below(100));
        // "89" followed by nine digits, eleven digits in all.
        if (m_random.chance(0.75))
            std::snprintf(c.mobile.data(), c.mobile.size(), "89%09d", m_random.below(1000000000));
        if (m_random.chance(0.15))
            std::snprintf(c.card.data(), c.card.size(), "%06d", m_random.below(1000000));
        if (m_random.chance(0.05))
            c.note = Notes[std::size_t(m_random.below(int(Notes.size())))];

        c.tariff = m_random.weighted(m_tariffWeights);

        const int firstDay = m_calendar.firstDayOf(m_firstMonth);
        // Connection days start 60 days after earliest(), so contractDay, up to 14 days before,
        // stays inside the calendar.
        const int oldest = int(earliest().toJulianDay()) + 60;
        // A quarter of the clients joined while the history runs, so their charges start late.
        if (m_random.chance(0.25))
            c.connected = m_random.between(firstDay, m_todayDay);
        else
            c.connected = m_random.between(oldest, firstDay - 1);
        c.contractDay = c.connected - m_random.below(15);

        // About 3% have a contract that ended between the day after connection and yesterday; the
        // 2% chance of an end in the future is drawn only when the first chance fails.
        if (m_random.chance(0.03) && c.connected < m_todayDay - 1)
            c.contractEnd = m_random.between(c.connected + 1, m_todayDay - 1);
        else if (m_random.chance(0.02))
            c.contractEnd = m_todayDay + 1 + m_random.below(700);

        // Indexes 0 to 4 become Punctual, Late, Irregular, Ahead, StopsPaying.
        const int kind = m_random.weighted(std::array<int, 5>{45, 20, 13, 12, 10});
        c.payer = static_cast<Payer>(kind);
        c.way = m_random.weighted(std::array<int, 5>{Ways[0].weight, Ways[1].weight, Ways[2].weight,
                                                     Ways[3].weight, Ways[4].weight});
        // The first month the client is charged in the history; stopMonth lies between it and the
        // last month.
        const int chargedFrom = std::max(m_calendar.monthOf(c.connected), m_firstMonth);
        c.stopMonth = m_random.between(chargedFrom, m_lastMonth);
        return c;
    }

    // m_periods is scratch space for one client, cleared here and read by run() right after.
    void makePeriods(Client& c, int index)
    {
        m_periods.clear();
        // A period starts at least 30 days after connection and at least 30 days after the
        // previous one ends, so periods never overlap.
        int cursor = c.connected + 30;
        if (m_random.chance(0.08)) {
            const int count = m_random.between(1, 2);
            // Closed periods start at latest 60 days before today and end by yesterday.
            for (int n = 0; n < count && cursor < m_todayDay - 60; ++n) {
                const int from = m_random.between(cursor, m_todayDay - 60);
                // From 7 to 116 days long, cut at yesterday.
                const int to = std::min(from + 7 + m_random.below(110), m_todayDay - 1);
                m_periods.push_back({from, to});
                cursor = to + 30;
            }
        }
        // Clients who stopped paying are often cut off a few months later and stay off.
        bool open = false;
        // Needs two months after stopMonth within the history; the cut-off falls 2 to 5 months
        // after it, clipped to the last month.
        if (c.payer == Payer::StopsPaying && m_random.chance(0.6) && c.stopMonth + 2 <= m_lastMonth) {
            const int month = std::min(c.stopMonth + m_random.between(2, 5), m_lastMonth);
            const int from = dayIn(month, cursor, m_todayDay);
            // dayIn may give a day before cursor when the chosen month ends before it; such a
            // period is dropped.
            if (from >= cursor && from <= m_todayDay) {
                m_periods.push_back({from, -1});
                open = true;
            }
        } else if (m_random.chance(0.015) && cursor <= m_todayDay) {
            const int from = std::max(cursor, m_calendar.firstDayOf(m_firstMonth));
            m_periods.push_back({m_random.between(from, m_todayDay), -1});
            open = true;
        } else if (m_random.chance(0.007) && std::max(cursor, m_todayDay - 60) <= m_todayDay) {
            // Disconnected now, reconnection already agreed.
            m_periods.push_back({m_random.between(std::max(cursor, m_todayDay - 60), m_todayDay),
                                 m_todayDay + 1 + m_random.below(60)});
        }
        // A data set without an open period could not show how one is handled.
        if (!open && m_openPeriods == 0 && index == m_options.clients - 1 && m_options.clients >= 10) {
            // The last client of a run of at least ten gets an open period when none has been made
            // yet; his earlier periods are replaced, so no overlap can arise.
            m_periods.clear();
            m_periods.push_back({m_random.between(c.connected, m_todayDay), -1});
            open = true;
        }
        if (open)
            ++m_openPeriods;

        // The same test as DisconnectionPeriod::inForce: from <= today < to, with an open period
        // in force from its start on.
        bool inForce = false;
        for (const Period& p : m_periods)
            inForce = inForce || (p.from <= m_todayDay && (p.to < 0 || p.to > m_todayDay));
        // A client with a period in force today, or whose contract ended before today, is stored
        // as not connected.
        c.pod = !inForce && !(c.contractEnd >= 0 && c.contractEnd < m_todayDay);
    }

    // When the month's charge is paid, in months after it; -1 never.
    int delayFor(const Client& c, int month)
    {
        // Returns the months of delay; -1 means the charge is never paid. Ahead payers never reach
        // here, because payFor handles them first.
        switch (c.payer) {
        case Payer::Punctual:
            return m_random.chance(0.004) ? -1 : m_random.chance(0.02) ? 1 : 0;
        case Payer::Late: {
            // Late payers pay 0, 1, 2, 3 or 5 months late with weights 30, 35, 20, 10 and 5.
            static constexpr std::array<int, 5> delays{0, 1, 2, 3, 5};
            return delays[std::size_t(m_random.weighted(std::array<int, 5>{30, 35, 20, 10, 5}))];
        }
        case Payer::Irregular:
            return m_random.chance(0.25) ? -1 : m_random.chance(0.4) ? 1 : 0;
        case Payer::StopsPaying:
            // From stopMonth on nothing is paid; before it, 30% of charges are a month late.
            return month >= c.stopMonth ? -1 : m_random.chance(0.3) ? 1 : 0;
        case Payer::Ahead:
            break;
        }
        return 0;
    }

    // One Nach row: Numer, Os, Dop, Peni and naznn.
    struct MonthCharge {
        qint64 client;
        Money base;
        Money extra;
        Money penalty;
        std::string purpose;
    };

    // The charges made since key `after`: key and client.
    std::vector<std::pair<qint64, qint64>> chargesSince(Statement& rows, qint64 after)
    {
        // Only key and client: the fees are added before the penalty run, so amounts are read
        // again afterwards.
        std::vector<std::pair<qint64, qint64>> out;
        rows.integer(1, after);
        while (rows.row())
            out.emplace_back(rows.columnInt(0), rows.columnInt(1));
        rows.reset();
        return out;
    }

    // Rounds the Money to kopecks and turns its units into an integer count of kopecks.
    static Kopecks kopecks(Money m) { return m.roundedToKopecks().units() / 100; }

    Visit visit(Client& c, int payMonth)
    {
        // One visit per month: the first payment made in a month creates it, and later ones in
        // that month reuse its day, way and document.
        Visit& v = c.visits[payMonth];
        if (v.day == 0)
            v = newVisit(c, payMonth, c.connected);
        return v;
    }

    Visit newVisit(const Client& c, int month, int notBefore)
    {
        Visit v;
        // Never before connection or notBefore and never after today; when that leaves no day in
        // the month, the month's clipped last day is used.
        v.day = dayIn(month, std::max(c.connected, notBefore), m_todayDay);
        // About 15% of visits pick a way at random, which can still be the usual one.
        v.way = m_random.chance(0.15) ? m_random.below(int(Ways.size())) : c.way;
        v.document = newDocument(v.way, yearOf(month));
        v.operatorName = Ways[std::size_t(v.way)].kind == Way::Bank
            ? ImportOperator
            : Cashiers[std::size_t(m_random.below(int(Cashiers.size())))];
        return v;
    }

    int newDocument(int way, int year)
    {
        switch (Ways[std::size_t(way)].kind) {
        case Way::Desk: {
            // Desk receipts are numbered per year from 1, since the map starts each new year at 0.
            int& n = m_receipts[year];
            return ++n;
        }
        case Way::Bank:
            // Bank documents get a random six-digit number; post payments fall through to 0, an
            // empty NumPl.
            return m_random.between(100000, 999999);
        case Way::Post:
            break;
        }
        return 0;
    }

    void storePayment(Client& c, int month, const Visit& v, Kopecks os, Kopecks dop, Kopecks peni, const char* purpose)
    {
        Statement& insert = *m_insertPayment;
        // Stays empty when there is no document, and lives until run() returns.
        Buffer document{};
        insert.integer(1, c.numba);
        insert.integer(2, yearOf(month));
        insert.text(3, monthName(month));
        insert.text(4, m_calendar.text(v.day));
        insert.money(5, os);
        insert.money(6, dop);
        insert.money(7, peni);
        if (v.document > 0)
            std::snprintf(document.data(), document.size(), "%d", v.document);
        insert.text(8, document.data());
        insert.text(9, Ways[std::size_t(v.way)].porPl);
        insert.text(10, v.operatorName);
        insert.text(11, purpose);
        insert.run();
        // Adds back exactly the amounts written, so the final balance follows any rounding or
        // short payment.
        c.balance += Money::fromKopecks(os + dop + peni);
    }

    void pay(Client& c, int month, int payMonth, Kopecks os, Kopecks dop, Kopecks peni, const char* purpose)
    {
        const Visit now = visit(c, payMonth);
        // Some round the amount up and leave the rest as credit; some pay short.
        if (m_random.chance(0.03))
            os = (os / 10000 + 1) * 10000;
        else if (os > 5000 && m_random.chance(0.015))
            os -= 5000;
        // Two parts: the first is half rounded down to whole roubles, 25050 becoming 12500 plus
        // 12550; the fee and penalty go only with the first part.
        if (m_random.chance(0.05) && os >= 200) {
            // Paid in two goes: part now, the rest on another day of the same or the next month.
            const Kopecks first = os / 200 * 100;
            storePayment(c, month, now, first, dop, peni, dop ? purpose : NoPurpose);
            // The same or the next month, never past the last; the second visit is not kept in
            // c.visits, and if the month has no later day it falls on the same day.
            const int againMonth = std::min(payMonth + m_random.below(2), m_lastMonth);
            storePayment(c, month, newVisit(c, againMonth, now.day + 1), os - first, 0, 0, NoPurpose);
            return;
        }
        storePayment(c, month, now, os, dop, peni, dop ? purpose : NoPurpose);
    }

    // The purpose as stored, from the table of purposes, so that the text outlives the call.
    const char* purposeOf(const std::string& stored) const
    {
        if (stored == ConnectionFee.purpose)
            return ConnectionFee.purpose;
        for (const Extra& e : Extras)
            if (stored == e.purpose)
                return e.purpose;
        return NoPurpose;
    }

    // What the client pays, and when, for his charge of month m.
    void payFor(Client& c, int m, const MonthCharge& ch)
    {
        // Visits of months before m are dropped: payments for month m are made in m or later, so
        // the map holds only current and future visits.
        c.visits.erase(c.visits.begin(), c.visits.lower_bound(m));
        const char* purpose = purposeOf(ch.purpose);
        const Tariff& tariff = m_tariffs[std::size_t(c.tariff)];
        if (c.payer == Payer::Ahead) {
            // The fee of this month was paid earlier; only an additional fee is paid, in this
            // month.
            if (c.paidThrough >= m) {
                // The fee was paid ahead; an additional fee is paid when it comes.
                if (!ch.extra.isZero())
                    pay(c, m, m, 0, kopecks(ch.extra), 0, purpose);
                return;
            }
            // Pays for three, six or twelve months at once, the last batch reaching past today.
            const int months = std::array<int, 3>{3, 6, 12}[std::size_t(m_random.below(3))];
            // The current month is paid at its actual charge; each following month is paid at the
            // fee its tariff will charge then, in the same visit, so the last batch may reach past
            // today.
            pay(c, m, m, kopecks(ch.base), kopecks(ch.extra), 0, purpose);
            for (int n = 1; n < months; ++n)
                pay(c, m + n, m, tariff.fee(m + n), 0, 0, NoPurpose);
            c.paidThrough = m + months - 1;
            return;
        }
        const int delay = delayFor(c, m);
        const int payMonth = m + delay;
        // Unpaid charges stay as debt in the balance; a payment that would fall after the last
        // month is not made.
        if (delay < 0 || payMonth > m_lastMonth)
            return;
        // A penalty charged for the month is paid with the fee in 70% of cases.
        const Kopecks peni = !ch.penalty.isZero() && m_random.chance(0.7) ? kopecks(ch.penalty) : 0;
        pay(c, m, payMonth, kopecks(ch.base), kopecks(ch.extra), peni, purpose);
    }

    Database& m_db;
    sqlite3* m_sql;
    // A reference, so the caller's Options must outlive the Generator, as it does inside
    // generate().
    const Options& m_options;
    Progress& m_progress;
    Random m_random;
    QDate m_today;
    Calendar m_calendar;
    int m_todayDay = 0;
    int m_firstMonth = 0;
    int m_lastMonth = 0;
    qint64 m_contractBase = 0;
    // Counts the clients given an open period; makePeriods forces one on the last client while it
    // is 0.
    int m_openPeriods = 0;
    std::vector<std::pair<std::string, std::string>> m_surnames;
    std::vector<Tariff> m_tariffs;
    std::array<int, 5> m_tariffWeights{};
    // The last desk receipt number of each year.
    std::map<int, int> m_receipts;
    std::vector<Period> m_periods;
    std::vector<Client> m_clients;
    // From the VevoR rowid to the client's index in m_clients, for the charges read back from
    // Nach.
    std::unordered_map<qint64, std::size_t> m_byNumba;
    // A member so that storePayment can reach it; created in run() and finalised before the
    // commit.
    std::unique_ptr<Statement> m_insertPayment;
};

} // namespace

// Checks the options before anything is touched: clients must not be negative, years from 1 to
// 100; zero clients still writes the tariffs and runs every month.
Result generate(Database& db, const Options& options, Progress& progress)
{
    OperationScope op(QStringLiteral("DemoData::generate"),
                      QStringLiteral("%1 %2 %3").arg(options.clients).arg(options.years).arg(options.seed));
    if (options.clients < 0 || options.years < 1 || options.years > 100)
        throw Refusal(QStringLiteral("Неверные параметры демонстрационных данных: клиентов %1, лет %2")
                          .arg(options.clients)
                          .arg(options.years));
    Generator generator(db, options, progress);
    return generator.run();
}

QString notEmptyMessage()
{
    return QStringLiteral("В базе уже есть клиенты: демонстрационные данные создаются только в базе без клиентов.");
}

// Options is a copy, so forcing intoEmptyOnly and replacing the charging and penalty settings with
// the session's does not reach the caller.
Result fill(DatabaseSession& session, Options options, Progress& progress)
{
    OperationScope op(QStringLiteral("DemoData::fill"));
    // The right is checked before the read-only test, so a user without it gets the rights refusal
    // even on a read-only base.
    Rights::requireAdministrator(session, Critical::Silent);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, демонстрационные данные не созданы."));
    options.intoEmptyOnly = true;
    options.proportional = ClientFee::proportional(session);
    options.dueDay = Lateness::dueDay(session);
    options.penaltyRate = Lateness::rate(session);
    const Result r = generate(session.db(), options, progress);
    // Reached only when generate() returned; a refusal or DbError leaves the flag and the journal
    // untouched.
    session.flags().dataChanged = true;
    Journal::write(session, QStringLiteral("Созданы демонстрационные данные: клиентов %1").arg(r.clients));
    return r;
}

} // namespace DemoData
