#include "commands/content_bytes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/json_writer.hpp"
#include "core/utf8_text.hpp"

namespace commands {

namespace {

constexpr std::string_view LIFTED_COMMAND = "create_document";
constexpr std::string_view LIFTED_TEXT_COMMAND = "parse_csv";

struct NumberText {
    char digits[3];
    std::uint8_t length;
};

constexpr std::array<NumberText, 256> NUMBER_TEXTS = [] {
    std::array<NumberText, 256> table {};
    for (int value = 0; value < 256; ++value) {
        auto& entry = table[static_cast<std::size_t>(value)];
        if (value >= 100) {
            entry = { { char('0' + value / 100), char('0' + value / 10 % 10), char('0' + value % 10) }, 3 };
        } else if (value >= 10) {
            entry = { { char('0' + value / 10), char('0' + value % 10), 0 }, 2 };
        } else {
            entry = { { char('0' + value), 0, 0 }, 1 };
        }
    }
    return table;
}();

// The character a two-character escape stands for; 0 for \u (left to the general reader) and for no escape.
constexpr char unescaped(char mark)
{
    switch (mark) {
    case '"':
    case '\\':
    case '/':
        return mark;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    }
    return 0;
}

// `unescaped` for every byte, for the block loop.
constexpr std::array<char, 256> UNESCAPED_BYTES = [] {
    std::array<char, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = unescaped(static_cast<char>(c));
    return table;
}();

// A string is read in blocks of 64 bytes while at least 80 are left: a block's stores may write up to sixteen bytes
// past what counts.
constexpr std::ptrdiff_t STRING_BLOCK = 64;
constexpr std::ptrdiff_t STRING_BLOCK_ROOM = STRING_BLOCK + 16;

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
// Whether the processor can compress the bytes of a 64-byte register by a mask, and the system keeps such
// registers: asked once, since the build itself assumes no more than SSE2.
bool can_compress_bytes()
{
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")
            && __builtin_cpu_supports("avx512vbmi2");
    }();
    return can;
}

// Unescapes whole blocks of a string's content from `p` while at least STRING_BLOCK_ROOM bytes are left, and moves
// `p` and `out` past them: each escaped character is looked up in `UNESCAPED_BYTES` in place, and the escapes'
// backslashes are compressed out of the block. It stops at the first block it does not take whole, for the caller
// to read: one that holds the closing quote, a control character, a byte from 0x80 up, an escape it does not know
// (\u among them) or two backslashes in a row (of which the second is no escape). A backslash at a block's last
// byte is left to the next block, which then starts there. Built for those instructions alone; called only where
// `can_compress_bytes`.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")]] void compress_blocks(
    const char*& p, const char* end, char*& out)
{
    // The table's first 128 entries, in two registers; a byte from 0x80 up stops the block before it counts.
    const __m512i ascii_low = _mm512_loadu_si512(UNESCAPED_BYTES.data());
    const __m512i ascii_high = _mm512_loadu_si512(UNESCAPED_BYTES.data() + 64);
    const char* from = p;
    char* to = out;
    while (end - from >= STRING_BLOCK_ROOM) {
        __m512i block = _mm512_loadu_si512(from);
        std::uint64_t backslashes = _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('\\'));
        if ((backslashes & (backslashes << 1)) != 0)
            break;
        // The bytes of the block taken: all, or all but a backslash at its end.
        std::uint64_t taken = ~(backslashes & (std::uint64_t { 1 } << 63));
        backslashes &= taken;
        std::uint64_t escaped = backslashes << 1;
        __m512i looked_up = _mm512_permutex2var_epi8(ascii_low, block, ascii_high);
        // Compared as signed bytes, every byte from 0x80 up is below a space as well.
        std::uint64_t stops = (_mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('"')) & ~escaped)
            | _mm512_cmplt_epi8_mask(block, _mm512_set1_epi8(' '));
        std::uint64_t unknown = escaped & ~_mm512_test_epi8_mask(looked_up, looked_up);
        if ((stops | unknown) != 0)
            break;
        block = _mm512_mask_mov_epi8(block, escaped, looked_up);
        std::uint64_t kept = taken & ~backslashes;
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, block));
        to += std::popcount(kept);
        from += std::popcount(taken);
    }
    p = from;
    out = to;
}
#endif

