// The browser build compiles the implementations of the header-only
// libraries that the native build links from the system's own builds of them
// (libstb, libtinygltf): stb_image and stb_image_write, and tinygltf on top.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>  // brings in stb's two, with their implementations
