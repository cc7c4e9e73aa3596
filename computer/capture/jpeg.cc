#include "computer/capture/jpeg.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

namespace kelvo {
namespace {

// The largest file the assistant takes.
constexpr std::size_t maxJpegBytes = 1000000;
// Shrinking stops below this side (unless the picture is smaller to begin with).
constexpr int smallestSide = 160;

// The compression factors tried in order, as encoder qualities: a factor f
// (0 = smallest file, 1 = best picture) is libjpeg quality 100 × f. Colour is
// kept at full resolution (4:4:4): screen pictures are mostly text, whose
// coloured edges blur when colour is subsampled.
constexpr int qualities[] = {75, 60, 50, 40};

// A picture ready for the encoder: the screen's own pixels when kept at their
// size, else scaled straight into the encoder's colour planes (full-range
// YCbCr), which spares the scaler a conversion back to RGB.
struct Planes {
  int width = 0, height = 0;
  const platform::Image* unscaled = nullptr;
  std::vector<std::uint8_t> luma, blue, red;
};

// The picture at w × h, scaled with a high-quality (bicubic, area-aware) filter.
std::optional<Planes> scaled(const platform::Image& image, int w, int h) {
  Planes planes{w, h};
  if (w == image.width && h == image.height) {
    planes.unscaled = &image;
    return planes;
  }
  std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
      sws_getContext(image.width, image.height, AV_PIX_FMT_RGB0, w, h, AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr,
                     nullptr, nullptr),
      sws_freeContext);
  if (!scaler) return std::nullopt;
  // JPEG's colour space: BT.601 coefficients over the full 0–255 range.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  const std::size_t count = static_cast<std::size_t>(w) * h;
  planes.luma.resize(count);
  planes.blue.resize(count);
  planes.red.resize(count);
  const std::uint8_t* source[] = {image.pixels.data()};
  const int sourceStride[] = {image.width * 4};
  std::uint8_t* target[] = {planes.luma.data(), planes.blue.data(), planes.red.data()};
  const int targetStride[] = {w, w, w};
  if (sws_scale(scaler.get(), source, sourceStride, 0, image.height, target, targetStride) != h) return std::nullopt;
  return planes;
}

std::optional<std::string> encode(tjhandle encoder, const Planes& planes, int quality) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  int failed = 0;
  if (planes.unscaled != nullptr) {
    failed = tjCompress2(encoder, planes.unscaled->pixels.data(), planes.width, planes.width * 4, planes.height,
                         TJPF_RGBX, &data, &size, TJSAMP_444, quality, TJFLAG_FASTDCT);
  } else {
    const unsigned char* source[] = {planes.luma.data(), planes.blue.data(), planes.red.data()};
    const int strides[] = {planes.width, planes.width, planes.width};
    failed = tjCompressFromYUVPlanes(encoder, source, planes.width, strides, planes.height, TJSAMP_444, &data, &size,
                                     quality, TJFLAG_FASTDCT);
  }
  if (failed != 0) {
    tjFree(data);
    return std::nullopt;
  }
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tjFree(data);
  return bytes;
}

}  // namespace

std::optional<Jpeg> jpeg(const platform::Image& image, int maxSide) {
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return std::nullopt;
  }
  std::unique_ptr<void, decltype(&tjDestroy)> encoder(tjInitCompress(), tjDestroy);
  if (!encoder) return std::nullopt;
  const int longer = std::max(image.width, image.height);
  for (int side = std::min(maxSide, longer); side >= std::min(smallestSide, longer) && side >= 1; side /= 2) {
    double k = static_cast<double>(side) / longer;
    int w = std::max(1, static_cast<int>(image.width * k));
    int h = std::max(1, static_cast<int>(image.height * k));
    std::optional<Planes> planes = scaled(image, w, h);
    if (!planes) return std::nullopt;
    for (int quality : qualities) {
      std::optional<std::string> data = encode(encoder.get(), *planes, quality);
      if (data && data->size() <= maxJpegBytes) return Jpeg{std::move(*data), w, h};
    }
  }
  return std::nullopt;
}

}  // namespace kelvo
