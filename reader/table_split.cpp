// The parts of one table: PostgreSQL's pages, else ranges of a key at quantiles of its
// values (the database's statistics where it keeps them, else the values themselves).
#include "reader/table_split.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include "model/source_kind_ids.h"
#include "reader/source_context.h"
#include "reader/table_name_parts.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

// TID range scans (a part reads its own pages only) came with PostgreSQL 14; before it
// every part would read the whole table.
constexpr long kPgTidRangeScanVersion = 140000;

enum class TKeyKind : std::uint8_t { None, Integer, DateTime };

struct TKeyColumn {
    std::string Name;  // as the catalog stores it
    std::string Type;  // the catalog's type name
    TKeyKind Kind = TKeyKind::None;
    bool PrimaryKey = false;  // the table's primary key is this one column
};

// A bound as a literal of the key's type, ready for the predicate.
using TBound = std::string;

std::string Text(const TSplitQueries::TRow& row, std::size_t column) {
    return column < row.size() && row[column] ? *row[column] : std::string();
}

bool IsIntegerText(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The texts date and time values are written in: digits, signs, separators, a zone or
// era name. Nothing of it can end a quoted literal.
bool IsDateTimeText(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == ':' ||
               c == '.' || c == '-' || c == '+';
    });
}

// What a database family asks and how it writes names and bounds.
class TSplitDialect {
public:
    virtual ~TSplitDialect() = default;
    virtual std::vector<TKeyColumn> Columns(TSplitQueries& q) = 0;
    // Bounds from the database's statistics, in order; empty when it keeps none.
    virtual std::vector<TBound> StatisticsBounds(TSplitQueries&, const TKeyColumn&) { return {}; }
    virtual std::string Quoted(const std::string& name) const { return QuoteName(name, '"', '"'); }
    // The key's value (the text of one row of the bounds query) as a literal; empty when
    // it is none the predicate can take.
    virtual TBound Literal(const TKeyColumn& key, const std::string& text) const = 0;
    // The expression whose text the bounds query reads for the key.
    virtual std::string BoundText(const std::string& quotedKey) const { return quotedKey; }

    // The first key value of each of `parts` runs of equal size over the key's values
    // in order. A primary key is walked in its index, one step to each bound (a count
    // and parts - 1 reads that skip rows, a small fraction of the export); any other
    // key is numbered in one sorted read of the whole column.
    std::vector<TBound> ValueBounds(TSplitQueries& q, const TKeyColumn& key, int parts) {
        const std::string k = Quoted(key.Name);
        if (key.PrimaryKey) return IndexBounds(q, key, parts);
        const std::string statement = "select " + BoundText("min(k)") + " from (select " + k + " as k, ntile(" +
                                      std::to_string(parts) + ") over (order by " + k + ") as tile from " + FTable +
                                      " where " + k + " is not null) quillon_tiles group by tile order by tile";
        std::vector<TBound> bounds;
        const auto rows = q.Query(statement);
        // The first run's start is no bound: the first part takes everything below.
        for (std::size_t r = 1; r < rows.size(); ++r) bounds.push_back(Literal(key, Text(rows[r], 0)));
        return bounds;
    }

    std::string FTable;

private:
    std::vector<TBound> IndexBounds(TSplitQueries& q, const TKeyColumn& key, int parts) {
        const std::string k = Quoted(key.Name);
        const auto counted = q.Query("select count(" + k + ") from " + FTable);
        const std::string countText = counted.empty() ? std::string() : Text(counted[0], 0);
        std::int64_t count = 0;
        std::from_chars(countText.data(), countText.data() + countText.size(), count);
        std::vector<TBound> bounds;
        for (int part = 1; part < parts; ++part) {
            const std::int64_t skip = count / parts * part + count % parts * part / parts;
            if (skip <= 0 || skip >= count) continue;
            // The bound's text under a name of its own: PostgreSQL would order by an output
            // column named as the key, the text, not the key.
            const auto rows = q.Query("select " + BoundText(k) + " as quillon_bound from " + FTable + " where " + k +
                                      " is not null order by " + k + " limit 1 offset " + std::to_string(skip));
            if (!rows.empty()) bounds.push_back(Literal(key, Text(rows[0], 0)));
        }
        return bounds;
    }
};

