// tinygltf's implementation, compiled once for the whole program. The settings come from the
// wrapper first; tiny_gltf.h keeps its implementation outside its include guard, so it is
// compiled here even when the wrapper was already included earlier in the same translation
// unit (as in a unity build).
#include "stage3d/tinygltf.hpp"

#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