// A cursor over the request text that knows enough of JSON to find the members it looks for. On well-formed JSON
// it moves exactly as a JSON reader would; on malformed text it may stop anywhere, which only means no lift.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t at() const { return m_at; }
    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }

    void skip_white_space()
    {
        while (!at_end()) {
            char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_at;
        }
    }

    bool take(char expected)
    {
        skip_white_space();
        if (peek() != expected)
            return false;
        ++m_at;
        return true;
    }

    // A key (or the command's name) as the general reader decodes it, escapes included, so that a key written
    // "byt\u0065s" is found as what it is. A \u escape of anything beyond ASCII stands for a byte that no name
    // looked for holds (0xFF, never part of UTF-8). None for what is not a string, or is one the general reader
    // refuses (a control character, an escape it does not know), whose refusal it words.
    std::optional<std::string> name_string()
    {
        skip_white_space();
        if (peek() != '"')
            return std::nullopt;
        ++m_at;
        std::string name;
        while (!at_end()) {
            auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"')
                return name;
            if (c < 0x20)
                return std::nullopt;
            if (c != '\\') {
                name += static_cast<char>(c);
                continue;
            }
            if (at_end())
                return std::nullopt;
            char mark = m_text[m_at++];
            if (mark != 'u') {
                char escaped = unescaped(mark);
                if (escaped == 0)
                    return std::nullopt;
                name += escaped;
                continue;
            }
            if (m_text.size() - m_at < 4)
                return std::nullopt;
            unsigned code = 0;
            auto [end, error] = std::from_chars(m_text.data() + m_at, m_text.data() + m_at + 4, code, 16);
            if (error != std::errc() || end != m_text.data() + m_at + 4)
                return std::nullopt;
            m_at += 4;
            name += code < 0x80 ? static_cast<char>(code) : '\xff';
        }
        return std::nullopt;
    }

    // Steps over one value of any kind.
    bool skip_value()
    {
        skip_white_space();
        char c = peek();
        if (c == '"') {
            ++m_at;
            bool escaped = false;
            return skip_string_body(escaped);
        }
        if (c == '{' || c == '[')
            return skip_container();
        std::size_t start = m_at;
        while (!at_end() && std::strchr(",}] \t\n\r", m_text[m_at]) == nullptr)
            ++m_at;
        return m_at > start;
    }

    struct Element {
        std::uint8_t value;
        std::uint8_t length;
    };

    // A byte value of one to three digits at `p` (four readable bytes), followed by something that is not a digit;
    // none when the digits start with a zero but go on, run to four, exceed 255, or when the next byte is a
    // fraction or exponent mark. Everything it declines goes the byte-by-byte way, which decides.
    static std::optional<Element> plain_element(const char* p)
    {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        // Per byte: a non-zero value where the byte is not an ASCII digit (high nibble 3, low nibble below 10).
        std::uint32_t not_digit
            = ((word & 0xF0F0F0F0u) ^ 0x30303030u) | (((word & 0x0F0F0F0Fu) + 0x06060606u) & 0x10101010u);
        std::uint32_t marks = (((not_digit & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | not_digit) & 0x80808080u;
        if (marks == 0)
            return std::nullopt;
        unsigned length = static_cast<unsigned>(__builtin_ctz(marks)) / 8;
        if (length == 0 || length > 3)
            return std::nullopt;
        unsigned d0 = static_cast<unsigned char>(p[0]) - '0';
        unsigned d1 = static_cast<unsigned char>(p[1]) - '0';
        unsigned d2 = static_cast<unsigned char>(p[2]) - '0';
        // Weighting the digits by the length keeps the random mix of lengths free of branches.
        static constexpr unsigned WEIGHTS[4][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 10, 1, 0 }, { 100, 10, 1 } };
        unsigned value = d0 * WEIGHTS[length][0] + d1 * WEIGHTS[length][1] + d2 * WEIGHTS[length][2];
        char next = p[length];
        if ((d0 == 0 && length > 1) || value > 255 || next == '.' || next == 'e' || next == 'E')
            return std::nullopt;
        return Element { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(length) };
    }

    // An array of plain byte numbers, written to `bytes` (sized beforehand to at least the element count); false
    // for anything else. This loop is the whole cost of a large upload, so it works on raw pointers.
    bool byte_array(std::vector<std::uint8_t>& bytes)
    {
        if (!take('['))
            return false;
        if (take(']')) {
            bytes.clear();
            return true;
        }
        const char* p = m_text.data() + m_at;
        const char* const end = m_text.data() + m_text.size();
        std::uint8_t* out = bytes.data();
        std::uint8_t* const out_end = out + bytes.size();
        auto digit = [&](const char* at) { return at < end ? static_cast<unsigned>(*at) - '0' : 10u; };
        auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        for (;;) {
            // Where the text runs as plain digits and commas, whole blocks of elements are read at once; the
            // element at `p` then goes the one-at-a-time way below.
            if (!plain_run(p, end, out, out_end))
                return false;
            if (out == out_end)
                return false;
            // The common element, up to three digits, is read four bytes at a time.
            if (auto element = end - p >= 4 ? plain_element(p) : std::nullopt) {
                *out++ = element->value;
                p += element->length;
            } else {
                while (p < end && is_space(*p))
                    ++p;
                unsigned value = digit(p);
                if (value > 9)
                    return false;
                ++p;
                // JSON allows no leading zero, so a 0 stands alone; others take at most two more digits.
                if (value != 0) {
                    if (unsigned d = digit(p); d <= 9) {
                        value = value * 10 + d;
                        ++p;
                        if (d = digit(p); d <= 9) {
                            value = value * 10 + d;
                            ++p;
                        }
                    }
                }
                // A fourth digit, a fraction or an exponent: the general reader words the refusal (or the reading).
                char after = p < end ? *p : '\0';
                if (value > 255 || (after >= '0' && after <= '9') || after == '.' || after == 'e' || after == 'E')
                    return false;
                *out++ = static_cast<std::uint8_t>(value);
            }
            char next = p < end ? *p : '\0';
            while (is_space(next)) {
                ++p;
                next = p < end ? *p : '\0';
            }
            if (next == ',') {
                ++p;
                continue;
            }
            if (next != ']')
                return false;
            bytes.resize(static_cast<std::size_t>(out - bytes.data()));
            m_at = static_cast<std::size_t>(p + 1 - m_text.data());
            return true;
        }
    }

    // A string value decoded as the general reader decodes it, appended to `out`; false for anything that is not
    // a string, and for a string that holds a \u escape, a control character or ill-formed UTF-8 (the general
    // reader reads the first and words the refusal of the others). What the string holds is never longer than the
    // text left after its opening quote, so it is written straight into room for that much, which is cut to its
    // length at the end.
    bool string_value(std::string& out)
    {
        skip_white_space();
        if (peek() != '"')
            return false;
        const char* const from = m_text.data() + m_at + 1;
        const auto room = static_cast<std::size_t>(m_text.data() + m_text.size() - from);
        const std::size_t kept = out.size();
        const char* closing = nullptr;
        out.resize_and_overwrite(kept + room, [&](char* buffer, std::size_t) {
            return static_cast<std::size_t>(copy_string(from, buffer + kept, closing) - buffer);
        });
        if (!closing)
            return false;
        m_at = static_cast<std::size_t>(closing + 1 - m_text.data());
        return true;
    }

private:
    // Copies a string's content from `p`, just past its opening quote, to `out`, its escapes undone, up to its
    // closing quote; answers where the copy ends and sets `closing` to that quote, or to nothing where the text is no
    // string that this reader takes. The text is read in blocks of 64 bytes by `copy_blocks`; the byte-by-byte way
    // below takes what the blocks leave: the string's end, what it refuses, and the last bytes of the text.
    char* copy_string(const char* p, char* out, const char*& closing) const
    {
        const char* const begin = m_text.data();
        const char* const end = begin + m_text.size();
        closing = nullptr;
        for (;;) {
            copy_blocks(p, end, out);
            while (p < end && PLAIN_STRING_BYTES[static_cast<unsigned char>(*p)])
                *out++ = *p++;
            if (p == end)
                return out;
            auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                closing = p;
                return out;
            }
            if (c == '\\') {
                if (end - p < 2)
                    return out;
                char escaped = unescaped(p[1]);
                if (escaped == 0)
                    return out;
                *out++ = escaped;
                p += 2;
                continue;
            }
            if (c < 0x80)
                return out;
            int length = text::utf8_sequence(m_text, static_cast<std::size_t>(p - begin));
            if (length < 0)
                return out;
            std::memcpy(out, p, static_cast<std::size_t>(length));
            out += length;
            p += length;
        }
    }

    // Copies the characters of a string and undoes its two-character escapes from `p`, a block of 64 bytes at a time
    // while at least STRING_BLOCK_ROOM bytes are left, and moves `p` and `out` past them. It stops at the first byte
    // that is neither (the closing quote, a control character, ill-formed UTF-8) or at an escape it does not know
    // (\u among them), and leaves that byte to the caller. A bank file escapes a quote every few bytes, so a block's
    // escapes are found from its mask of the bytes that need a look rather than by stopping at each one; where the
    // processor can, whole blocks are unescaped at once.
    static void copy_blocks(const char*& p, const char* end, char*& out)
    {
#if defined(__SSE2__)
        while (end - p >= STRING_BLOCK_ROOM) {
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
            if (can_compress_bytes()) {
                compress_blocks(p, end, out);
                if (end - p < STRING_BLOCK_ROOM)
                    return;
            }
#endif
            if (!copy_block(p, end, out))
                return;
        }
#else
        (void)p;
        (void)end;
        (void)out;
#endif
    }

