// tinygltf's implementation, compiled once for the whole program.
#define TINYGLTF_IMPLEMENTATION
#include "stage3d/tinygltf.hpp"
