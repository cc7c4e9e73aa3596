#include "computer/capture/jpeg.h"

#include <algorithm>
#include <memory>
#include <thread>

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
// YCbCr), which spares the scaler a conversion back to RGB.
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct Planes {
  int width = 0, height = 0;
  const platform::Image* unscaled = nullptr;
  Frame scaled;
};

// Scaling a large picture is split among a few threads.
int scalingThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

using Scaler = std::unique_ptr<SwsContext, decltype(&sws_freeContext)>;

Scaler scalerFor(const platform::Image& image, int w, int h) {
  Scaler scaler(sws_alloc_context(), sws_freeContext);
  if (!scaler) return scaler;
  SwsContext* context = scaler.get();
  const bool set = av_opt_set_int(context, "srcw", image.width, 0) >= 0 &&
                   av_opt_set_int(context, "srch", image.height, 0) >= 0 &&
                   av_opt_set_int(context, "src_format", AV_PIX_FMT_RGB0, 0) >= 0 &&
                   av_opt_set_int(context, "dstw", w, 0) >= 0 && av_opt_set_int(context, "dsth", h, 0) >= 0 &&
                   av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV444P, 0) >= 0 &&
                   av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                   av_opt_set_int(context, "threads", scalingThreads(), 0) >= 0;
  if (!set || sws_init_context(context, nullptr, nullptr) < 0) return Scaler(nullptr, sws_freeContext);
  // JPEG's colour space: BT.601 coefficients over the full 0–255 range.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  return scaler;
}

// The picture at w × h, scaled with a high-quality (bicubic, area-aware) filter.
std::optional<Planes> scaled(const platform::Image& image, int w, int h) {
  Planes planes{w, h};
  if (w == image.width && h == image.height) {
    planes.unscaled = &image;
    return planes;
  }
  Scaler scaler = scalerFor(image, w, h);
  Frame source(av_frame_alloc());
  planes.scaled.reset(av_frame_alloc());
  if (!scaler || !source || !planes.scaled) return std::nullopt;
  source->width = image.width;
  source->height = image.height;
  source->format = AV_PIX_FMT_RGB0;
  // A buffer the frame counts references to, so that the scaler reads the
  // picture where it is rather than copying it first; the picture owns it.
  source->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                    [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!source->buf[0]) return std::nullopt;
  source->data[0] = source->buf[0]->data;
  source->linesize[0] = image.width * 4;
  planes.scaled->width = w;
  planes.scaled->height = h;
  planes.scaled->format = AV_PIX_FMT_YUV444P;
  if (av_frame_get_buffer(planes.scaled.get(), 0) < 0 || sws_scale_frame(scaler.get(), planes.scaled.get(), source.get()) < 0) {
    return std::nullopt;
  }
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
    const AVFrame& frame = *planes.scaled;
    const unsigned char* source[] = {frame.data[0], frame.data[1], frame.data[2]};
    const int strides[] = {frame.linesize[0], frame.linesize[1], frame.linesize[2]};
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
