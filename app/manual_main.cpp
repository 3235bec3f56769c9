// Writes the manual page (man) or the bash completion (completion) to standard output;
// run by the build, the output installed with the program.
#include <cstring>
#include <iostream>

#include "app/manual.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "man") == 0) {
        quillon::WriteManPage(std::cout);
    } else if (argc == 2 && std::strcmp(argv[1], "completion") == 0) {
        quillon::WriteBashCompletion(std::cout);
    } else {
        std::cerr << "usage: quillon-manual man|completion\n";
        return 2;
    }
    return std::cout.flush() ? 0 : 1;
}