class TPostgresDialect final : public TSplitDialect {
public:
    std::vector<TKeyColumn> Columns(TSplitQueries& q) override {
        const auto rows = q.Query(
            "select a.attname, t.typname, case when exists (select 1 from pg_index i where i.indrelid = "
            "a.attrelid and i.indisprimary and i.indnkeyatts = 1 and i.indkey[0] = a.attnum) then 1 else 0 end "
            "from pg_attribute a join pg_type t on t.oid = a.atttypid where a.attrelid = to_regclass(" +
            SqlLiteral(FTable) + ") and a.attnum > 0 and not a.attisdropped order by a.attnum");
        std::vector<TKeyColumn> columns;
        for (const auto& row : rows) {
            TKeyColumn c{Text(row, 0), Text(row, 1), TKeyKind::None, Text(row, 2) == "1"};
            if (c.Type == "int2" || c.Type == "int4" || c.Type == "int8") c.Kind = TKeyKind::Integer;
            if (c.Type == "date" || c.Type == "timestamp" || c.Type == "timestamptz") c.Kind = TKeyKind::DateTime;
            columns.push_back(std::move(c));
        }
        return columns;
    }
    std::vector<TBound> StatisticsBounds(TSplitQueries& q, const TKeyColumn& key) override {
        // The histogram leaves out the most common values; a key of distinct values has
        // none. Ordered by value: the ranges between the bounds must follow each other.
        const std::string type = key.Kind == TKeyKind::Integer ? "int8" : key.Type;
        const auto rows = q.Query(
            "select u.b::text from pg_stats s cross join unnest(s.histogram_bounds::text::" + type +
            "[]) as u(b) where not s.inherited and s.attname = " + SqlLiteral(key.Name) +
            " and (s.schemaname, s.tablename) = (select n.nspname, c.relname from pg_class c join pg_namespace n "
            "on n.oid = c.relnamespace where c.oid = to_regclass(" +
            SqlLiteral(FTable) + ")) order by u.b");
        std::vector<TBound> bounds;
        for (const auto& row : rows) bounds.push_back(Literal(key, Text(row, 0)));
        return bounds;
    }
    TBound Literal(const TKeyColumn& key, const std::string& text) const override {
        if (key.Kind == TKeyKind::Integer) return IsIntegerText(text) ? text : TBound();
        // The type's name comes from the list above, never from the user.
        return IsDateTimeText(text) ? SqlLiteral(text) + "::" + key.Type : TBound();
    }
    std::string BoundText(const std::string& quotedKey) const override { return quotedKey + "::text"; }
};

