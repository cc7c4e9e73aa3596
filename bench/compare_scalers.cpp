// compare_scalers IN.ppm SIDE: shrinks a picture so that its longer side is
// SIDE with several well-kept scalers, and prints for each the fastest of five
// runs in-process and its error against a reference (Lanczos through
// libswscale, with exact rounding), as the peak signal-to-noise ratio in dB:
// higher is closer; text stays sharp above about 45 dB.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <pixman.h>
#include <vips/vips.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Red, green, blue and a spare byte per pixel.
struct Picture {
  // Rows follow one another without padding, so a row takes width * 4 bytes and the vector holds
  // width * height * 4; the scalers below derive their strides from that.
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Splits the header by white space into magic, width, height and depth, then takes the samples as
// one block of three bytes per pixel and spreads them to four.
Picture readPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Picture picture;
  int depth = 0;
  in >> magic >> picture.width >> picture.height >> depth;
  // Takes the single white-space byte that ends the header; left in the stream, it would shift
  // every sample by one byte.
  in.get();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  // The 255 stays only in each pixel's spare byte, because the loop overwrites the other three.
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 4, 255);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) std::copy_n(&rgb[i * 3], 3, &picture.pixels[i * 4]);
  return picture;
}

// The context is set up through named options because the thread count is one of them. If it
// cannot be initialised, the result still has the size w × h, but all its bytes are zero.
Picture swscale(const Picture& in, int w, int h, int flags, int threads = 1) {
  Picture out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  SwsContext* context = sws_alloc_context();
  av_opt_set_int(context, "srcw", in.width, 0);
  av_opt_set_int(context, "srch", in.height, 0);
  av_opt_set_int(context, "src_format", AV_PIX_FMT_RGB0, 0);
  av_opt_set_int(context, "dstw", w, 0);
  av_opt_set_int(context, "dsth", h, 0);
  av_opt_set_int(context, "dst_format", AV_PIX_FMT_RGB0, 0);
  av_opt_set_int(context, "sws_flags", flags, 0);
  av_opt_set_int(context, "threads", threads, 0);
  if (sws_init_context(context, nullptr, nullptr) >= 0) {
    AVFrame* source = av_frame_alloc();
    AVFrame* target = av_frame_alloc();
    source->width = in.width, source->height = in.height, source->format = AV_PIX_FMT_RGB0;
    // The frame wraps the vector's memory instead of copying it. The release callback does nothing
    // because the vector owns the bytes, so dropping the last reference must not free them; the
    // target frame below works the same way.
    source->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(in.pixels.data()), in.pixels.size(),
                                      [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    // RGB0 is a packed format, so plane 0 carries all the channels and the other planes stay
    // unset.
    source->data[0] = source->buf[0]->data, source->linesize[0] = in.width * 4;
    target->width = w, target->height = h, target->format = AV_PIX_FMT_RGB0;
    target->buf[0] = av_buffer_create(out.pixels.data(), out.pixels.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
    target->data[0] = target->buf[0]->data, target->linesize[0] = w * 4;
    sws_scale_frame(context, target, source);
    av_frame_free(&source);
    av_frame_free(&target);
  }
  sws_freeContext(context);
  return out;
}

// Each 2×2 block averaged: the cheapest halving there is.
Picture halved(const Picture& in) {
  // Integer division drops the last column or row of an odd size: a width of 1921 gives 960.
  Picture out{in.width / 2, in.height / 2, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* top = &in.pixels[static_cast<std::size_t>(2 * y) * in.width * 4];
    const std::uint8_t* bottom = top + static_cast<std::size_t>(in.width) * 4;
    std::uint8_t* row = &out.pixels[static_cast<std::size_t>(y) * out.width * 4];
    for (int x = 0; x < out.width * 4; ++x) {
      // x counts bytes, not pixels. For x = 5, c is 1 and px is 5 / 4 * 8 + 1 = 9: the green of
      // source pixel 2, averaged with byte 13, the green of pixel 3, and with the two below them.
      int c = x % 4, px = x / 4 * 8 + c;
      // Adding 2 before dividing rounds to the nearest value: a sum of 6 gives 2, not 1. The
      // largest sum, 1020, gives 255 and still fits the byte.
      row[x] = static_cast<std::uint8_t>((top[px] + top[px + 4] + bottom[px] + bottom[px + 4] + 2) / 4);
    }
  }
  return out;
}

// Resamples through a filter attached to the source image, which the composite call applies for
// every target pixel. Both axes use the same pair of kernels.
Picture pixmanScaled(const Picture& in, int w, int h, pixman_kernel_t reconstruct, pixman_kernel_t sample) {
  Picture out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  // The format names a 32-bit word from its high bits down, so on a little-endian machine the
  // bytes lie in memory as red, green, blue, spare, as in Picture. The cast only satisfies the
  // parameter type, since the source is read and not written.
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8b8g8r8, in.width, in.height,
                                                    reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(in.pixels.data())),
                                                    in.width * 4);
  pixman_image_t* target =
      pixman_image_create_bits(PIXMAN_x8b8g8r8, w, h, reinterpret_cast<std::uint32_t*>(out.pixels.data()), w * 4);
  // A pixman transform maps target coordinates back to the source, so the factors are source over
  // target: shrinking 2560 to 1280 gives 2, not 0.5.
  const double sx = static_cast<double>(in.width) / w, sy = static_cast<double>(in.height) / h;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(source, &transform);
  int count = 0;
  // The last two arguments are subsample bits: 4 bits give 16 precomputed filter positions between
  // neighbouring pixels on each axis. The returned array belongs to the caller, hence the free()
  // once the image has been composited.
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), reconstruct, reconstruct, sample, sample, 4, 4);
  pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
  // The SRC operator replaces the target's pixels instead of blending with them, and the null
  // image means that no mask applies.
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, w, h);
  free(parameters);
  pixman_image_unref(source);
  pixman_image_unref(target);
  return out;
}

