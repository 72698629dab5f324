// Asset resolution: normalisation, fallbacks to the document and content types.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assets.hpp"

namespace listorik {
namespace {

// Compresses one text into the stored form that the resolver and the decompressor are given. A
// failed encode is reported through EXPECT_TRUE, which marks the test as failed but lets it run
// on.
std::vector<std::uint8_t> compress(std::string_view text) {
  // This variable goes in as the capacity of the buffer and comes back as the number of bytes
  // written. The resize below depends on that: without it the blob would keep unused zero bytes
  // after the end of the stream.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

const std::string kDocument = "<!doctype html>\n<html lang=\"ru\"><head><title>Листорик</title></head></html>";
const std::string kScript = "import{h as e}from\"./preact-abc.js\";console.log(1)";
const std::string kStyle = ":root{--x:1}";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- icon --></svg>";
const std::string kNested = "<html><body>help</body></html>";
const std::string kDeep = "deep text file";
const std::string kCyrillic = "кириллица";

// An asset table built from pairs of key and plain text. Both loops walk the same list in the same
// order, so the entry at position i joins key i with blob i. The blobs are all in place before the
// first entry is made from them. The text pointers are read during construction and not kept.
struct Fixture {
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<AssetEntry> entries;
  Fixture(std::initializer_list<std::pair<std::string_view, const std::string*>> files) {
    blobs.reserve(files.size());
    for (auto& [key, text] : files) blobs.push_back(compress(*text));
    size_t i = 0;
    for (auto& [key, text] : files) entries.push_back({key, blobs[i++]});
  }
  AssetTable table() const { return entries; }
};

// Built on the first call and then shared by the parameterised cases, so the files are compressed
// once. The static also keeps the table's data alive until the program ends.
const Fixture& app_fixture() {
  static const Fixture f{{"/index.html", &kDocument},
                         {"/assets/index-Bx1.js", &kScript},
                         {"/assets/index-C9z.css", &kStyle},
                         {"/favicon.svg", &kSvg},
                         {"/help/index.html", &kNested},
                         {"/a/b/c/deep.txt", &kDeep},
                         {"/docs/справка.txt", &kCyrillic}};
  return f;
}

std::string text_of(const AssetResponse& r) { return std::string(r.bytes.begin(), r.bytes.end()); }

// One request path with the file and content type it must yield. The body is a pointer to one of
// the constants above, so a case names its file instead of repeating the text.
struct Case {
  const char* path;
  const std::string* body;
  const char* type;
};

class ResolveAsset : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveAsset, ServesExpectedFileAndType) {
  const auto& c = GetParam();
  // The ASSERT after this call leaves the test before an empty result could be dereferenced.
  auto r = resolve_asset(app_fixture().table(), c.path);
  ASSERT_TRUE(r.has_value()) << c.path;
  EXPECT_EQ(text_of(*r), *c.body) << c.path;
  EXPECT_EQ(r->content_type, c.type) << c.path;
}

// With a document in the table, an unknown path yields that document instead of a failure,
// whatever its extension. "/help" is no key itself, but "/help/index.html" is, so the nested page
// is served. "/%FF" decodes to a replacement character that matches no key and so ends at the
// document.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveAsset,
    ::testing::Values(
        Case{"", &kDocument, "text/html"}, Case{"/", &kDocument, "text/html"},
        Case{"/index.html", &kDocument, "text/html"}, Case{"index.html", &kDocument, "text/html"},
        Case{"/index.html/", &kDocument, "text/html"},    // one trailing slash removed
        Case{"/index", &kDocument, "text/html"},          // ".html" fallback
        Case{"/assets/index-Bx1.js", &kScript, "text/javascript"},
        Case{"/assets/index-C9z.css", &kStyle, "text/css"},
        Case{"/favicon.svg", &kSvg, "image/svg+xml"},     // never sniffed, although it looks like markup
        Case{"/help", &kNested, "text/html"},             // "/index.html" fallback
        Case{"/help/", &kNested, "text/html"},
        Case{"/a/b/c/deep.txt", &kDeep, "text/plain"},
        Case{"/a/b/c/missing/deeper/still.png", &kDocument, "text/html"},  // document, sniffed
        Case{"/assets/missing-123.js", &kDocument, "text/html"},
        Case{"/assets/index%2DBx1.js", &kScript, "text/javascript"},        // percent-decoded
        Case{"/docs/%D1%81%D0%BF%D1%80%D0%B0%D0%B2%D0%BA%D0%B0.txt", &kCyrillic, "text/plain"},
        Case{"/%FF", &kDocument, "text/html"},
        Case{"/missing.svg", &kDocument, "image/svg+xml"},  // the svg rule wins over the content
        Case{"//", &kDocument, "text/html"}));

// The last fallback needs "/index.html" in the table. Here the script is still found by its exact
// key, while "/" and "/other" have nothing to fall back to and give no value, as does an empty
// table.
TEST(ResolveAssetTable, FailsWithoutDocument) {
  const std::string js = "x";
  Fixture f{{"/assets/a.js", &js}};
  EXPECT_TRUE(resolve_asset(f.table(), "/assets/a.js").has_value());
  EXPECT_FALSE(resolve_asset(f.table(), "/").has_value());
  EXPECT_FALSE(resolve_asset(f.table(), "/other").has_value());
  EXPECT_FALSE(resolve_asset(AssetTable{}, "/index.html").has_value());
}

// Validity is judged on the decoded bytes together, not escape by escape: the three escapes of the
// last case form one euro sign. A percent sign without two hex digits after it stays as it is.
TEST(PercentDecode, ReplacesInvalidUtf8AndKeepsBrokenEscapes) {
  EXPECT_EQ(percent_decode("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%E2%82"), "\xEF\xBF\xBD");            // truncated sequence: one U+FFFD
  EXPECT_EQ(percent_decode("%C0%AF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong: each byte replaced
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%e2%82%ac"), "€");
}

TEST(BrotliDecompress, RejectsCorruptData) {
  const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7};
  EXPECT_FALSE(brotli_decompress(junk).has_value());
  // The round trip is the counterpart to the junk above: a decompressor that refused everything
  // would pass the first check but fail here.
  const auto good = compress(kDocument);
  auto back = brotli_decompress(good);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::string(back->begin(), back->end()), kDocument);
}

}  // namespace
}  // namespace listorik
