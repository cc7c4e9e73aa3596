#include "computer/capture/jpeg.h"

#include <algorithm>
#include <memory>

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

using Pixels = std::unique_ptr<std::uint8_t[]>;

// The picture scaled to w × h with a high-quality (bicubic, area-aware) filter.
Pixels scaled(const platform::Image& image, int w, int h) {
  auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(w) * h * 4);
  if (w == image.width && h == image.height) {
    std::copy(image.pixels.begin(), image.pixels.end(), pixels.get());
    return pixels;
  }
  std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
      sws_getContext(image.width, image.height, AV_PIX_FMT_RGB0, w, h, AV_PIX_FMT_RGB0, SWS_BICUBIC, nullptr, nullptr,
                     nullptr),
      sws_freeContext);
  if (!scaler) return nullptr;
  const std::uint8_t* source[] = {image.pixels.data()};
  const int sourceStride[] = {image.width * 4};
  std::uint8_t* target[] = {pixels.get()};
  const int targetStride[] = {w * 4};
  if (sws_scale(scaler.get(), source, sourceStride, 0, image.height, target, targetStride) != h) return nullptr;
  return pixels;
}

std::optional<std::string> encode(tjhandle encoder, const Pixels& pixels, int w, int h, int quality) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  if (tjCompress2(encoder, pixels.get(), w, w * 4, h, TJPF_RGBX, &data, &size, TJSAMP_444, quality, TJFLAG_FASTDCT) != 0) {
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
    Pixels pixels = scaled(image, w, h);
    if (!pixels) return std::nullopt;
    for (int quality : qualities) {
      std::optional<std::string> data = encode(encoder.get(), pixels, w, h, quality);
      if (data && data->size() <= maxJpegBytes) return Jpeg{std::move(*data), w, h};
    }
  }
  return std::nullopt;
}

}  // namespace kelvo
