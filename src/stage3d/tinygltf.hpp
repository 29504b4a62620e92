#pragma once
// The program's one way to include tinygltf. The loader never decodes images and never opens
// image files a model names: textures come separately from the converted PNG files, so a
// model load cannot be made to read or decode arbitrary image data. Every file that uses
// tinygltf must see the same settings, because they change the loader's inline constructor.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
