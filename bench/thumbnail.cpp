// The 150 x 150 photo thumbnail of a 6000 x 4000 camera JPEG, against libjpeg-turbo's own
// "djpeg -scale 1/8 | cjpeg -quality 90" on the same file, and against an in-process TurboJPEG
// decode with DCT scaling, a box-filter fit into the same white 150 x 150 square and an encode
// at the same quality. Last line: "thumbnail ratio R" (our median over the in-process
// TurboJPEG median; the goal is at most 1.2).
#include <benchmark/benchmark.h>

#include <QImage>

#include <turbojpeg.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/image_helpers.h"

namespace {

// Builds one synthetic photo and times three ways of shrinking it, keeping each wall-clock sample
// so that main can compare medians. main has to fill photo_bytes and write the file at photo_path
// before the benchmarks start: MakeThumbnailBase64 and TurboThumbnail read the bytes in memory,
// while RunPipeline hands djpeg the path. The benchmark functions append their times to the three
// vectors, which main reads once the runs are over.
constexpr const char* kDjpeg = "/usr/bin/djpeg";
constexpr const char* kCjpeg = "/usr/bin/cjpeg";

std::string photo_bytes;
std::string photo_path;
// The benchmark library may call a function several times while it settles the iteration count.
// These vectors grow across those calls, so a median can cover more runs than the library's own
// report.
std::vector<double> ours_ms;
std::vector<double> pipeline_ms;
std::vector<double> turbo_ms;

// A camera-like picture: smooth light, some texture and sensor noise.
QImage CameraPicture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte modulo 17 is 0 to 16, so the noise runs from -8 to 8.
      const int noise = static_cast<int>((seed >> 24) % 17) - 8;
      const int texture = ((x / 40 + y / 40) % 2) * 30;
      auto clamp = [](int v) { return std::clamp(v, 0, 255); };
      // Red peaks at 199 + 30 + 8 = 237, but at the left edge it can fall to -8, which the clamp
      // raises to 0.
      row[x] = qRgb(clamp(x * 200 / w + texture + noise), clamp(y * 180 / h + 40 + noise),
                    clamp(120 + texture - noise));
    }
  }
  return image;
}

double ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count averages the middle
// two: 1, 2, 3, 4 gives 2.5. No samples give 0, which main tests for before dividing.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs djpeg on the file into cjpeg and returns the size of cjpeg's output; -1 on failure.
long RunPipeline() {
  int first[2], second[2];
  if (pipe(first) != 0) return -1;
  if (pipe(second) != 0) {
    close(first[0]);
    close(first[1]);
    return -1;
  }
  const pid_t decoder = fork();
  if (decoder == 0) {
    dup2(first[1], STDOUT_FILENO);
    close(first[0]);
    close(first[1]);
    close(second[0]);
    close(second[1]);
    execl(kDjpeg, "djpeg", "-scale", "1/8", photo_path.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips flushing the stdio buffers copied from the parent,
    // and 127 makes the wait status non-zero, so the run ends as -1.
    _exit(127);
  }
  const pid_t encoder = fork();
  if (encoder == 0) {
    dup2(first[0], STDIN_FILENO);
    dup2(second[1], STDOUT_FILENO);
    close(first[0]);
    close(first[1]);
    close(second[0]);
    close(second[1]);
    execl(kCjpeg, "cjpeg", "-quality", "90", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent has to drop its write ends: with first[1] open cjpeg would never see the end of its
  // input, and with second[1] open the read loop below would never finish.
  close(first[0]);
  close(first[1]);
  close(second[1]);
  long total = 0;
  char buffer[65536];
  // The output is drained before waitpid, since cjpeg could block on a full pipe while the parent
  // waited for it.
  for (ssize_t n; (n = read(second[0], buffer, sizeof buffer)) > 0;) total += n;
  close(second[0]);
  int status_decoder = 0, status_encoder = 0;
  // After a failed fork the pid is -1, and waitpid would take that to mean any child.
  if (decoder > 0) waitpid(decoder, &status_decoder, 0);
  if (encoder > 0) waitpid(encoder, &status_encoder, 0);
  if (decoder < 0 || encoder < 0 || status_decoder != 0 || status_encoder != 0) return -1;
  return total;
}

// The same thumbnail with the TurboJPEG API alone: the largest DCT-scaled decode that is still
// at least 150 on the longer side, each output pixel the mean of its source box, centred on
// white, encoded at quality 90. The size of the JPEG; -1 on failure.
long TurboThumbnail(tjhandle decoder, tjhandle encoder) {
  constexpr int kSide = 150;
  const auto* jpeg = reinterpret_cast<const unsigned char*>(photo_bytes.data());
  const auto size = static_cast<unsigned long>(photo_bytes.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder, jpeg, size, &width, &height, &subsampling, &colourspace) != 0) return -1;
  int factors = 0;
  const tjscalingfactor* scaling = tjGetScalingFactors(&factors);
  // Starting from the full size keeps enlarging factors from winning. For 6000 x 4000 the smallest
  // decode that qualifies is 1/8, 750 x 500.
  int scaled_w = width, scaled_h = height;
  for (int i = 0; i < factors; ++i) {
    const int w = TJSCALED(width, scaling[i]), h = TJSCALED(height, scaling[i]);
    if (std::max(w, h) >= kSide && w * h < scaled_w * scaled_h) {
      scaled_w = w;
      scaled_h = h;
    }
  }
  std::vector<unsigned char> decoded(static_cast<size_t>(scaled_w) * scaled_h * 3);
  if (tjDecompress2(decoder, jpeg, size, decoded.data(), scaled_w, 0, scaled_h, TJPF_RGB, TJFLAG_FASTDCT) != 0)
    return -1;
  // 750 x 500 gives min(0.2, 0.3) = 0.2, so the picture becomes 150 x 100 and sits at left 0, top
  // 25.
  const double fit = std::min(static_cast<double>(kSide) / scaled_w, static_cast<double>(kSide) / scaled_h);
  const int out_w = std::max(1, static_cast<int>(scaled_w * fit)), out_h = std::max(1, static_cast<int>(scaled_h * fit));
  std::vector<unsigned char> square(static_cast<size_t>(kSide) * kSide * 3, 255);
  const int left = kSide / 2 - out_w / 2, top = kSide / 2 - out_h / 2;
  for (int y = 0; y < out_h; ++y) {
    // Each box starts where the previous one ends, so shrinking neither skips nor repeats a row;
    // at 750 x 500 a box is 5 x 5. The max keeps one row when a small photo is enlarged, so count
    // is never zero.
    const int y0 = y * scaled_h / out_h, y1 = std::max(y0 + 1, (y + 1) * scaled_h / out_h);
    for (int x = 0; x < out_w; ++x) {
      const int x0 = x * scaled_w / out_w, x1 = std::max(x0 + 1, (x + 1) * scaled_w / out_w);
      int sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c) sum[c] += decoded[(static_cast<size_t>(sy) * scaled_w + sx) * 3 + c];
      const int count = (y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c)
        square[(static_cast<size_t>(top + y) * kSide + left + x) * 3 + c] = static_cast<unsigned char>(sum[c] / count);
    }
  }
  // A null pointer with size 0 lets tjCompress2 allocate the buffer, which is then released with
  // tjFree.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  if (tjCompress2(encoder, square.data(), kSide, 0, kSide, TJPF_RGB, &out, &out_size, TJSAMP_420, 90, TJFLAG_FASTDCT) != 0)
    return -1;
  tjFree(out);
  return static_cast<long>(out_size);
}

void BM_DjpegCjpegPipeline(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long size = RunPipeline();
    pipeline_ms.push_back(ElapsedMs(start));
    if (size <= 0) {
      state.SkipWithError("djpeg | cjpeg failed");
      break;
    }
  }
}

