/*
 * Converts one row of 16, 24, 32-bit or palette-indexed pixels to 32-bit blue-green-red-alpha with
 * streaming stores, which write to memory without filling the cache with the target. The stream
 * functions at the end check the processor at run time and then run one kernel for the row. A
 * false result means that nothing was written and the caller must convert the row another way.
 * Streaming needs 16-byte aligned targets, so a kernel either places single pixels up to a
 * boundary or requires an aligned start; single pixels finish the row and a fence closes it. Built
 * for another compiler or processor, the functions just return false.
 */
#include "streamed_rows.h"

#include <vector>

#include "pixel_codec.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <immintrin.h>
#define DIBKRN_STREAMED_ROWS 1
#endif

namespace standin::detail {

#if defined(DIBKRN_STREAMED_ROWS)
namespace {

// Asked at run time because the kernels carry their own target attribute: the rest of the program
// can be built for processors without these instructions.
bool haveSse2() { return __builtin_cpu_supports("sse2"); }
bool haveSsse3() { return __builtin_cpu_supports("ssse3"); }

// Pixels to place one by one before the target reaches a 16-byte boundary
// (rows of 32-bit pixels start at multiples of 4).
int32_t pixelsToAlignment(const uint8_t* out, int32_t width) {
  // A target address ending in 8 gives (16 - 8) / 4 = 2 single pixels. The cap at width keeps a
  // row shorter than that from being overrun.
  const auto misaligned = static_cast<int32_t>(reinterpret_cast<uintptr_t>(out) & 15u);
  const int32_t head = misaligned == 0 ? 0 : (16 - misaligned) / 4;
  return head < width ? head : width;
}

__attribute__((target("ssse3"))) void bgrToBgraSsse3(const uint8_t* in, uint8_t* out, int32_t width) {
  int32_t x = pixelsToAlignment(out, width);
  for (int32_t i = 0; i < x; ++i) store32(out + 4 * i, load24(in + 3 * i) | OPAQUE_ALPHA);
  // 16 pixels a step: three 16-byte loads of 48 source bytes, four stores of 64 target bytes.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  // The -1 positions of the shuffle yield zero bytes, so the OR puts the alpha into an empty
  // fourth byte of each pixel.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(OPAQUE_ALPHA));
  // A step reads exactly the 48 bytes of its 16 pixels, never past the row. With 2 pixels placed
  // first and a width of 37, two steps cover pixels 2 to 33 and the last loop places 34 to 36.
  for (; x + 16 <= width; x += 16) {
    const uint8_t* from = in + 3 * x;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
    __m128i* to = reinterpret_cast<__m128i*>(out + 4 * x);
    _mm_stream_si128(to, _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha));
    // Pixels 4 to 7 are source bytes 12 to 23 and straddle two loads: the last 4 bytes of a are
    // joined to the start of b.
    _mm_stream_si128(to + 1, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), alpha));
    // Pixels 8 to 11 start at byte 24, so 8 bytes of b come before the start of c.
    _mm_stream_si128(to + 2, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), alpha));
    // Pixels 12 to 15 start at byte 36, which is byte 4 of c.
    _mm_stream_si128(to + 3, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), alpha));
  }
  for (; x < width; ++x) store32(out + 4 * x, load24(in + 3 * x) | OPAQUE_ALPHA);
  // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
  // that tells another thread the row is done.
  _mm_sfence();
}

__attribute__((target("sse2"))) void bgrxToBgraSse2(const uint8_t* in, uint8_t* out, int32_t width) {
  int32_t x = pixelsToAlignment(out, width);
  for (int32_t i = 0; i < x; ++i) store32(out + 4 * i, load32(in + 4 * i) | OPAQUE_ALPHA);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(OPAQUE_ALPHA));
  for (; x + 4 <= width; x += 4) {
    // Only the target is brought to a boundary; the source may then lie anywhere, hence the
    // unaligned load.
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(pixels, alpha));
  }
  for (; x < width; ++x) store32(out + 4 * x, load32(in + 4 * x) | OPAQUE_ALPHA);
  _mm_sfence();
}

