#include "computer/platform/linux/gnome/pipewire_frame.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

// PipeWire's C macros (pods, loops) build their values with compound literals
// and statement expressions, which pedantic C++ names as extensions.
#pragma GCC diagnostic ignored "-Wpedantic"

namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Where the red, green and blue bytes of a pixel are, for the formats accepted.
struct Layout {
  int red, green, blue;
};

std::optional<Layout> layoutOf(spa_video_format format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      return Layout{2, 1, 0};
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      return Layout{0, 1, 2};
    default:
      return std::nullopt;
  }
}

// What a read needs while the loop runs its callbacks.
struct Reader {
  pw_stream* stream = nullptr;
  Rect area;
  // Frames stamped before this are passed over (nanoseconds of the monotonic clock).
  std::optional<std::uint64_t> notBefore;
  bool reading = true;
  std::optional<spa_video_info_raw> format;
  std::optional<Image> picture;
  bool failed = false;
};

// Whether the frame was recorded late enough: the compositor stamps each with the time it recorded it.
bool recordedInTime(const spa_buffer& buffer, const Reader& reader) {
  if (!reader.notBefore) return true;
  const auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)));
  return header != nullptr && static_cast<std::uint64_t>(header->pts) >= *reader.notBefore;
}

// The frame's part inside `area`, as red, green, blue and a fourth byte.
Image cut(const std::uint8_t* frame, int stride, const spa_video_info_raw& format, const Layout& layout,
          const Rect& area) {
  int left = std::clamp(static_cast<int>(area.x), 0, static_cast<int>(format.size.width));
  int top = std::clamp(static_cast<int>(area.y), 0, static_cast<int>(format.size.height));
  int right = std::clamp(static_cast<int>(area.maxX()), left, static_cast<int>(format.size.width));
  int bottom = std::clamp(static_cast<int>(area.maxY()), top, static_cast<int>(format.size.height));
  Image image{right - left, bottom - top, Pixels(static_cast<std::size_t>(right - left) * (bottom - top) * 4)};
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* in = frame + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(left) * 4;
    std::uint8_t* out = &image.pixels[static_cast<std::size_t>(y - top) * image.width * 4];
    for (int x = left; x < right; ++x, in += 4, out += 4) {
      out[0] = in[layout.red], out[1] = in[layout.green], out[2] = in[layout.blue], out[3] = 255;
    }
  }
  return image;
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
  auto& reader = *static_cast<Reader*>(data);
  if (param == nullptr || id != SPA_PARAM_Format) return;
  spa_video_info_raw format{};
  if (spa_format_video_raw_parse(param, &format) < 0 || !layoutOf(format.format)) {
    reader.failed = true;
    return;
  }
  reader.format = format;
  // Two buffers, where one frame is wanted, in memory this process can map (no GPU memory): the
  // compositor's default of sixteen monitor-sized buffers took longer to set up than the frame.
  // Each frame carries the time it was recorded.
  std::uint8_t storage[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_pod* parameters[] = {
      static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
          SPA_POD_CHOICE_RANGE_Int(2, 2, 2), SPA_PARAM_BUFFERS_dataType,
          SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)))),
      static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                                             SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                                             SPA_PARAM_META_size,
                                                             SPA_POD_Int(sizeof(spa_meta_header))))};
  pw_stream_update_params(reader.stream, parameters, 2);
}

void onProcess(void* data) {
  auto& reader = *static_cast<Reader*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(reader.stream);
  if (buffer == nullptr) return;
  spa_data& plane = buffer->buffer->datas[0];
  if (reader.reading && !reader.picture && reader.format && plane.data != nullptr && plane.chunk->size > 0 &&
      (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && recordedInTime(*buffer->buffer, reader)) {
    const auto* frame = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
    int stride = plane.chunk->stride > 0 ? plane.chunk->stride : static_cast<int>(reader.format->size.width) * 4;
    reader.picture = cut(frame, stride, *reader.format, *layoutOf(reader.format->format), reader.area);
  }
  pw_stream_queue_buffer(reader.stream, buffer);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) static_cast<Reader*>(data)->failed = true;
}

const pw_stream_events streamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = onStateChanged;
  events.param_changed = onParamChanged;
  events.process = onProcess;
  return events;
}();