class TMySqlDialect final : public TSplitDialect {
public:
    // A text as a literal that reads the same whatever the session's SQL mode makes of
    // backslashes.
    static std::string NameLiteral(std::string_view text) {
        std::string hex;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (const char c : text) {
            hex += kDigits[static_cast<unsigned char>(c) >> 4];
            hex += kDigits[static_cast<unsigned char>(c) & 0xF];
        }
        return "convert(X'" + hex + "' using utf8mb4)";
    }
    std::string SchemaCondition(const std::string& column) const {
        const TTableNameParts parts = SplitTableName(FTable);
        return column + " = " + (parts.Schema.empty() ? std::string("database()") : NameLiteral(parts.Schema));
    }
    std::vector<TKeyColumn> Columns(TSplitQueries& q) override {
        const TTableNameParts parts = SplitTableName(FTable);
        const auto rows = q.Query(
            "select COLUMN_NAME, lower(DATA_TYPE), COLUMN_KEY, (select count(*) from information_schema.COLUMNS p "
            "where p.TABLE_SCHEMA = c.TABLE_SCHEMA and p.TABLE_NAME = c.TABLE_NAME and p.COLUMN_KEY = 'PRI') "
            "from information_schema.COLUMNS c where " +
            SchemaCondition("c.TABLE_SCHEMA") + " and c.TABLE_NAME = " + NameLiteral(parts.Name) +
            " order by c.ORDINAL_POSITION");
        std::vector<TKeyColumn> columns;
        for (const auto& row : rows) {
            TKeyColumn c{Text(row, 0), Text(row, 1), TKeyKind::None, Text(row, 2) == "PRI" && Text(row, 3) == "1"};
            if (c.Type == "tinyint" || c.Type == "smallint" || c.Type == "mediumint" || c.Type == "int" ||
                c.Type == "bigint")
                c.Kind = TKeyKind::Integer;
            if (c.Type == "date" || c.Type == "datetime" || c.Type == "timestamp") c.Kind = TKeyKind::DateTime;
            columns.push_back(std::move(c));
        }
        return columns;
    }
    std::string Quoted(const std::string& name) const override { return QuoteName(name, '`', '`'); }
    TBound Literal(const TKeyColumn& key, const std::string& text) const override {
        // An integer stays a number: compared with a text, MySQL compares as doubles.
        if (key.Kind == TKeyKind::Integer) return IsIntegerText(text) ? text : TBound();
        return IsDateTimeText(text) ? "'" + text + "'" : TBound();
    }
};

class TSqliteDialect final : public TSplitDialect {
public:
    std::vector<TKeyColumn> Columns(TSplitQueries& q) override {
        const auto rows = q.Query("select name, upper(type), pk, (select count(*) from pragma_table_info(" +
                                  SqlLiteral(Unquoted(FTable)) + ") where pk > 0) from pragma_table_info(" +
                                  SqlLiteral(Unquoted(FTable)) + ") order by cid");
        std::vector<TKeyColumn> columns;
        for (const auto& row : rows) {
            TKeyColumn c{Text(row, 0), Text(row, 1), TKeyKind::None, Text(row, 2) == "1" && Text(row, 3) == "1"};
            // The column's affinity decides: INTEGER for any type naming INT.
            if (c.Type.find("INT") != std::string::npos)
                c.Kind = TKeyKind::Integer;
            else if (c.Type.find("DATE") != std::string::npos || c.Type.find("TIME") != std::string::npos)
                c.Kind = TKeyKind::DateTime;
            columns.push_back(std::move(c));
        }
        return columns;
    }
    // SQLite keeps any value in any column: the bound is read with its storage class.
    std::string BoundText(const std::string& quotedKey) const override {
        return "typeof(" + quotedKey + ") || ':' || " + quotedKey;
    }
    TBound Literal(const TKeyColumn&, const std::string& text) const override {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) return {};
        const std::string_view kind = std::string_view(text).substr(0, colon);
        const std::string value = text.substr(colon + 1);
        if (kind == "integer") return IsIntegerText(value) ? value : TBound();
        if (kind == "text") return SqlLiteral(value);
        // A real's text may not read back as the same number, and a blob has none.
        return {};
    }
};

std::unique_ptr<TSplitDialect> DialectOf(TDataSourceType database) {
    switch (database) {
        case dsPostgreSQL:
            return std::make_unique<TPostgresDialect>();
        case dsMySql:
            return std::make_unique<TMySqlDialect>();
        case dsSqLite:
            return std::make_unique<TSqliteDialect>();
        default:
            return nullptr;
    }
}

// `count` bounds picked evenly out of an ordered list (the ends left out), equal ones once.
std::vector<TBound> PickBounds(const std::vector<TBound>& ordered, int parts) {
    std::vector<TBound> picked;
    if (ordered.size() < 2) return picked;
    const std::size_t last = ordered.size() - 1;
    for (int i = 1; i < parts; ++i) {
        const std::size_t at = (last * static_cast<std::size_t>(i) + static_cast<std::size_t>(parts) / 2) /
                               static_cast<std::size_t>(parts);
        if (at == 0 || at == last) continue;
        if (picked.empty() || picked.back() != ordered[at]) picked.push_back(ordered[at]);
    }
    return picked;
}

