// fit_picture IN.ppm OUT.jpg MAXSIDE: fits a binary PPM picture into a JPEG
// the way "capture" does, for timing beside other tools; also prints the
// fastest of five in-process fittings, without reading and writing files.

#include <algorithm>
#include <chrono>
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
  kelvo::platform::Image image{width, height, kelvo::platform::Pixels(count * 4, 0)};
  in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(count * 3));
  for (std::size_t i = count; i-- > 0;) {
    image.pixels[i * 4 + 2] = image.pixels[i * 3 + 2];
    image.pixels[i * 4 + 1] = image.pixels[i * 3 + 1];
    image.pixels[i * 4] = image.pixels[i * 3];
  }
  std::optional<kelvo::Jpeg> fitted;
  double fastest = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    fitted = kelvo::jpeg(image, std::stoi(argv[3]));
    fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (!fitted) return 1;
  std::ofstream(argv[2], std::ios::binary) << fitted->data;
  std::printf("%dx%d %zu bytes, fitted in %.1f ms in-process\n", fitted->width, fitted->height, fitted->data.size(), fastest);
  return 0;
}