// The table's words are stored unchanged, so the alpha is whatever the lookup holds; nothing is
// ORed in here.
__attribute__((target("sse2"))) void indexedToBgraSse2(const uint8_t* in, uint8_t* out, int32_t width,
                                                       const uint32_t (&lookup)[256]) {
  int32_t x = pixelsToAlignment(out, width);
  for (int32_t i = 0; i < x; ++i) store32(out + 4 * i, lookup[in[i]]);
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels =
        _mm_setr_epi32(static_cast<int>(lookup[in[x]]), static_cast<int>(lookup[in[x + 1]]),
                       static_cast<int>(lookup[in[x + 2]]), static_cast<int>(lookup[in[x + 3]]));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * x), pixels);
  }
  for (; x < width; ++x) store32(out + 4 * x, lookup[in[x]]);
  _mm_sfence();
}

// Rows at least this wide repay building a table of the two pixels of each 4-bit byte.
constexpr int32_t PAIR_TABLE_FROM_WIDTH = 1024;

// 1, 2 and 4-bit indexes, whole source bytes at a time into a target that starts
// on a 16-byte boundary: a byte is 8, 4 or 2 pixels.
__attribute__((target("sse2"))) void packedToBgraSse2(const uint8_t* in, uint8_t* out, int32_t width,
                                                      int32_t bits, const uint32_t (&lookup)[256]) {
  auto colour = [&lookup](uint32_t index) { return static_cast<int>(lookup[index]); };
  const uint8_t* from = in;
  int32_t x = 0;
  if (bits == 4 && width >= PAIR_TABLE_FROM_WIDTH) {
    // Both pixels of every source byte in one table, built once for the row.
    alignas(16) uint32_t pairs[256][2];
    // The high four bits are the left pixel: byte 0x2F becomes lookup[2], then lookup[15].
    for (uint32_t byte = 0; byte < 256; ++byte) {
      pairs[byte][0] = lookup[byte >> 4];
      pairs[byte][1] = lookup[byte & 15u];
    }
    // Here out moves along with x, unlike in the other kernels, so the closing loop counts from
    // out and from, not from the row's start.
    for (; x + 4 <= width; x += 4, from += 2, out += 16) {
      // Loads 8 bytes, one pair of pixels; the unpack below sets the two pairs side by side in
      // source order.
      const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[from[0]]));
      const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs[from[1]]));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(first, second));
    }
  } else if (bits == 4) {
    for (; x + 4 <= width; x += 4, from += 2, out += 16) {
      const uint32_t first = from[0], second = from[1];
      _mm_stream_si128(
          reinterpret_cast<__m128i*>(out),
          _mm_setr_epi32(colour(first >> 4), colour(first & 15u), colour(second >> 4), colour(second & 15u)));
    }
  } else if (bits == 2) {
    // The leftmost pixel sits in the top two bits: byte 0xE4 gives the indexes 3, 2, 1, 0.
    for (; x + 4 <= width; x += 4, ++from, out += 16) {
      const uint32_t byte = *from;
      _mm_stream_si128(reinterpret_cast<__m128i*>(out),
                       _mm_setr_epi32(colour(byte >> 6), colour((byte >> 4) & 3u), colour((byte >> 2) & 3u),
                                      colour(byte & 3u)));
    }
  } else {
    // Four pixels a store, from the colours of every nibble.
    __m128i nibbles[16];
    // Nibble 1010 becomes the colours 1, 0, 1, 0, the highest bit being the leftmost pixel.
    for (uint32_t n = 0; n < 16; ++n)
      nibbles[n] =
          _mm_setr_epi32(colour(n >> 3), colour((n >> 2) & 1u), colour((n >> 1) & 1u), colour(n & 1u));
    // A width of 21 takes two whole bytes here and leaves 5 pixels, read from the third byte by
    // the loop below.
    for (; x + 8 <= width; x += 8, ++from, out += 32) {
      const uint32_t byte = *from;
      _mm_stream_si128(reinterpret_cast<__m128i*>(out), nibbles[byte >> 4]);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), nibbles[byte & 15u]);
    }
  }
  // The pixels left start on a byte boundary of the source.
  for (int32_t i = 0; x + i < width; ++i) store32(out + 4 * i, lookup[indexAt(from, i, bits)]);
  _mm_sfence();
}