#if defined(__SSE2__)
    // One block of `copy_blocks`, sixteen bytes to a store: false where it stopped at a byte it leaves to the
    // caller. Every store writes sixteen bytes, however few of them count: the output is never ahead of the text,
    // and the room left after a block keeps every store inside the room for the text left.
    static bool copy_block(const char*& p, const char* end, char*& out)
    {
        std::uint64_t look = 0;
        for (int part = 0; part < 4; ++part) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
            // Compared as signed bytes, every byte from 0x80 up is below a space as well.
            __m128i special = _mm_or_si128(_mm_cmplt_epi8(chunk, _mm_set1_epi8(' ')),
                _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))));
            look |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(special))) << (part * 16);
        }
        // Where the block's bytes up to the next look are copied from: past the last escape undone. An escape that
        // starts at the block's last byte ends one byte into the next block, which then starts after it.
        std::ptrdiff_t copied = 0;
        while (look != 0) {
            auto at = static_cast<std::ptrdiff_t>(std::countr_zero(look));
            if (static_cast<unsigned char>(p[at]) >= 0x80) {
                // A well-formed character of several bytes is copied with the plain ones around it. One that runs
                // past the block is left to the next block, which then starts there; an ill-formed one is the
                // caller's to refuse.
                int length = text::utf8_sequence(
                    std::string_view(p, static_cast<std::size_t>(end - p)), static_cast<std::size_t>(at));
                if (length > 0 && at + length <= STRING_BLOCK) {
                    look &= ~(((std::uint64_t { 1 } << length) - 1) << at);
                    continue;
                }
                copy_plain(p + copied, out, at - copied);
                p += at;
                return length > 0;
            }
            copy_plain(p + copied, out, at - copied);
            char escaped = p[at] == '\\' ? UNESCAPED_BYTES[static_cast<unsigned char>(p[at + 1])] : 0;
            if (escaped == 0) {
                p += at;
                return false;
            }
            *out++ = escaped;
            copied = at + 2;
            // The escaped character is no look of its own, even when it is a quote or a backslash.
            look &= ~(std::uint64_t { 3 } << at);
        }
        if (copied < STRING_BLOCK) {
            copy_plain(p + copied, out, STRING_BLOCK - copied);
            copied = STRING_BLOCK;
        }
        p += copied;
        return true;
    }

    // Copies `length` bytes (at most 64) from `from` and moves `out` past them, in stores of sixteen bytes: the
    // first whatever the length, since short runs are the common ones.
    static void copy_plain(const char* from, char*& out, std::ptrdiff_t length)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        for (std::ptrdiff_t at = 16; at < length; at += 16)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out + at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        out += length;
    }
