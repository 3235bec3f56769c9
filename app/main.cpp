// quillon: exports one table of an ODBC data source to a text file.
#include "app/program.h"

int main(int argc, char** argv) {
    return quillon::RunProgram(argc, argv);
}