// The ranges between the bounds: the first takes the NULL keys and everything below the
// first bound, the last everything from the last bound on, so every row is in one part
// also when the bounds are stale.
std::vector<std::string> RangePredicates(const std::string& key, const std::vector<TBound>& bounds) {
    std::vector<std::string> predicates;
    if (bounds.empty()) return {std::string()};
    predicates.push_back(key + " is null or " + key + " < " + bounds.front());
    for (std::size_t i = 1; i < bounds.size(); ++i)
        predicates.push_back(key + " >= " + bounds[i - 1] + " and " + key + " < " + bounds[i]);
    predicates.push_back(key + " >= " + bounds.back());
    return predicates;
}

// Equal numbers of pages; the last part open-ended for pages added since they were counted.
std::vector<std::string> PagePredicates(std::int64_t pages, int parts) {
    std::vector<std::string> predicates;
    auto page = [&](int i) { return "'(" + std::to_string(pages * i / parts) + ",0)'::tid"; };
    for (int i = 0; i < parts; ++i) {
        std::string predicate;
        if (i > 0) predicate = "ctid >= " + page(i);
        if (i + 1 < parts) predicate += (predicate.empty() ? "" : " and ") + std::string("ctid < ") + page(i + 1);
        predicates.push_back(predicate);
    }
    return predicates;
}

const TKeyColumn* FindColumn(const std::vector<TKeyColumn>& columns, const std::string& name) {
    for (const TKeyColumn& c : columns)
        if (c.Name == name) return &c;
    // An unquoted name as users type it: the one column of that name in any case.
    const TKeyColumn* found = nullptr;
    for (const TKeyColumn& c : columns) {
        if (!EqualsIgnoringCase(c.Name, name)) continue;
        if (found != nullptr) return nullptr;
        found = &c;
    }
    return found;
}

// The PostgreSQL table's pages, or nullopt when its rows have no stable place to split
// by (a view, a partitioned table, a server without TID range scans).
std::optional<std::int64_t> PgPages(const std::string& table, TSplitQueries& q) {
    const auto rows = q.Query(
        "select c.relkind, pg_relation_size(c.oid) / current_setting('block_size')::int8, "
        "current_setting('server_version_num') from pg_class c where c.oid = to_regclass(" +
        SqlLiteral(table) + ")");
    if (rows.empty()) return std::nullopt;
    const std::string kind = Text(rows[0], 0);
    std::int64_t pages = 0;
    long version = 0;
    const std::string pageText = Text(rows[0], 1);
    const std::string versionText = Text(rows[0], 2);
    std::from_chars(pageText.data(), pageText.data() + pageText.size(), pages);
    std::from_chars(versionText.data(), versionText.data() + versionText.size(), version);
    if ((kind != "r" && kind != "m") || version < kPgTidRangeScanVersion) return std::nullopt;
    return pages;
}

TTableSplit KeySplit(TSplitDialect& dialect, const std::string& table, const TKeyColumn& key, int parts,
                     TSplitQueries& q) {
    TTableSplit split;
    std::vector<TBound> bounds = PickBounds(dialect.StatisticsBounds(q, key), parts);
    std::string from = "the database's statistics";
    if (bounds.empty()) {
        bounds = dialect.ValueBounds(q, key, parts);
        from = "the key's values";
    }
    if (std::find(bounds.begin(), bounds.end(), TBound()) != bounds.end()) {
        split.Reason = "the values of " + key.Name + " cannot be written as bounds";
        return split;
    }
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    split.Predicates = RangePredicates(dialect.Quoted(key.Name), bounds);
    split.Description = "Parts of " + table + ": " + std::to_string(split.Predicates.size()) + " by ranges of " +
                        key.Name + ", bounds from " + from;
    return split;
}

}  // namespace

