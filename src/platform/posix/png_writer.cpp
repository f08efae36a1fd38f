// A small PNG writer for stand-in pictures: 8-bit RGB, no filtering, stored
// (uncompressed) deflate blocks.
#include <array>
#include <fstream>

#include "platform/standin.hpp"

namespace platform::standin {
namespace {

std::uint32_t Crc32(const std::string& data, std::size_t from) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < data.size(); ++i) crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& body) {
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  std::size_t start = out.size();
  out.append(type, 4);
  out += body;
  PutU32(out, Crc32(out, start));
}

std::string ZlibStored(const std::string& raw) {
  std::string z = {'\x78', '\x01'};
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    bool last = at + n == raw.size();
    z.push_back(static_cast<char>(last ? 1 : 0));
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  PutU32(z, (b << 16) | a);
  return z;
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutU32(header, static_cast<std::uint32_t>(picture.width));
  PutU32(header, static_cast<std::uint32_t>(picture.height));
  header += std::string{'\x08', '\x02', '\x00', '\x00', '\x00'};  // 8-bit RGB, deflate, no filter, no interlace
  Chunk(out, "IHDR", header);
  std::string raw;
  raw.reserve(static_cast<std::size_t>(picture.height) * (1 + 3 * static_cast<std::size_t>(picture.width)));
  for (std::int32_t y = 0; y < picture.height; ++y) {
    raw.push_back('\0');
    for (std::int32_t x = 0; x < picture.width; ++x) {
      std::uint32_t c = picture.At(x, y);
      raw.push_back(static_cast<char>(c & 0xFF));
      raw.push_back(static_cast<char>((c >> 8) & 0xFF));
      raw.push_back(static_cast<char>((c >> 16) & 0xFF));
    }
  }
  Chunk(out, "IDAT", ZlibStored(raw));
  Chunk(out, "IEND", "");
  return out;
}

bool SavePng(const Picture& picture, const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  std::string bytes = EncodePng(picture);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace platform::standin
