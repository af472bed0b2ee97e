#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// The one reader and writer of every wire format: the DCP frames, the identification
// packets and the IPv4 and UDP headers below them.
namespace dravon
{

// A value as its wire bytes, network byte order (most significant byte first).
constexpr std::array<uint8_t, 2> bytesBE16(uint16_t value)
{
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}
constexpr std::array<uint8_t, 4> bytesBE32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}
// Little-endian: least significant byte first.
constexpr std::array<uint8_t, 2> bytesLE16(uint16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
constexpr std::array<uint8_t, 4> bytesLE32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// A field's value from its first bytes, network byte order; 0 when the field is shorter.
constexpr uint16_t readBE16(std::span<const uint8_t> field)
{
    return field.size() < 2 ? 0 : static_cast<uint16_t>(field[0] << 8 | field[1]);
}
constexpr uint32_t readBE32(std::span<const uint8_t> field)
{
    return field.size() < 4 ? 0
                            : static_cast<uint32_t>(field[0]) << 24 | static_cast<uint32_t>(field[1]) << 16 |
                                  static_cast<uint32_t>(field[2]) << 8 | static_cast<uint32_t>(field[3]);
}
// Little-endian: least significant byte first.
constexpr uint16_t readLE16(std::span<const uint8_t> field)
{
    return field.size() < 2 ? 0 : static_cast<uint16_t>(field[1] << 8 | field[0]);
}
constexpr uint32_t readLE32(std::span<const uint8_t> field)
{
    return field.size() < 4 ? 0
                            : static_cast<uint32_t>(field[3]) << 24 | static_cast<uint32_t>(field[2]) << 16 |
                                  static_cast<uint32_t>(field[1]) << 8 | static_cast<uint32_t>(field[0]);
}

// Appends a field to a buffer that grows, as a request is put together record by record.
inline void appendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> field)
{
    out.insert(out.end(), field.begin(), field.end());
}

// Reads fields from a received byte span. The first read that would pass the end of the
// span records an error; from then on every read does nothing and returns 0 (or an empty
// span), so a decoder reads all its fields and checks ok() once at the end.
class ByteReader
{
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    [[nodiscard]] bool ok() const { return !m_failed; }
    [[nodiscard]] size_t offset() const { return m_offset; }
    [[nodiscard]] size_t remaining() const { return m_failed ? 0 : m_bytes.size() - m_offset; }

    uint8_t u8()
    {
        const auto field = take(1);
        return field.empty() ? 0 : field[0];
    }
    // Network byte order: most significant byte first.
    uint16_t u16be() { return readBE16(take(2)); }
    // Little-endian: least significant byte first.
    uint16_t u16le() { return readLE16(take(2)); }
    // Network byte order: most significant byte first.
    uint32_t u32be() { return readBE32(take(4)); }
    // Little-endian: least significant byte first.
    uint32_t u32le() { return readLE32(take(4)); }
    // The next count bytes, or an empty span (and the error recorded) when fewer are left.
    std::span<const uint8_t> bytes(size_t count) { return take(count); }
    // The next N bytes as a fixed field; all zero (and the error recorded) when fewer are left.
    template <size_t N> std::array<uint8_t, N> array()
    {
        std::array<uint8_t, N> out{};
        if (const auto field = take(N); !field.empty())
            std::memcpy(out.data(), field.data(), N);
        return out;
    }
    void skip(size_t count) { take(count); }

private:
    std::span<const uint8_t> take(size_t count)
    {
        if (m_failed || count > m_bytes.size() - m_offset) {
            m_failed = true;
            return {};
        }
        const auto field = m_bytes.subspan(m_offset, count);
        m_offset += count;
        return field;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_offset = 0;
    bool m_failed = false;
};

// Writes fields into a destination span with the same first-error rule: a write that does
// not fit records the error and writes nothing, and so does every later write.
class ByteWriter
{
public:
    explicit ByteWriter(std::span<uint8_t> destination) : m_bytes(destination) {}

    [[nodiscard]] bool ok() const { return !m_failed; }
    [[nodiscard]] size_t offset() const { return m_offset; }

    void u8(uint8_t value) { put({&value, 1}); }
    // Network byte order: most significant byte first.
    void u16be(uint16_t value) { put(bytesBE16(value)); }
    // Little-endian: least significant byte first.
    void u16le(uint16_t value) { put(bytesLE16(value)); }
    // Network byte order: most significant byte first.
    void u32be(uint32_t value) { put(bytesBE32(value)); }
    // Little-endian: least significant byte first.
    void u32le(uint32_t value) { put(bytesLE32(value)); }
    void bytes(std::span<const uint8_t> field) { put(field); }
    // Leaves count bytes as they are (the buffers are zero-filled, so this writes padding).
    void skip(size_t count)
    {
        if (m_failed || count > m_bytes.size() - m_offset) {
            m_failed = true;
            return;
        }
        m_offset += count;
    }

private:
    void put(std::span<const uint8_t> field)
    {
        if (m_failed || field.size() > m_bytes.size() - m_offset) {
            m_failed = true;
            return;
        }
        if (!field.empty())
            std::memcpy(m_bytes.data() + m_offset, field.data(), field.size());
        m_offset += field.size();
    }

    std::span<uint8_t> m_bytes;
    size_t m_offset = 0;
    bool m_failed = false;
};

} // namespace dravon
