#pragma once
// Large JPEGs written directly as a bit stream, for the decoder's memory caps. Every block is
// flat (all coefficients zero), so the file holds a few bits per block and a picture of many
// megapixels is written in milliseconds; a decoder still has to walk, and for a progressive
// file keep, the coefficients of every block.
//
// Use:
//   std::string bomb = CraftedJpeg(16384, 16000, true);   // about 770 KB, 0.8 GB of coefficients
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>

// A 4:2:0 YCbCr JPEG of width x height: baseline (one interleaved scan with DC and AC), or
// progressive (SOF2 with the DC scan of the three components).
inline std::string CraftedJpeg(int width, int height, bool progressive) {
  std::string out;
  auto byte = [&](int b) { out.push_back(static_cast<char>(b & 0xFF)); };
  auto word = [&](int w) {
    byte(w >> 8);
    byte(w);
  };
  byte(0xFF), byte(0xD8);  // SOI
  byte(0xFF), byte(0xDB), word(67), byte(0);  // DQT 0: all ones
  for (int i = 0; i < 64; ++i) byte(1);
  byte(0xFF), byte(progressive ? 0xC2 : 0xC0), word(17), byte(8), word(height), word(width), byte(3);
  byte(1), byte(0x22), byte(0);
  byte(2), byte(0x11), byte(0);
  byte(3), byte(0x11), byte(0);
  // One code of one bit, "0": DC difference 0, and for AC the end of block.
  for (int table : {0x00, 0x10}) {
    byte(0xFF), byte(0xC4), word(20), byte(table), byte(1);
    for (int i = 1; i < 16; ++i) byte(0);
    byte(0);
  }
  byte(0xFF), byte(0xDA), word(12), byte(3);
  byte(1), byte(0x00), byte(2), byte(0x00), byte(3), byte(0x00);
  byte(0), byte(progressive ? 0 : 63), byte(0);
  const long long mcus = static_cast<long long>((width + 15) / 16) * ((height + 15) / 16);
  const long long bits = mcus * 6 * (progressive ? 1 : 2);
  out.append(static_cast<size_t>(bits / 8), '\0');
  if (bits % 8) byte(0xFF >> (bits % 8));  // the rest of the last byte padded with ones
  byte(0xFF), byte(0xD9);  // EOI
  return out;
}

// An 8 x 8 grey progressive JPEG of `scans` valid scans (at most 883): the DC scan, then each
// AC coefficient first at bit 13 and refined bit by bit down to 0.
inline std::string CraftedManyScanJpeg(int scans) {
  std::string out;
  auto byte = [&](int b) { out.push_back(static_cast<char>(b & 0xFF)); };
  auto word = [&](int w) {
    byte(w >> 8);
    byte(w);
  };
  byte(0xFF), byte(0xD8);
  byte(0xFF), byte(0xDB), word(67), byte(0);
  for (int i = 0; i < 64; ++i) byte(1);
  byte(0xFF), byte(0xC2), word(11), byte(8), word(8), word(8), byte(1), byte(1), byte(0x11), byte(0);
  for (int table : {0x00, 0x10}) {
    byte(0xFF), byte(0xC4), word(20), byte(table), byte(1);
    for (int i = 1; i < 16; ++i) byte(0);
    byte(0);  // DC difference 0; for AC an end of block
  }
  auto scan = [&](int ss, int se, int ah, int al) {
    byte(0xFF), byte(0xDA), word(8), byte(1), byte(1), byte(0x00), byte(ss), byte(se), byte((ah << 4) | al);
    byte(0x7F);  // the block's one code "0", padded with ones
  };
  int written = 0;
  if (written++ < scans) scan(0, 0, 0, 0);
  for (int k = 1; k <= 63; ++k) {
    if (written++ < scans) scan(k, k, 0, 13);
    for (int ah = 13; ah >= 1; --ah)
      if (written++ < scans) scan(k, k, ah, ah - 1);
  }
  byte(0xFF), byte(0xD9);
  return out;
}

// A grey progressive JPEG of side x side whose `scans` scans (at most 883) each walk every
// block: the DC scan (one bit a block), then AC scans in a valid progression (as in
// CraftedManyScanJpeg) coded as end-of-band runs of up to 32767 blocks, a few bytes a scan.
// 12600 x 12600 with 500 scans is about 440 KB and 1.2 billion blocks of work.
inline std::string CraftedEobRunJpeg(int side, int scans) {
  std::string out;
  auto byte = [&](int b) { out.push_back(static_cast<char>(b & 0xFF)); };
  auto word = [&](int w) {
    byte(w >> 8);
    byte(w);
  };
  byte(0xFF), byte(0xD8);
  byte(0xFF), byte(0xDB), word(67), byte(0);
  for (int i = 0; i < 64; ++i) byte(1);
  byte(0xFF), byte(0xC2), word(11), byte(8), word(side), word(side), byte(1), byte(1), byte(0x11), byte(0);
  // DC: one code "0" for a difference of 0. AC: the fifteen end-of-band runs EOB0..EOB14, each
  // a four-bit code (0000 for EOB0, 0001 for EOB1, ...).
  byte(0xFF), byte(0xC4), word(20), byte(0x00), byte(1);
  for (int i = 1; i < 16; ++i) byte(0);
  byte(0);
  byte(0xFF), byte(0xC4), word(19 + 15), byte(0x10), byte(0), byte(0), byte(0), byte(15);
  for (int i = 4; i < 16; ++i) byte(0);
  for (int r = 0; r < 15; ++r) byte(r << 4);
  const long long blocks = static_cast<long long>((side + 7) / 8) * ((side + 7) / 8);
  // Bits of one scan's data, stuffed and padded with ones.
  int acc = 0, count = 0;
  auto bits = [&](int value, int n) {
    for (int k = n - 1; k >= 0; --k) {
      acc = acc << 1 | ((value >> k) & 1);
      if (++count == 8) {
        byte(acc);
        if (acc == 0xFF) byte(0);
        acc = count = 0;
      }
    }
  };
  auto flush = [&] {
    if (count > 0) bits(0xFF, 8 - count);
  };
  auto header = [&](int ss, int se, int ah, int al) {
    byte(0xFF), byte(0xDA), word(8), byte(1), byte(1), byte(0x00), byte(ss), byte(se), byte((ah << 4) | al);
  };
  auto runs = [&] {
    for (long long left = blocks; left > 0;) {
      const int run = static_cast<int>(std::min<long long>(left, 32767));
      int r = 0;
      while ((2 << r) <= run) ++r;
      bits(r, 4);
      bits(run - (1 << r), r);
      left -= run;
    }
    flush();
  };
  int written = 0;
  if (written++ < scans) {
    header(0, 0, 0, 0);
    out.append(static_cast<size_t>(blocks / 8), '\0');
    if (blocks % 8) byte(0xFF >> (blocks % 8));
  }
  for (int k = 1; k <= 63; ++k) {
    if (written++ < scans) header(k, k, 0, 13), runs();
    for (int ah = 13; ah >= 1; --ah)
      if (written++ < scans) header(k, k, ah, ah - 1), runs();
  }
  byte(0xFF), byte(0xD9);
  return out;
}

// The high-water mark of resident memory restarts from the current size; false when the
// kernel does not offer it.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Peak resident memory of this process in MB since the last ResetPeakResident (VmHWM).
inline long PeakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}