// Only the width sets the factor, which libvips applies to both axes, so the resulting height is
// libvips's own and is read back from the image. On failure the picture stays empty, 0 × 0.
Picture vipsScaled(const Picture& in, int w, VipsKernel kernel) {
  // The image refers to the caller's pixels without copying them, so `in` has to outlive it.
  VipsImage* source = vips_image_new_from_memory(in.pixels.data(), in.pixels.size(), in.width, in.height, 4,
                                                 VIPS_FORMAT_UCHAR);
  VipsImage* scaled = nullptr;
  Picture out;
  // libvips builds a pipeline here and computes the pixels when they are asked for, so the write
  // to memory below does the real work and belongs in the timed call.
  if (vips_resize(source, &scaled, static_cast<double>(w) / in.width, "kernel", kernel, nullptr) == 0) {
    std::size_t size = 0;
    auto* bytes = static_cast<std::uint8_t*>(vips_image_write_to_memory(scaled, &size));
    out = {vips_image_get_width(scaled), vips_image_get_height(scaled), std::vector<std::uint8_t>(bytes, bytes + size)};
    g_free(bytes);
    g_object_unref(scaled);
  }
  g_object_unref(source);
  return out;
}

// Scores from the mean squared error over red, green and blue: if every sample is off by 1, the
// mean is 1 and the result 10 * log10(65025), about 48.1 dB; off by 2 gives about 42.1 dB.
double psnr(const Picture& a, const Picture& b) {
  // Pictures of different sizes have no matching samples, so 0 here means "not comparable"; an
  // empty picture from a failed resize ends up here too.
  if (a.width != b.width || a.height != b.height) return 0;
  double squares = 0;
  std::size_t samples = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    // The spare byte is not part of the picture, and scalers may fill it differently.
    if (i % 4 == 3) continue;
    double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    squares += d * d;
    ++samples;
  }
  // Equal pictures would divide by zero; 99 stands for their infinite ratio.
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squares);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || VIPS_INIT(argv[0]) != 0) return 2;
  const Picture in = readPpm(argv[1]);
  const int side = std::stoi(argv[2]);
  // One factor for both sides keeps the proportions: 2560 × 1440 with SIDE 1280 gives k = 0.5 and
  // 1280 × 720. Fractions of a pixel are cut off.
  const double k = static_cast<double>(side) / std::max(in.width, in.height);
  const int w = static_cast<int>(in.width * k), h = static_cast<int>(in.height * k);
  // Made once, outside the timing, and shared by all the comparisons.
  const Picture reference = swscale(in, w, h, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP);

  // The lambdas hold references to in, w and h, which live until main returns. Preparatory work
  // such as the halving sits inside the lambda so that its time counts.
  const std::vector<std::pair<const char*, std::function<Picture()>>> scalers = {
      {"libswscale bicubic", [&] { return swscale(in, w, h, SWS_BICUBIC); }},
      {"libswscale bicubic, 2 threads (the helper's)", [&] { return swscale(in, w, h, SWS_BICUBIC, 2); }},
      {"libswscale area", [&] { return swscale(in, w, h, SWS_AREA); }},
      {"libswscale bilinear", [&] { return swscale(in, w, h, SWS_BILINEAR); }},
      {"box halving, then libswscale bicubic", [&] { return swscale(halved(in), w, h, SWS_BICUBIC); }},
      {"pixman separable convolution, cubic", [&] { return pixmanScaled(in, w, h, PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_BOX); }},
      {"pixman separable convolution, Lanczos 3",
       [&] { return pixmanScaled(in, w, h, PIXMAN_KERNEL_LANCZOS3, PIXMAN_KERNEL_BOX); }},
      {"libvips resize, cubic", [&] { return vipsScaled(in, w, VIPS_KERNEL_CUBIC); }},
      {"libvips resize, linear", [&] { return vipsScaled(in, w, VIPS_KERNEL_LINEAR); }},
  };
  std::printf("%dx%d -> %dx%d\n", in.width, in.height, w, h);
  for (const auto& [name, scale] : scalers) {
    double fastest = 1e9;
    Picture out;
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      // Each round replaces the picture before, so the error printed below is that of the last
      // round, while the time is the smallest of all rounds.
      out = scale();
      fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-42s %7.1f ms  %5.1f dB\n", name, fastest, psnr(out, reference));
  }
  vips_shutdown();
  return 0;
}
