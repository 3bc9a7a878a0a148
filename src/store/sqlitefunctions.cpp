#include "store/sqlitefunctions.h"

#include "common/money.h"

#include <QString>

#include <memory>

#include <sqlite3.h>

namespace {
QString textArg(sqlite3_value* v)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return bytes ? QString::fromUtf8(bytes, sqlite3_value_bytes(v)) : QString();
}

// Letter case folded, and Ё read as Е: Russian text is written with either, so "семенов" finds
// "Семёнов" and Ёлкин sorts among the Е, not after Я. The stored text keeps its letter.
QString folded(const QString& text)
{
    QString f = text.toCaseFolded();
    f.replace(QChar(0x0451), QChar(0x0435)); // ё -> е
    return f;
}

// Matches SQL LIKE: '%' any run, '_' one character, escape makes the next character literal.
bool likeMatch(const QString& pattern, qsizetype p, const QString& text, qsizetype t, QChar escape)
{
    while (p < pattern.size()) {
        const QChar c = pattern.at(p);
        if (!escape.isNull() && c == escape) {
            if (p + 1 >= pattern.size())
                return false;
            if (t >= text.size() || text.at(t) != pattern.at(p + 1))
                return false;
            p += 2;
            ++t;
        } else if (c == u'%') {
            while (p < pattern.size() && pattern.at(p) == u'%')
                ++p;
            if (p == pattern.size())
                return true;
            for (qsizetype k = t; k <= text.size(); ++k)
                if (likeMatch(pattern, p, text, k, escape))
                    return true;
            return false;
        } else if (c == u'_') {
            if (t >= text.size())
                return false;
            ++p;
            ++t;
        } else {
            if (t >= text.size() || text.at(t) != c)
                return false;
            ++p;
            ++t;
        }
    }
    return t == text.size();
}

// A LIKE pattern folded once per statement: the same pattern is matched against every row.
struct CompiledPattern {
    QString folded;
    QChar escape;
    bool plainPrefix = false; // "text%" without other wildcards: a prefix comparison
    QString prefix;           // the literal part, escapes resolved
};

CompiledPattern* compile(const QString& pattern, QChar escape)
{
    auto* c = new CompiledPattern;
    c->folded = folded(pattern);
    c->escape = escape;
    QString literal;
    bool plain = true;
    for (qsizetype i = 0; i < c->folded.size() && plain; ++i) {
        const QChar ch = c->folded.at(i);
        if (!escape.isNull() && ch == escape) {
            if (++i >= c->folded.size())
                plain = false;
            else
                literal += c->folded.at(i);
        } else if (ch == u'%') {
            plain = i == c->folded.size() - 1;
        } else if (ch == u'_') {
            plain = false;
        } else {
            literal += ch;
        }
    }
    c->plainPrefix = plain && c->folded.endsWith(u'%');
    c->prefix = literal;
    return c;
}

void freePattern(void* p) { delete static_cast<CompiledPattern*>(p); }

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // like(X, Y) implements "Y LIKE X".
    auto* pattern = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        QChar escape;
        if (argc == 3) {
            const QString e = textArg(argv[2]);
            if (e.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            escape = e.at(0).toCaseFolded();
        }
        pattern = compile(textArg(argv[0]), escape);
        sqlite3_set_auxdata(ctx, 0, pattern, freePattern);
        // SQLite may drop the cached value at once; it stays valid until this call returns.
        pattern = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            // Not kept: match with a temporary copy.
            std::unique_ptr<CompiledPattern> once(compile(textArg(argv[0]), argc == 3 ? textArg(argv[2]).at(0).toCaseFolded() : QChar()));
            const QString text = folded(textArg(argv[1]));
            sqlite3_result_int(ctx, once->plainPrefix ? text.startsWith(once->prefix)
                                                      : likeMatch(once->folded, 0, text, 0, once->escape));
            return;
        }
    }
    const QString text = folded(textArg(argv[1]));
    const bool match = pattern->plainPrefix ? text.startsWith(pattern->prefix)
                                            : likeMatch(pattern->folded, 0, text, 0, pattern->escape);
    sqlite3_result_int(ctx, match ? 1 : 0);
}

void lowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray folded = textArg(argv[0]).toLower().toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

int noCaseCollation(void*, int n1, const void* s1, int n2, const void* s2)
{
    const QString a = folded(QString::fromUtf8(static_cast<const char*>(s1), n1));
    const QString b = folded(QString::fromUtf8(static_cast<const char*>(s2), n2));
    return QString::compare(a, b, Qt::CaseSensitive);
}
// One call takes all the amount columns of a row. The tallying twin lets the run over all
// clients learn from its summing pass whether any amount is empty, so that it does not scan the
// two largest tables a second time only to find none.
thread_local qint64 nullsTallied = 0;

void moneyUnits(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const bool tally = sqlite3_user_data(context) != nullptr;
    qint64 units = 0;
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            if (tally)
                ++nullsTallied;
            break;
        case SQLITE_INTEGER:
            units += Money::fromUnits(sqlite3_value_int64(v) * Money::Scale).units();
            break;
        case SQLITE_FLOAT:
            units += Money::fromDouble(sqlite3_value_double(v)).units();
            break;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const QString s = QString::fromUtf8(text, sqlite3_value_bytes(v));
            units += Money::parse(s).value_or(Money()).units();
        }
        }
    }
    sqlite3_result_int64(context, units);
}

// The new balances of a run over all clients, only those that differ from the stored ones, as
// recomputedBalance hands them to the one statement that stores them: a single pass over VevoR
// costs half of what 50 000 single-row updates cost.
thread_local const std::unordered_map<qint64, double>* pendingBalances = nullptr;

void recomputedBalance(sqlite3_context* context, int, sqlite3_value** argv) {
    if (!pendingBalances) {
        sqlite3_result_error(context, "recomputed_balance is only for the run over all clients",
                             -1);
        return;
    }
    const auto it = pendingBalances->find(sqlite3_value_int64(argv[0]));
    if (it == pendingBalances->end())
        sqlite3_result_null(context);
    else
        sqlite3_result_double(context, it->second);
}
} // namespace

void registerSqliteFunctions(sqlite3* handle)
{
    if (!handle)
        return;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(handle, "ulower", 1, flags, nullptr, lowerFunction, nullptr, nullptr);
    sqlite3_create_collation(handle, "UNOCASE", SQLITE_UTF8, nullptr, noCaseCollation);
    // Direct use only: these depend on state of this program, and none belongs in a trigger or view.
    static int tallyMark = 1;
    const int direct = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(handle, "money_units", -1, direct, nullptr, moneyUnits, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "money_units_tallied", -1, direct, &tallyMark, moneyUnits, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "recomputed_balance", 1, direct, nullptr, recomputedBalance, nullptr, nullptr, nullptr);
}

qint64& moneyNullsTallied() { return nullsTallied; }

void setRecomputedBalances(const std::unordered_map<qint64, double>* balances) { pendingBalances = balances; }
