#include "bleed/write/fast_deflate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace orlavo::bleed {

namespace {

// Input bytes per block: small blocks follow local statistics, and a block
// that does not compress must fit one stored block (at most 65535 bytes).
constexpr std::size_t kBlockBytes = 65535;
constexpr std::size_t kMinMatch = 4;  // what one hash lookup can confirm
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kMaxDistance = 32768;
constexpr unsigned kHashBits = 15;
// A repeat other than a run of one byte costs a distance code with up to 13
// extra bits: below this length, literals are usually cheaper.
constexpr std::size_t kMinDistantMatch = 6;
// Every 2^kSkipShift failed lookups widen the step between lookups by one.
constexpr unsigned kSkipShift = 5;

constexpr unsigned kMaxHuffmanBits = 15;
constexpr unsigned kMaxCodeLengthBits = 7;
constexpr std::size_t kLitLenSymbols = 286;
constexpr std::size_t kDistanceSymbols = 30;
constexpr std::size_t kCodeLengthSymbols = 19;
constexpr std::uint16_t kEndOfBlock = 256;
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
// BitWriter stores whole words: room it may touch past the last byte.
constexpr std::size_t kWriteSlack = 8;

struct ExtraBitsCode {
  std::uint16_t symbol = 0;
  std::uint8_t extra_bits = 0;
  std::uint16_t extra_value = 0;
};

constexpr std::array<ExtraBitsCode, kMaxMatch + 1> make_length_codes() {
  constexpr std::array<std::uint16_t, 29> base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr std::array<std::uint8_t, 29> extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<ExtraBitsCode, kMaxMatch + 1> codes{};
  std::size_t index = 0;
  for (std::size_t length = 3; length <= kMaxMatch; ++length) {
    while (index + 1 < base.size() && base[index + 1] <= length) {
      ++index;
    }
    codes[length] = {static_cast<std::uint16_t>(257 + index), extra[index],
                     static_cast<std::uint16_t>(length - base[index])};
  }
  return codes;
}
constexpr std::array<ExtraBitsCode, kMaxMatch + 1> kLengthCodes = make_length_codes();

// Distances 1 to 4 have codes 0 to 3; beyond, every power of two is split
// into two codes whose extra bits give the rest.
ExtraBitsCode distance_code(std::size_t distance) {
  const auto d = static_cast<std::uint32_t>(distance - 1);
  if (d < 4) {
    return {static_cast<std::uint16_t>(d), 0, 0};
  }
  const unsigned top = static_cast<unsigned>(std::bit_width(d)) - 1;
  return {static_cast<std::uint16_t>(2 * top + ((d >> (top - 1)) & 1)), static_cast<std::uint8_t>(top - 1),
          static_cast<std::uint16_t>(d & ((1u << (top - 1)) - 1))};
}

// Least significant bit first, as deflate packs its fields. Whole bytes go
// out eight at a time without a branch, so the output needs kWriteSlack bytes
// of room past its end.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  // Queues `count` bits (bits < 2^count); at most 56 bits between flushes.
  void add(std::uint64_t bits, unsigned count) {
    pending_ |= bits << pending_count_;
    pending_count_ += count;
  }

  void flush() {
    std::uint64_t little_endian = pending_;
    if constexpr (std::endian::native == std::endian::big) {
      little_endian = std::byteswap(little_endian);
    }
    std::memcpy(out_, &little_endian, sizeof little_endian);
    const unsigned whole_bytes = pending_count_ / 8;
    out_ += whole_bytes;
    pending_ >>= whole_bytes * 8;
    pending_count_ %= 8;
  }

  void put(std::uint64_t bits, unsigned count) {
    add(bits, count);
    flush();
  }

  // Pads with zero bits to the next byte boundary.
  void align() {
    pending_count_ = (pending_count_ + 7) & ~7u;
    flush();
  }

  // Only right after align().
  void copy(const std::uint8_t* bytes, std::size_t count) {
    if (count > 0) {
      std::memcpy(out_, bytes, count);
      out_ += count;
    }
  }

  unsigned bit_offset() const { return pending_count_; }
  std::uint8_t* position() const { return out_; }
  void move_to(std::uint8_t* to) { out_ = to; }

