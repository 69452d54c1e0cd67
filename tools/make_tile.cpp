// Draws the "tile" texture: a 32 x 32 raised square in greys, which a part's
// colour multiplies. Usage: make_tile OUT.png
#include "tools/png_write.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tile OUT.png\n");
        return 2;
    }
    constexpr int N = 32;
    Tools::Image image{N, N, 3, std::vector<uint8_t>(N * N * 3)};
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            uint8_t grey = 0xec;                                   // inside
            bool topRight = y == 0 && x == N - 1, bottomLeft = y == N - 1 && x == 0;
            if (topRight || bottomLeft) grey = 0xe4;               // the two mixed corners
            else if (y == 0 || x == 0) grey = 0xfa;                // lit top row and left column
            else if (y == N - 1 || x == N - 1) grey = 0xcd;        // shaded bottom row and right column
            for (int c = 0; c < 3; ++c) image.pixels[size_t((y * N + x) * 3 + c)] = grey;
        }
    std::string png = Tools::encodePng(image, {{"Software", "Tamberly make_tile"}});
    if (!Tools::writeFile(argv[1], png)) {
        std::fprintf(stderr, "make_tile: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