// Every 5-5-5 word as its widened colour: one lookup a pixel instead of three.
const std::vector<uint32_t>& fiveFiveFiveColours() {
  // Built on the first call and kept for the rest of the run: 32768 words, 128 KB. The language
  // makes this initialisation happen once even when several threads arrive together.
  static const std::vector<uint32_t> colours = [] {
    std::vector<uint32_t> table(1u << 15);
    for (uint32_t word = 0; word < table.size(); ++word) table[word] = expand555(word);
    return table;
  }();
  return colours;
}

__attribute__((target("sse2"))) void fiveFiveFiveToBgraSse2(const uint8_t* in, uint8_t* out, int32_t width) {
  const uint32_t* colours = fiveFiveFiveColours().data();
  // The mask drops the unused top bit, which would otherwise index past the table's 32768 entries.
  auto colourOf = [colours](const uint8_t* pixel) { return colours[load16(pixel) & 0x7FFFu]; };
  int32_t x = pixelsToAlignment(out, width);
  for (int32_t i = 0; i < x; ++i) store32(out + 4 * i, colourOf(in + 2 * i));
  for (; x + 4 <= width; x += 4) {
    // Each load holds two pixels, the earlier one in the low half.
    const uint32_t first = load32(in + 2 * x), second = load32(in + 2 * x + 4);
    const __m128i pixels = _mm_setr_epi32(
        static_cast<int>(colours[first & 0x7FFFu]), static_cast<int>(colours[(first >> 16) & 0x7FFFu]),
        static_cast<int>(colours[second & 0x7FFFu]), static_cast<int>(colours[(second >> 16) & 0x7FFFu]));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * x), pixels);
  }
  for (; x < width; ++x) store32(out + 4 * x, colourOf(in + 2 * x));
  _mm_sfence();
}

}  // namespace

bool streamFiveFiveFiveToBgra(const uint8_t* in, uint8_t* out, int32_t width) {
  if (!haveSse2()) return false;
  fiveFiveFiveToBgraSse2(in, out, width);
  return true;
}

bool streamBgrToBgra(const uint8_t* in, uint8_t* out, int32_t width) {
  // The byte shuffle and the joining of two registers are SSSE3 instructions, so SSE2 isn't enough
  // here.
  if (!haveSsse3()) return false;
  bgrToBgraSsse3(in, out, width);
  return true;
}

bool streamBgrxToBgra(const uint8_t* in, uint8_t* out, int32_t width) {
  if (!haveSse2()) return false;
  bgrxToBgraSse2(in, out, width);
  return true;
}

bool streamIndexedToBgra(const uint8_t* in, uint8_t* out, int32_t width, int32_t bits,
                         const uint32_t (&lookup)[256]) {
  if (!haveSse2()) return false;
  if (bits == 8) {
    indexedToBgraSse2(in, out, width, lookup);
    return true;
  }
  // Packed rows can't place single pixels first to reach a boundary: skipping 2 pixels of a 1-bit
  // row would leave the whole-byte loop starting inside a source byte. An unaligned target is
  // therefore refused, as is any other depth.
  if ((bits != 1 && bits != 2 && bits != 4) || (reinterpret_cast<uintptr_t>(out) & 15u) != 0) return false;
  packedToBgraSse2(in, out, width, bits, lookup);
  return true;
}

#else

// The same signatures without the instructions, so callers build unchanged and take their other
// path for every row.
bool streamBgrToBgra(const uint8_t*, uint8_t*, int32_t) { return false; }
bool streamFiveFiveFiveToBgra(const uint8_t*, uint8_t*, int32_t) { return false; }
bool streamBgrxToBgra(const uint8_t*, uint8_t*, int32_t) { return false; }
bool streamIndexedToBgra(const uint8_t*, uint8_t*, int32_t, int32_t, const uint32_t (&)[256]) {
  return false;
}

#endif

}  // namespace standin::detail
