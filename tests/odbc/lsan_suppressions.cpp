// Leak-check suppressions for the ODBC tests: unixODBC keeps its ini cache and the
// drivers keep per-process state for the life of the process, by design.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libodbc.so\n"
           "leak:libodbcinst.so\n"
           "leak:libsqlite3odbc\n"
           "leak:libsqlite3.so\n"
           "leak:psqlodbcw.so\n"
           "leak:libpq.so\n"
           "leak:libmaodbc.so\n"
           "leak:libmariadb.so\n";
}
