// The program's entry. The application shell is still being built; until then the program
// says so plainly instead of pretending to start.
#include <cstdio>

int main() {
    std::fprintf(stderr, "[Kest Runtime] The application shell is not built yet.\n");
    return 1;
}
