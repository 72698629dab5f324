// Asset resolution for the application's own origin: path normalisation, the fallbacks to
// the document, Brotli decompression on every request and the content type.
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/utf8.hpp"

namespace listorik {
namespace {

// Turns a request path into the bytes and content type of one embedded asset. resolve_asset drives
// the work: it decodes the path, looks it up through a chain of fallbacks that ends at the
// document, unpacks the entry found and picks a type, by content first and by extension second. No
// state is kept between calls. An empty result means either that no entry matched, not even the
// document, or that the entry could not be decompressed.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The size test runs first, so front() and substr(1) never see an empty key. For "index.html" (10
// bytes) only an 11-byte key such as "/index.html" gets as far as the comparison, which is
// case-sensitive.
const AssetEntry* find(AssetTable table, std::string_view path) {
  // Keys carry the leading "/", lookups do not.
  for (const auto& e : table)
    if (e.key.size() == path.size() + 1 && e.key.front() == '/' && e.key.substr(1) == path) return &e;
  return nullptr;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the last dot of the last segment counts: "a.b/x.min.js" gives "js", while "a.b/x" and
// ".hidden" give an empty view. The result points into `path` and keeps its case.
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string type_by_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {"html", "text/html"},         {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},    {"css", "text/css"},          {"svg", "image/svg+xml"},
      {"json", "application/json"},  {"map", "application/json"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},        {"ico", "image/x-icon"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},       {"ttf", "font/ttf"},          {"txt", "text/plain"},
      {"wasm", "application/wasm"},  {"webmanifest", "application/manifest+json"},
  }};
  const std::string ext = lower_ascii(extension_of(path));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

// Only `s` is folded, so `prefix` must already be in upper case, as the entries of kTags are.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Content sniffing for the kinds that announce themselves: HTML documents (the patterns of
// the WHATWG MIME sniffing algorithm) and the common raster images.
std::string sniff(std::span<const std::uint8_t> bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (s.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (s.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (s.starts_with("GIF87a") || s.starts_with("GIF89a")) return "image/gif";
  // The format name sits at bytes 8 to 11, after a four-byte length; the size test keeps substr in
  // range.
  if (s.size() >= 12 && s.starts_with("RIFF") && s.substr(8, 4) == "WEBP") return "image/webp";
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
  s.remove_prefix(i);
  static constexpr std::array<std::string_view, 17> kTags{"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT",
                                                          "<IFRAME",        "<H1",   "<DIV",  "<FONT",
                                                          "<TABLE",         "<A",    "<STYLE", "<TITLE",
                                                          "<B",             "<BODY", "<BR",   "<P",
                                                          "<!--"};
  for (auto tag : kTags) {
    if (!starts_with_ci(s, tag)) continue;
    // A tag that ends the input has no following byte to read, so it does not count as a match.
    if (s.size() == tag.size()) continue;
    const char next = s[tag.size()];
    // The terminator keeps a short tag from matching a longer word: "<b" followed by "l" in
    // "<blah>" is not taken for "<B".
    if (next == ' ' || next == '>') return "text/html";
  }
  return {};
}

}  // namespace

std::string percent_decode(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // A malformed or cut-off escape is kept as it stands: "%4" and "%zz" pass through unchanged.
    // Decoding happens once, so "%2541" becomes "%41" and not "A".
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      raw += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      raw += path[i];
    }
  }
  // UTF-8 is checked only after all bytes are joined, since one character may span several
  // escapes: "%D0%9B" yields the two bytes of "Л".
  return utf8_lossy(raw);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = data.data();
  size_t avail_in = data.size();
  std::array<std::uint8_t, 64 * 1024> buf;
  BrotliDecoderResult r;
  do {
    std::uint8_t* next_out = buf.data();
    size_t avail_out = buf.size();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder moves next_out past what it wrote, so only the filled part of the buffer is
    // appended in each round.
    out.insert(out.end(), buf.data(), next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // A truncated or empty input ends the loop asking for more input, and damaged data ends it with
  // an error; both give nothing rather than partial output.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<AssetResponse> resolve_asset(AssetTable table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // One trailing slash goes before decoding, so "/" becomes empty and is served as the document,
  // while an encoded "%2F" at the end stays part of the path.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const AssetEntry* entry = find(table, path);
  // The order decides which asset wins: for "help" the exact key comes first, then "help.html",
  // then "help/index.html", and last the document.
  if (!entry) entry = find(table, path + ".html");
  if (!entry) entry = find(table, path + "/index.html");
  if (!entry) entry = find(table, "index.html");
  if (!entry) return std::nullopt;

  auto bytes = brotli_decompress(entry->compressed);
  if (!bytes) return std::nullopt;

  AssetResponse response;
  // SVG skips the sniffing because its text may open with a comment, which would match "<!--" and
  // be labelled text/html.
  const bool svg = lower_ascii(extension_of(path)) == "svg";
  if (!svg) response.content_type = sniff(*bytes);
  if (response.content_type.empty()) response.content_type = type_by_extension(path);
  response.bytes = std::move(*bytes);
  return response;
}

}  // namespace listorik