// The formats asked for: 32-bit RGB in any order, any size and rate.
const spa_pod* formatParameter(spa_pod_builder& builder) {
  spa_rectangle smallest = SPA_RECTANGLE(1, 1), largest = SPA_RECTANGLE(16384, 16384), size = SPA_RECTANGLE(1280, 800);
  spa_fraction slowest = SPA_FRACTION(0, 1), fastest = SPA_FRACTION(1000, 1), rate = SPA_FRACTION(30, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
}

struct StreamDestroy {
  void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};

// A stream taking frames from a node, and what its callbacks fill in.
struct Intake {
  std::unique_ptr<pw_stream, StreamDestroy> stream;
  spa_hook listener{};
  Reader reader;

  ~Intake() {
    if (stream) spa_hook_remove(&listener);
  }
};

std::unique_ptr<Intake> openIntake(pw_core* core, std::uint32_t node) {
  auto intake = std::make_unique<Intake>();
  intake->stream.reset(pw_stream_new(
      core, "kelvo-picture", pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", nullptr)));
  if (!intake->stream) return nullptr;
  intake->reader.stream = intake->stream.get();
  pw_stream_add_listener(intake->stream.get(), &intake->listener, &streamEvents, &intake->reader);
  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_pod* formats = formatParameter(builder);
  if (pw_stream_connect(intake->stream.get(), PW_DIRECTION_INPUT, node,
                        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &formats,
                        1) < 0) {
    return nullptr;
  }
  return intake;
}

std::uint64_t monotonicNanoseconds(Clock::time_point at) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

}  // namespace

struct PipeWireFrames::Connection {
  pw_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  std::map<std::uint32_t, std::unique_ptr<Intake>> kept;  // by node

  ~Connection() {
    kept.clear();
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_loop_destroy(loop);
  }

  // Runs the loop's callbacks until the intake has a picture, fails, or the deadline.
  std::optional<Image> take(Intake& intake, Clock::time_point deadline) {
    pw_loop_enter(loop);
    while (!intake.reader.picture && !intake.reader.failed && Clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pw_loop_iterate(loop, static_cast<int>(std::clamp<long long>(left, 1, 100)));
    }
    pw_loop_leave(loop);
    std::optional<Image> picture = std::move(intake.reader.picture);
    intake.reader.picture.reset();
    return picture;
  }

  // Sends what is waiting to go out.
  void flush() {
    pw_loop_enter(loop);
    pw_loop_iterate(loop, 0);
    pw_loop_leave(loop);
  }
};

namespace {

std::unique_ptr<PipeWireFrames::Connection> connect() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  auto connection = std::make_unique<PipeWireFrames::Connection>();
  connection->loop = pw_loop_new(nullptr);
  if (!connection->loop) return nullptr;
  connection->context = pw_context_new(connection->loop, nullptr, 0);
  if (!connection->context) return nullptr;
  connection->core = pw_context_connect(connection->context, nullptr, 0);
  return connection->core ? std::move(connection) : nullptr;
}

}  // namespace

PipeWireFrames::PipeWireFrames() = default;
PipeWireFrames::~PipeWireFrames() = default;

std::optional<Image> PipeWireFrames::read(std::uint32_t node, const Rect& area, Clock::time_point deadline) {
  if (!connection_) connection_ = connect();
  if (!connection_) return std::nullopt;
  std::optional<Image> picture;
  if (std::unique_ptr<Intake> intake = openIntake(connection_->core, node)) {
    intake->reader.area = area;
    picture = connection_->take(*intake, deadline);
  }
  // The stream's end goes out now, not with the next picture.
  connection_->flush();
  if (!picture) connection_.reset();  // a daemon that went away, or a stream it refused: start afresh
  return picture;
}

std::optional<Image> PipeWireFrames::readKept(std::uint32_t node, const Rect& area, Clock::time_point notBefore,
                                              Clock::time_point deadline) {
  if (!connection_) connection_ = connect();
  if (!connection_) return std::nullopt;
  std::unique_ptr<Intake>& intake = connection_->kept[node];
  if (intake) {
    pw_stream_set_active(intake->stream.get(), true);
  } else {
    intake = openIntake(connection_->core, node);
  }
  std::optional<Image> picture;
  if (intake) {
    intake->reader.area = area;
    intake->reader.notBefore = monotonicNanoseconds(notBefore);
    intake->reader.reading = true;
    picture = connection_->take(*intake, deadline);
    intake->reader.reading = false;
    // Paused, the compositor records nothing into it until the next picture.
    pw_stream_set_active(intake->stream.get(), false);
  }
  connection_->flush();
  if (!picture) connection_.reset();
  return picture;
}

void PipeWireFrames::close(std::uint32_t node) {
  if (!connection_) return;
  connection_->kept.erase(node);
  connection_->flush();
}

}  // namespace kelvo::platform
