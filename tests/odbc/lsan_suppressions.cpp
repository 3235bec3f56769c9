// Leak-check suppressions for the tests that open databases: unixODBC keeps its ini
// cache, and the drivers and client libraries (the Firebird client with its SRP numbers
// among them) keep per-process state for the life of the process, by design.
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
