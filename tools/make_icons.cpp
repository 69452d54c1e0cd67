// Draws the program icon (a red brick on a green plate) at the bundle sizes:
// 32x32.png, 128x128.png, 128x128@2x.png and icon.ico (seven sizes, 16 to 256).
// Usage: make_icons OUTDIR
#include "tools/png_write.h"

#include <cstdio>

namespace {

Tools::Image drawIcon(int size) {
    Tools::Image image{size, size, 4, std::vector<uint8_t>(size_t(size * size * 4))};
    auto fill = [&](double x0, double y0, double x1, double y1, uint32_t rgb) {
        for (int y = int(y0 * size); y < int(y1 * size); ++y)
            for (int x = int(x0 * size); x < int(x1 * size); ++x) {
                uint8_t* p = &image.pixels[size_t((y * size + x) * 4)];
                p[0] = uint8_t(rgb >> 16);
                p[1] = uint8_t(rgb >> 8);
                p[2] = uint8_t(rgb);
                p[3] = 255;
            }
    };
    fill(0.0, 0.62, 1.0, 1.0, 0x3fae49);     // baseplate
    fill(0.0, 0.62, 1.0, 0.66, 0x5cc466);    // its lit edge
    fill(0.16, 0.30, 0.84, 0.62, 0xd01012);  // brick
    fill(0.16, 0.30, 0.84, 0.34, 0xe8393b);  // brick's lit top edge
    fill(0.24, 0.16, 0.42, 0.30, 0xd01012);  // studs
    fill(0.58, 0.16, 0.76, 0.30, 0xd01012);
    return image;
}

void put16(std::string& out, unsigned v) {
    out += char(v & 255);
    out += char(v >> 8);
}
void put32(std::string& out, unsigned v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = Tools::writeFile(dir + "/32x32.png", Tools::encodePng(drawIcon(32)));
    ok = ok && Tools::writeFile(dir + "/128x128.png", Tools::encodePng(drawIcon(128)));
    ok = ok && Tools::writeFile(dir + "/128x128@2x.png", Tools::encodePng(drawIcon(256)));

    // The ICO holds seven sizes, each a PNG (as Windows Vista and later read).
    constexpr int SIZES[] = {16, 24, 32, 48, 64, 128, 256};
    constexpr unsigned COUNT = sizeof SIZES / sizeof SIZES[0];
    std::string ico, images;
    put16(ico, 0);      // reserved
    put16(ico, 1);      // type: icon
    put16(ico, COUNT);  // images
    unsigned offset = 6 + 16 * COUNT;
    for (int size : SIZES) {
        std::string png = Tools::encodePng(drawIcon(size));
        ico += char(size == 256 ? 0 : size);  // width (0 means 256)
        ico += char(size == 256 ? 0 : size);  // height
        ico += char(0);                        // no palette
        ico += char(0);
        put16(ico, 1);   // planes
        put16(ico, 32);  // bits per pixel
        put32(ico, unsigned(png.size()));
        put32(ico, offset + unsigned(images.size()));
        images += png;
    }
    ico += images;
    ok = ok && Tools::writeFile(dir + "/icon.ico", ico);
    if (!ok) {
        std::fprintf(stderr, "make_icons: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