// Ours and the in-process TurboJPEG take turns, so a busy machine weighs on both alike.
void BM_OursAndTurboJpeg(benchmark::State& state) {
  // Both handles are made once outside the loop, so their setup stays out of the samples.
  tjhandle decoder = tjInitDecompress();
  tjhandle encoder = tjInitCompress();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string thumbnail = MakeThumbnailBase64(photo_bytes);
    ours_ms.push_back(ElapsedMs(start));
    benchmark::DoNotOptimize(thumbnail);
    start = std::chrono::steady_clock::now();
    const long size = TurboThumbnail(decoder, encoder);
    turbo_ms.push_back(ElapsedMs(start));
    if (thumbnail.empty() || size <= 0) {
      state.SkipWithError("no thumbnail");
      break;
    }
  }
  tjDestroy(encoder);
  tjDestroy(decoder);
}

// Real time matters most for the pipeline, whose work runs in child processes that this process's
// CPU time would miss.
BENCHMARK(BM_OursAndTurboJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DjpegCjpegPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  photo_bytes = EncodeJpegImage(CameraPicture(6000, 4000), 90);
  if (photo_bytes.empty()) {
    std::fprintf(stderr, "could not make the test photo\n");
    return 1;
  }
  photo_path = (std::filesystem::temp_directory_path() /
                ("thumbnail_bench_" + std::to_string(getpid()) + ".jpg"))
                   .string();
  // The temporary stream closes at the end of this statement, so the file is complete before djpeg
  // opens it.
  std::ofstream(photo_path, std::ios::binary) << photo_bytes;
  std::printf("photo 6000 x 4000, %zu bytes\n", photo_bytes.size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(photo_path);
  const double ours = Median(ours_ms), pipeline = Median(pipeline_ms), turbo = Median(turbo_ms);
  std::printf("thumbnail MakeThumbnailBase64 median %.2f ms (%zu runs)\n", ours, ours_ms.size());
  std::printf("thumbnail djpeg -scale 1/8 | cjpeg -quality 90 median %.2f ms (%zu runs)\n", pipeline,
              pipeline_ms.size());
  std::printf("thumbnail in-process TurboJPEG median %.2f ms (%zu runs)\n", turbo, turbo_ms.size());
  std::printf("thumbnail against djpeg | cjpeg %.2f\n", pipeline > 0 ? ours / pipeline : 0.0);
  std::printf("thumbnail ratio %.2f\n", turbo > 0 ? ours / turbo : 0.0);
  return 0;
}
