// Leak-check suppressions for the native source tests: the ODBC side (driver manager,
// drivers) and the Firebird client keep process-wide state (its SRP numbers among it)
// for the life of the process, by design.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libodbc.so\n"
           "leak:libodbcinst.so\n"
           "leak:libsqlite3odbc\n"
           "leak:libsqlite3.so\n"
           "leak:psqlodbcw.so\n"
           "leak:libpq.so\n"
           "leak:libmaodbc.so\n"
           "leak:libmariadb.so\n"
           "leak:libfbclient.so\n"
           "leak:libtommath.so\n";
}