TTableSplit SplitTable(TDataSourceType database, const std::string& table, const std::string& splitBy, int parts,
                       TSplitQueries& queries) {
    TTableSplit split;
    std::unique_ptr<TSplitDialect> dialect = DialectOf(database);
    if (!dialect) {
        if (!splitBy.empty())
            throw TSplitSettingError("SPLITBY: the parts of " + table + " cannot be split by a key on this database");
        split.Reason = "no way to split " + table + " is known for this database";
        return split;
    }
    dialect->FTable = table;
    try {
        if (splitBy.empty() && database == dsPostgreSQL) {
            if (const std::optional<std::int64_t> pages = PgPages(table, queries)) {
                split.Predicates = PagePredicates(*pages, parts);
                split.OnTableItself = true;
                split.Description =
                    "Parts of " + table + ": " + std::to_string(parts) + " by its " + std::to_string(*pages) + " pages";
                return split;
            }
        }
        const std::vector<TKeyColumn> columns = dialect->Columns(queries);
        if (!splitBy.empty()) {
            const TKeyColumn* key = FindColumn(columns, splitBy);
            if (key == nullptr) throw TSplitSettingError("SPLITBY: " + table + " has no column " + splitBy);
            if (key->Kind == TKeyKind::None)
                throw TSplitSettingError("SPLITBY: column " + key->Name + " of " + table + " is " +
                                         LowerAscii(key->Type) + ", not an integer or date/time column");
            return KeySplit(*dialect, table, *key, parts, queries);
        }
        for (const TKeyColumn& c : columns)
            if (c.PrimaryKey && c.Kind != TKeyKind::None) return KeySplit(*dialect, table, c, parts, queries);
        split.Reason = table + " has no primary key of one integer or date/time column (SPLITBY names one)";
    } catch (const TSplitSettingError&) {
        throw;
    } catch (const std::exception& e) {
        split = TTableSplit{};
        split.Reason = "the plan of " + table + " failed: " + e.what();
    }
    return split;
}

TDataSourceType DatabaseKindOfDbmsName(const std::string& dbmsName) {
    const std::string name = LowerAscii(dbmsName);
    if (name.starts_with("postgresql")) return dsPostgreSQL;
    if (name.starts_with("mysql") || name.starts_with("mariadb")) return dsMySql;
    if (name.starts_with("sqlite")) return dsSqLite;
    return dsNone;
}

std::string PgImportSnapshotStatement(const std::string& snapshot) {
    const bool valid = !snapshot.empty() && std::all_of(snapshot.begin(), snapshot.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-';
    });
    if (!valid) throw std::invalid_argument("\"" + snapshot + "\" is no PostgreSQL snapshot name");
    return "SET TRANSACTION SNAPSHOT '" + snapshot + "'";
}

std::string PgOdbcJoinStatement(const std::string& snapshot) {
    return "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY; " + PgImportSnapshotStatement(snapshot);
}

std::string MySqlLockStatement(const std::string& table) {
    return "LOCK TABLES " + table + " READ";
}

std::optional<TPartPlan> PartPlanOf(TSourceContext& context, TSplitPlan made, std::function<void()> close) {
    if (made.Split.Predicates.empty()) {
        // The export reads the table in one part and says so; here is why.
        context.Log(TLogLevel::Warning, made.Split.Reason);
        if (made.Release) made.Release();
        close();
        return std::nullopt;
    }
    TPartPlan plan;
    plan.Predicates = std::move(made.Split.Predicates);
    plan.SplitLine = std::move(made.Split.Description);
    plan.Warnings = std::move(made.Warnings);
    plan.Snapshot = std::move(made.Snapshot);
    plan.Hold = std::shared_ptr<void>(nullptr, [release = std::move(made.Release), close = std::move(close)](void*) {
        if (release) release();
        close();
    });
    return plan;
}

}  // namespace quillon
