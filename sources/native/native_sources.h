// The database kinds read through their native client libraries: PostgreSQL, MySQL and
// MariaDB, SQLite, Firebird (Interbase), and SQL Server Compact (refused: its files cannot be read here).
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakePostgresSource();
std::unique_ptr<TSource> MakeMySqlSource();
std::unique_ptr<TSource> MakeSqliteSource();
std::unique_ptr<TSource> MakeFirebirdSource();
std::unique_ptr<TSource> MakeSqlServerCeSource();

}  // namespace quillon