 private:
  std::uint8_t* out_;
  std::uint64_t pending_ = 0;
  unsigned pending_count_ = 0;  // below 8 after every flush
};

// Huffman code lengths of at most max_bits for the symbols with a nonzero
// frequency; a lone symbol gets a partner so that the code is complete, as
// decoders require. Over-long codes are avoided by flattening the frequencies.
template <std::size_t N>
void build_code_lengths(const std::array<std::uint32_t, N>& frequencies, unsigned max_bits,
                        std::array<std::uint8_t, N>& lengths) {
  lengths.fill(0);
  std::array<std::uint32_t, N> weights = frequencies;
  std::array<std::pair<std::uint32_t, std::uint16_t>, N> leaves{};
  std::array<std::uint32_t, 2 * N> node_weight{};
  std::array<std::uint16_t, 2 * N> parent{};
  std::array<std::uint8_t, 2 * N> depth{};
  for (;;) {
    std::size_t n = 0;
    for (std::size_t s = 0; s < N; ++s) {
      if (weights[s] > 0) {
        leaves[n++] = {weights[s], static_cast<std::uint16_t>(s)};
      }
    }
    if (n == 0) {
      return;
    }
    if (n == 1) {
      lengths[leaves[0].second] = 1;
      lengths[leaves[0].second == 0 ? 1 : 0] = 1;
      return;
    }
    std::sort(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      node_weight[i] = leaves[i].first;
    }
    // Leaves in ascending weight, then inner nodes in the order made (also
    // ascending): the two lightest nodes are always at one of two fronts.
    std::size_t next_leaf = 0;
    std::size_t next_inner = n;
    const auto take_lightest = [&](std::size_t made) {
      if (next_leaf < n && (next_inner >= made || node_weight[next_leaf] <= node_weight[next_inner])) {
        return next_leaf++;
      }
      return next_inner++;
    };
    for (std::size_t made = n; made < 2 * n - 1; ++made) {
      const std::size_t a = take_lightest(made);
      const std::size_t b = take_lightest(made);
      node_weight[made] = node_weight[a] + node_weight[b];
      parent[a] = static_cast<std::uint16_t>(made);
      parent[b] = static_cast<std::uint16_t>(made);
    }
    depth[2 * n - 2] = 0;
    unsigned deepest = 0;
    for (std::size_t i = 2 * n - 2; i-- > 0;) {
      depth[i] = static_cast<std::uint8_t>(depth[parent[i]] + 1);
      deepest = std::max<unsigned>(deepest, depth[i]);
    }
    if (deepest <= max_bits) {
      for (std::size_t i = 0; i < n; ++i) {
        lengths[leaves[i].second] = depth[i];
      }
      return;
    }
    for (auto& weight : weights) {
      weight = (weight + 1) / 2;
    }
  }
}

// Canonical codes, bit-reversed so that BitWriter sends the first bit first.
template <std::size_t N>
void assign_codes(const std::array<std::uint8_t, N>& lengths, std::array<std::uint16_t, N>& codes) {
  std::array<std::uint16_t, 16> count{};
  for (const auto length : lengths) {
    ++count[length];
  }
  count[0] = 0;
  std::array<std::uint16_t, 16> next{};
  std::uint16_t code = 0;
  for (std::size_t bits = 1; bits < 16; ++bits) {
    code = static_cast<std::uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (std::size_t s = 0; s < N; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) {
      codes[s] = 0;
      continue;
    }
    const unsigned value = next[length]++;
    unsigned reversed = 0;
    for (unsigned b = 0; b < length; ++b) {
      reversed |= ((value >> b) & 1u) << (length - 1 - b);
    }
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

// The code lengths of a block header, run-length coded with symbols 16 to 18.
struct CodeLengthToken {
  std::uint8_t symbol;
  std::uint8_t extra;
};

constexpr unsigned code_length_extra_bits(unsigned symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

std::size_t encode_code_lengths(std::span<const std::uint8_t> lengths, std::array<CodeLengthToken, 320>& tokens) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < lengths.size()) {
    const std::uint8_t value = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) {
      ++run;
    }
    i += run;
    if (value == 0) {
      while (run >= 11) {
        const std::size_t take = std::min<std::size_t>(run, 138);
        tokens[count++] = {18, static_cast<std::uint8_t>(take - 11)};
        run -= take;
      }
      if (run >= 3) {
        tokens[count++] = {17, static_cast<std::uint8_t>(run - 3)};
        run = 0;
      }
    } else {
      tokens[count++] = {value, 0};
      --run;
      while (run >= 3) {
        const std::size_t take = std::min<std::size_t>(run, 6);
        tokens[count++] = {16, static_cast<std::uint8_t>(take - 3)};
        run -= take;
      }
    }
    for (; run > 0; --run) {
      tokens[count++] = {value, 0};
    }
  }
  return count;
}

