// Prints the folder in which a test's scratch folder is made when another
// user must reach it (testsupport::FolderEveryUserReaches), for the tests
// that are scripts.
#include "testsupport/testsupport.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        std::printf("%s\n", testsupport::FolderEveryUserReaches().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