#endif

    // Reads the elements that end in a comma in runs of digits and commas, 64 bytes at a time from `p` (which is
    // where an element starts), and moves `p` and `out` past them. It stops at the first element not followed by
    // a comma in its block, or at anything but a digit or a comma, which the caller reads one at a time. False
    // when an element in the run is not a plain byte number: empty, four digits or more, a leading zero or above
    // 255, which the caller would refuse too. Each element's digits are read from the commas' places, so no
    // element waits for the one before it to be measured.
    static bool plain_run(const char*& p, const char* end, std::uint8_t*& out, std::uint8_t* out_end)
    {
#if defined(__SSE2__)
        constexpr std::ptrdiff_t BLOCK = 64;
        const __m128i comma = _mm_set1_epi8(',');
        const __m128i below_zero = _mm_set1_epi8('0' - 1);
        const __m128i above_nine = _mm_set1_epi8('9' + 1);
        // An element's digits are read back from its comma, always three places: before the first element of a
        // run there are at least the array's bracket and the request's "bytes": to read.
        while (end - p >= BLOCK) {
            std::uint64_t commas = 0;
            std::uint64_t plain = 0;
            for (int part = 0; part < 4; ++part) {
                __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part * 16));
                __m128i is_comma = _mm_cmpeq_epi8(chunk, comma);
                __m128i is_digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, below_zero), _mm_cmplt_epi8(chunk, above_nine));
                auto shift = static_cast<unsigned>(part * 16);
                commas |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(is_comma))) << shift;
                plain |= static_cast<std::uint64_t>(
                             static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_or_si128(is_comma, is_digit))))
                    << shift;
            }
            // Only the commas before the first byte that is neither count.
            if (~plain != 0)
                commas &= (std::uint64_t { 1 } << __builtin_ctzll(~plain)) - 1;
            if (commas == 0)
                return true;
            // A block holds at most 64 elements; near the end of the room the caller goes on one at a time.
            if (out_end - out < BLOCK)
                return true;
            unsigned refused = 0;
            unsigned start = 0;
            do {
                auto at = static_cast<unsigned>(__builtin_ctzll(commas));
                commas &= commas - 1;
                unsigned length = at - start;
                const auto* digits = reinterpret_cast<const unsigned char*>(p + at);
                unsigned ones = digits[-1] - '0';
                unsigned tens = (digits[-2] - '0') * static_cast<unsigned>(length >= 2);
                unsigned hundreds = (digits[-3] - '0') * static_cast<unsigned>(length >= 3);
                unsigned value = hundreds * 100 + tens * 10 + ones;
                refused |= static_cast<unsigned>(length - 1 > 2) | static_cast<unsigned>(value > 255)
                    | static_cast<unsigned>(length > 1 && p[start] == '0');
                *out++ = static_cast<std::uint8_t>(value);
                start = at + 1;
            } while (commas != 0);
            if (refused)
                return false;
            p += start;
        }