std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// A repeat of earlier bytes of the block.
struct Match {
  std::uint32_t start;
  std::uint16_t length;
  std::uint16_t distance;
};

constexpr std::size_t kMaxMatches = kBlockBytes / kMinMatch + 1;

}  // namespace

struct FastDeflater::Encoder {
  explicit Encoder(std::uint8_t* out) : bits_(out) {}

  // At most kBlockBytes.
  void block(const std::uint8_t* data, std::size_t size) {
    count_symbols(data, size);
    build_code_lengths(litlen_frequencies_, kMaxHuffmanBits, litlen_lengths_);
    assign_codes(litlen_lengths_, litlen_codes_);
    build_code_lengths(distance_frequencies_, kMaxHuffmanBits, distance_lengths_);
    if (match_count_ == 0) {
      // No distance is used; two one-bit codes keep the code complete.
      distance_lengths_[0] = 1;
      distance_lengths_[1] = 1;
    }
    assign_codes(distance_lengths_, distance_codes_);

    std::size_t litlen_count = kLitLenSymbols;
    while (litlen_count > 257 && litlen_lengths_[litlen_count - 1] == 0) {
      --litlen_count;
    }
    std::size_t distance_count = kDistanceSymbols;
    while (distance_count > 1 && distance_lengths_[distance_count - 1] == 0) {
      --distance_count;
    }
    std::array<std::uint8_t, kLitLenSymbols + kDistanceSymbols> header_lengths{};
    std::copy_n(litlen_lengths_.begin(), litlen_count, header_lengths.begin());
    std::copy_n(distance_lengths_.begin(), distance_count, header_lengths.begin() + litlen_count);
    std::array<CodeLengthToken, 320> header_tokens{};
    const std::size_t header_token_count =
        encode_code_lengths({header_lengths.data(), litlen_count + distance_count}, header_tokens);

    std::array<std::uint32_t, kCodeLengthSymbols> cl_frequencies{};
    for (std::size_t t = 0; t < header_token_count; ++t) {
      ++cl_frequencies[header_tokens[t].symbol];
    }
    std::array<std::uint8_t, kCodeLengthSymbols> cl_lengths{};
    std::array<std::uint16_t, kCodeLengthSymbols> cl_codes{};
    build_code_lengths(cl_frequencies, kMaxCodeLengthBits, cl_lengths);
    assign_codes(cl_lengths, cl_codes);
    std::size_t cl_count = kCodeLengthSymbols;
    while (cl_count > 4 && cl_lengths[kCodeLengthOrder[cl_count - 1]] == 0) {
      --cl_count;
    }

    std::uint64_t dynamic_bits = 3 + 5 + 5 + 4 + 3 * cl_count + extra_bits_;
    for (std::size_t s = 0; s < kCodeLengthSymbols; ++s) {
      dynamic_bits +=
          std::uint64_t{cl_frequencies[s]} * (cl_lengths[s] + code_length_extra_bits(static_cast<unsigned>(s)));
    }
    for (std::size_t s = 0; s < kLitLenSymbols; ++s) {
      dynamic_bits += std::uint64_t{litlen_frequencies_[s]} * litlen_lengths_[s];
    }
    for (std::size_t s = 0; s < kDistanceSymbols; ++s) {
      dynamic_bits += std::uint64_t{distance_frequencies_[s]} * distance_lengths_[s];
    }
    const std::uint64_t stored_bits = 3 + (8 - (bits_.bit_offset() + 3) % 8) % 8 + 32 + 8 * std::uint64_t{size};
    if (dynamic_bits > stored_bits) {
      stored(data, size, false);
      return;
    }

    bits_.add(0, 1);  // not final
    bits_.add(2, 2);  // dynamic Huffman codes
    bits_.add(litlen_count - 257, 5);
    bits_.add(distance_count - 1, 5);
    bits_.put(cl_count - 4, 4);
    for (std::size_t i = 0; i < cl_count; ++i) {
      bits_.put(cl_lengths[kCodeLengthOrder[i]], 3);
    }
    for (std::size_t t = 0; t < header_token_count; ++t) {
      const auto [symbol, extra] = header_tokens[t];
      bits_.add(cl_codes[symbol], cl_lengths[symbol]);
      bits_.put(extra, code_length_extra_bits(symbol));
    }
    std::size_t cursor = 0;
    for (std::size_t m = 0; m < match_count_; ++m) {
      const Match& match = matches_[m];
      literals(data + cursor, match.start - cursor);
      const ExtraBitsCode& length = kLengthCodes[match.length];
      const ExtraBitsCode distance = distance_code(match.distance);
      // At most 15 + 5 + 15 + 13 bits.
      bits_.add(litlen_codes_[length.symbol], litlen_lengths_[length.symbol]);
      bits_.add(length.extra_value, length.extra_bits);
      bits_.add(distance_codes_[distance.symbol], distance_lengths_[distance.symbol]);
      bits_.put(distance.extra_value, distance.extra_bits);
      cursor = match.start + match.length;
    }
    literals(data + cursor, size - cursor);
    bits_.put(litlen_codes_[kEndOfBlock], litlen_lengths_[kEndOfBlock]);
  }

