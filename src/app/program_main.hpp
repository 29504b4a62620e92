#pragma once
// What the program does with its command line: inspect one glTF or GLB file and print its
// summary, or run the game until the player quits. Returns the process exit code, 0 or 1.

namespace kest {

int program_main(int argc, char** argv);

}  // namespace kest
