#include "computer/capture/jpeg.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <turbojpeg.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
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
// YCbCr, one block for the three), which spares the scaler a conversion back to RGB.
struct Planes {
  int width = 0, height = 0;
  const platform::Image* unscaled = nullptr;
  std::ptrdiff_t stride = 0;
  platform::Pixels block;
  std::uint8_t* plane(int index) { return block.data() + index * stride * height; }
  const std::uint8_t* plane(int index) const { return block.data() + index * stride * height; }
};

// Rows of the planes start on cache lines, as the scaler's vector code prefers.
constexpr std::ptrdiff_t rowAlignment = 64;

// Scaling a large picture is split among a few threads.
int scalingThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

using Scaler = std::unique_ptr<SwsContext, decltype(&sws_freeContext)>;

struct ScalerSizes {
  int sourceWidth, sourceHeight, width, height;
  bool operator==(const ScalerSizes&) const = default;
};

Scaler madeScaler(const ScalerSizes& sizes) {
  Scaler scaler(sws_alloc_context(), sws_freeContext);
  if (!scaler) return scaler;
  SwsContext* context = scaler.get();
  const bool set = av_opt_set_int(context, "srcw", sizes.sourceWidth, 0) >= 0 &&
                   av_opt_set_int(context, "srch", sizes.sourceHeight, 0) >= 0 &&
                   av_opt_set_int(context, "src_format", AV_PIX_FMT_RGB0, 0) >= 0 &&
                   av_opt_set_int(context, "dstw", sizes.width, 0) >= 0 &&
                   av_opt_set_int(context, "dsth", sizes.height, 0) >= 0 &&
                   av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV444P, 0) >= 0 &&
                   av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                   av_opt_set_int(context, "threads", scalingThreads(), 0) >= 0;
  if (!set || sws_init_context(context, nullptr, nullptr) < 0) return Scaler(nullptr, sws_freeContext);
  // JPEG's colour space: BT.601 coefficients over the full 0–255 range.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  return scaler;
}

// Making a scaler costs a millisecond or two, and the pictures of one screen
// come in the same sizes again and again: the last scaler used is kept for
// the next picture (a scaler serves one picture at a time).
class KeptScaler {
 public:
  static KeptScaler& shared() {
    static KeptScaler one;
    return one;
  }
  Scaler take(const ScalerSizes& sizes) {
    {
      std::lock_guard guard(lock_);
      if (scaler_ && sizes_ == sizes) return std::move(scaler_);
    }
    return madeScaler(sizes);
  }
  void give(Scaler scaler, const ScalerSizes& sizes) {
    std::lock_guard guard(lock_);
    scaler_ = std::move(scaler);  // frees the one kept before, if any
    sizes_ = sizes;
  }

 private:
  std::mutex lock_;
  Scaler scaler_{nullptr, sws_freeContext};
  ScalerSizes sizes_{};
};

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame over memory someone else owns: the scaler reads and writes it in
// place rather than copying it into memory of its own.
Frame frameOver(std::uint8_t* start, std::size_t bytes, int width, int height, AVPixelFormat format, int flags) {
  Frame frame(av_frame_alloc());
  if (!frame) return frame;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  frame->buf[0] = av_buffer_create(start, bytes, [](void*, std::uint8_t*) {}, nullptr, flags);
  if (!frame->buf[0]) return nullptr;
  return frame;
}

// The picture at w × h, scaled with a high-quality (bicubic, area-aware) filter.
std::optional<Planes> scaled(const platform::Image& image, int w, int h) {
  Planes planes{w, h};
  if (w == image.width && h == image.height) {
    planes.unscaled = &image;
    return planes;
  }
  const ScalerSizes sizes{image.width, image.height, w, h};
  Scaler scaler = KeptScaler::shared().take(sizes);
  if (!scaler) return std::nullopt;
  planes.stride = (w + rowAlignment - 1) / rowAlignment * rowAlignment;
  planes.block.resize(static_cast<std::size_t>(planes.stride) * h * 3);
  auto* pixels = const_cast<std::uint8_t*>(image.pixels.data());  // only read
  Frame source = frameOver(pixels, image.pixels.size(), image.width, image.height, AV_PIX_FMT_RGB0,
                           AV_BUFFER_FLAG_READONLY);
  Frame target = frameOver(planes.block.data(), planes.block.size(), w, h, AV_PIX_FMT_YUV444P, 0);
  if (!source || !target) return std::nullopt;
  source->data[0] = pixels;
  source->linesize[0] = image.width * 4;
  for (int index = 0; index < 3; ++index) {
    target->data[index] = planes.plane(index);
    target->linesize[index] = static_cast<int>(planes.stride);
  }
  const bool done = sws_scale_frame(scaler.get(), target.get(), source.get()) >= 0;
  KeptScaler::shared().give(std::move(scaler), sizes);
  if (!done) return std::nullopt;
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
    const unsigned char* source[] = {planes.plane(0), planes.plane(1), planes.plane(2)};
    const int stride = static_cast<int>(planes.stride);
    const int strides[] = {stride, stride, stride};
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