  void stored(const std::uint8_t* data, std::size_t size, bool final) {
    bits_.put(final ? 1 : 0, 1);
    bits_.put(0, 2);  // stored
    bits_.align();
    bits_.put(size, 16);
    bits_.put(~size & 0xFFFF, 16);
    bits_.copy(data, size);
  }

  // An empty block with fixed codes: the end-of-block code alone.
  void empty_final() {
    bits_.put(1, 1);
    bits_.put(1, 2);  // fixed Huffman codes
    bits_.put(0, 7);  // end of block
  }

  // Greedy matching. Runs of one byte (distance 1) are checked at every
  // position, cheaply. Other repeats take one hash lookup, and after many
  // lookups in a row that found nothing (as in photographs) positions are
  // probed ever more sparsely until the next match. Other repeats must be
  // long enough to cost fewer bits than their literals.
  void find_matches(const std::uint8_t* data, std::size_t size) {
    std::fill(std::begin(last_seen_), std::end(last_seen_), std::uint16_t{0});  // 0: none; else position + 1
    match_count_ = 0;
    std::size_t misses = 0;
    std::size_t next_probe = 0;
    std::size_t i = 1;  // the first byte is a literal
    while (i + kMinMatch <= size) {
      const std::uint32_t word = load_u32(data + i);
      std::size_t distance = 0;
      if (load_u32(data + i - 1) == word) {
        distance = 1;
      } else if (i >= next_probe) {
        const std::uint32_t hash = (word * 0x1E35A7BDu) >> (32 - kHashBits);
        const std::size_t seen = last_seen_[hash];
        last_seen_[hash] = static_cast<std::uint16_t>(i + 1);
        if (seen != 0 && i - (seen - 1) <= kMaxDistance && load_u32(data + seen - 1) == word) {
          distance = i - (seen - 1);
        } else {
          ++misses;
          next_probe = i + 1 + (misses >> kSkipShift);
        }
      }
      if (distance == 0) {
        ++i;
        continue;
      }
      const std::uint8_t* earlier = data + i - distance;
      const std::size_t limit = std::min(kMaxMatch, size - i);
      std::size_t length = kMinMatch;
      while (length < limit && earlier[length] == data[i + length]) {
        ++length;
      }
      if (distance > 1 && length < kMinDistantMatch) {
        ++i;
        continue;
      }
      matches_[match_count_++] = {static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(length),
                                  static_cast<std::uint16_t>(distance)};
      i += length;
      misses = 0;
      next_probe = i;
    }
  }

