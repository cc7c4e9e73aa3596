// fit_picture IN.ppm OUT.jpg MAXSIDE: fits a binary PPM picture into a JPEG
// the way "capture" does, for timing beside other tools.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "computer/capture/jpeg.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  if (magic != "P6" || depth != 255) return 2;
  // Read as RGB into the front of the RGBX buffer, then spread out from the back, in place.
  const std::size_t count = static_cast<std::size_t>(width) * height;
  kelvo::platform::Image image{width, height, std::vector<std::uint8_t>(count * 4)};
  in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(count * 3));
  for (std::size_t i = count; i-- > 0;) {
    image.pixels[i * 4 + 2] = image.pixels[i * 3 + 2];
    image.pixels[i * 4 + 1] = image.pixels[i * 3 + 1];
    image.pixels[i * 4] = image.pixels[i * 3];
  }
  std::optional<kelvo::Jpeg> fitted = kelvo::jpeg(image, std::stoi(argv[3]));
  if (!fitted) return 1;
  std::ofstream(argv[2], std::ios::binary) << fitted->data;
  std::printf("%dx%d %zu bytes\n", fitted->width, fitted->height, fitted->data.size());
  return 0;
}
