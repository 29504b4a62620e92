// The program's entry: SDL's application runner calls the program's main, so SDL can set up
// what its platform needs before anything else runs.
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include "app/program_main.hpp"

namespace {

int kest_main(int argc, char** argv) { return kest::program_main(argc, argv); }

}  // namespace

int main(int argc, char** argv) {
    // Linux hands the command line only to main, so it is passed on to the runner as is.
    return SDL_RunApp(argc, argv, kest_main, nullptr);
}