#else
        (void)p;
        (void)end;
        (void)out;
        (void)out_end;
#endif
        return true;
    }

    // The bytes a string holds as they are: printable ASCII other than the quote and the backslash.
    static constexpr std::array<bool, 256> PLAIN_STRING_BYTES = [] {
        std::array<bool, 256> table {};
        for (int c = 0x20; c < 0x80; ++c)
            table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
        return table;
    }();

    // After the opening quote: moves past the closing one.
    bool skip_string_body(bool& escaped)
    {
        while (!at_end()) {
            char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c == '\\') {
                escaped = true;
                ++m_at;
            }
        }
        return false;
    }

    bool skip_container()
    {
        int depth = 0;
        while (!at_end()) {
            char c = m_text[m_at++];
            if (c == '"') {
                bool escaped = false;
                if (!skip_string_body(escaped))
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

// The number of commas in the text, eight bytes at a time: an upper bound of the elements of an array that starts
// at its beginning.
std::size_t count_commas(std::string_view text)
{
    constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t COMMAS = 0x2C2C2C2C2C2C2C2Cull;
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        std::uint64_t x = word ^ COMMAS; // a zero byte where a comma was
        std::uint64_t non_zero = ((x & LOW_SEVEN) + LOW_SEVEN) | x;
        // One high bit per comma; the multiplication sums the eight bytes into the top one.
        count += static_cast<std::size_t>((((~non_zero & ~LOW_SEVEN) >> 7) * 0x0101010101010101ull) >> 56);
    }
    for (; i < text.size(); ++i)
        count += text[i] == ',';
    return count;
}

struct ArrayPlace {
    std::size_t begin;
    std::size_t end;
};

// Inside the "args" object: finds its one member under `key` and lets `read_member` read its value, which it
// answers false for when the value is not one it takes.
template <class ReadMember>
std::optional<ArrayPlace> scan_arguments(Scanner& scanner, std::string_view key_wanted, ReadMember&& read_member)
{
    if (!scanner.take('{') || scanner.take('}'))
        return std::nullopt;
    std::optional<ArrayPlace> place;
    do {
        auto key = scanner.name_string();
        if (!key || !scanner.take(':'))
            return std::nullopt;
        if (*key != key_wanted) {
            if (!scanner.skip_value())
                return std::nullopt;
            continue;
        }
        if (place)
            return std::nullopt;
        scanner.skip_white_space();
        std::size_t begin = scanner.at();
        if (!read_member(begin))
            return std::nullopt;
        place = ArrayPlace { begin, scanner.at() };
    } while (scanner.take(','));
    if (!scanner.take('}'))
        return std::nullopt;
    return place;
}

// Finds the one "args" member of a request whose one "cmd" is exactly `command` and lets `scan_arguments` read
// it; answers the place of the value taken out.
template <class ScanArguments>
std::optional<ArrayPlace> scan_request(std::string_view request_text, std::string_view command, ScanArguments&& scan)
{
    Scanner scanner(request_text);
    if (!scanner.take('{') || scanner.take('}'))
        return std::nullopt;
    bool have_command = false;
    bool have_arguments = false;
    std::optional<ArrayPlace> place;
    do {
        auto key = scanner.name_string();
        if (!key || !scanner.take(':'))
            return std::nullopt;
        if (*key == "cmd") {
            auto name = scanner.name_string();
            if (have_command || name != command)
                return std::nullopt;
            have_command = true;
        } else if (*key == "args") {
            if (have_arguments)
                return std::nullopt;
            have_arguments = true;
            place = scan(scanner);
            if (!place)
                return std::nullopt;
        } else if (!scanner.skip_value()) {
            return std::nullopt;
        }
    } while (scanner.take(','));
    if (!have_command || !place || !scanner.take('}'))
        return std::nullopt;
    return place;
}

// The request with the value at `place` replaced by `empty`.
std::string without_value(std::string_view request_text, const ArrayPlace& place, std::string_view empty)
{
    std::string text;
    text.reserve(request_text.size() - (place.end - place.begin) + empty.size());
    text.append(request_text.substr(0, place.begin));
    text.append(empty);
    text.append(request_text.substr(place.end));
    return text;
}

}

void write_json(JsonWriter& writer, const ContentBytes& content)
{
    constexpr std::size_t CHUNK = 1 << 16;
    char buffer[CHUNK];
    std::size_t used = 0;
    buffer[used++] = '[';
    bool first = true;
    for (std::uint8_t byte : content.bytes) {
        if (used > CHUNK - 8) {
            writer.write_raw(std::string_view(buffer, used));
            used = 0;
        }
        if (!first)
            buffer[used++] = ',';
        first = false;
        const NumberText& number = NUMBER_TEXTS[byte];
        std::memcpy(buffer + used, number.digits, 3);
        used += number.length;
    }
    buffer[used++] = ']';
    writer.write_raw(std::string_view(buffer, used));
}

std::optional<LiftedRequest> lift_content_bytes(std::string_view request_text)
{
    std::vector<std::uint8_t> bytes;
    auto place = scan_request(request_text, LIFTED_COMMAND, [&](Scanner& scanner) {
        return scan_arguments(scanner, LIFTED_ARGUMENT_KEY, [&](std::size_t begin) {
            // Counting the commas to the end of the text gives an upper bound of the element count in one fast
            // pass, so the bytes are allocated once.
            bytes.resize(count_commas(request_text.substr(begin)) + 1);
            return scanner.byte_array(bytes);
        });
    });
    if (!place)
        return std::nullopt;
    return LiftedRequest { without_value(request_text, *place, "[]"), std::move(bytes) };
}

std::optional<LiftedText> lift_csv_content(std::string_view request_text)
{
    std::string content;
    auto place = scan_request(request_text, LIFTED_TEXT_COMMAND, [&](Scanner& scanner) {
        return scan_arguments(scanner, LIFTED_TEXT_KEY, [&](std::size_t begin) {
            // The string is no longer than the rest of the text, so it is allocated once.
            content.reserve(request_text.size() - begin);
            return scanner.string_value(content);
        });
    });
    if (!place)
        return std::nullopt;
    return LiftedText { without_value(request_text, *place, "\"\""), std::move(content) };
}

}