  // Literal, length and distance frequencies: every byte outside a match is a literal.
  void count_symbols(const std::uint8_t* data, std::size_t size) {
    find_matches(data, size);
    // Four tables break the dependency between neighbouring equal bytes.
    std::array<std::array<std::uint32_t, 256>, 4> byte_counts{};
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      ++byte_counts[0][data[i]];
      ++byte_counts[1][data[i + 1]];
      ++byte_counts[2][data[i + 2]];
      ++byte_counts[3][data[i + 3]];
    }
    for (; i < size; ++i) {
      ++byte_counts[0][data[i]];
    }
    litlen_frequencies_.fill(0);
    distance_frequencies_.fill(0);
    for (std::size_t b = 0; b < 256; ++b) {
      litlen_frequencies_[b] = byte_counts[0][b] + byte_counts[1][b] + byte_counts[2][b] + byte_counts[3][b];
    }
    extra_bits_ = 0;
    for (std::size_t m = 0; m < match_count_; ++m) {
      const Match& match = matches_[m];
      for (std::size_t k = 0; k < match.length; ++k) {
        --litlen_frequencies_[data[match.start + k]];
      }
      const ExtraBitsCode& length = kLengthCodes[match.length];
      const ExtraBitsCode distance = distance_code(match.distance);
      ++litlen_frequencies_[length.symbol];
      ++distance_frequencies_[distance.symbol];
      extra_bits_ += length.extra_bits + distance.extra_bits;
    }
    litlen_frequencies_[kEndOfBlock] = 1;
  }

  // Three codes of at most 15 bits fit between two flushes. The writer is
  // copied to a local so that its state stays in registers: the compiler
  // must otherwise assume that every output byte may overwrite it.
  void literals(const std::uint8_t* data, std::size_t count) {
    BitWriter bits = bits_;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
      bits.add(litlen_codes_[data[i]], litlen_lengths_[data[i]]);
      bits.add(litlen_codes_[data[i + 1]], litlen_lengths_[data[i + 1]]);
      bits.add(litlen_codes_[data[i + 2]], litlen_lengths_[data[i + 2]]);
      bits.flush();
    }
    for (; i < count; ++i) {
      bits.put(litlen_codes_[data[i]], litlen_lengths_[data[i]]);
    }
    bits_ = bits;
  }

  BitWriter bits_;
  std::uint16_t last_seen_[std::size_t{1} << kHashBits];
  std::array<Match, kMaxMatches> matches_;
  std::size_t match_count_ = 0;
  std::uint64_t extra_bits_ = 0;
  std::array<std::uint32_t, kLitLenSymbols> litlen_frequencies_{};
  std::array<std::uint8_t, kLitLenSymbols> litlen_lengths_{};
  std::array<std::uint16_t, kLitLenSymbols> litlen_codes_{};
  std::array<std::uint32_t, kDistanceSymbols> distance_frequencies_{};
  std::array<std::uint8_t, kDistanceSymbols> distance_lengths_{};
  std::array<std::uint16_t, kDistanceSymbols> distance_codes_{};
};

std::size_t fast_deflate_bound(std::size_t size, std::size_t writes) {
  // A block never costs more than a stored block: 5 bytes besides its data.
  // Each write makes at most size / kBlockBytes + 1 blocks; the end adds one.
  return size + 6 * (size / kBlockBytes + writes + 1) + kWriteSlack;
}

FastDeflater::FastDeflater(std::uint8_t* out) : encoder_(new (std::nothrow) Encoder(out)) {}

FastDeflater::~FastDeflater() = default;

void FastDeflater::write(std::span<const std::uint8_t> data) {
  for (std::size_t offset = 0; offset < data.size(); offset += kBlockBytes) {
    encoder_->block(data.data() + offset, std::min(kBlockBytes, data.size() - offset));
  }
}

void FastDeflater::finish(bool last) {
  if (last) {
    encoder_->empty_final();
  } else {
    encoder_->stored(nullptr, 0, false);  // byte-aligned end, as a sync flush makes
  }
  encoder_->bits_.align();
}

std::uint8_t* FastDeflater::position() const { return encoder_->bits_.position(); }

void FastDeflater::move_to(std::uint8_t* to) { encoder_->bits_.move_to(to); }

}  // namespace orlavo::bleed
