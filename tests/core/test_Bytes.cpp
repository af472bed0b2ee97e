/*
 * Checks reading and writing integers and fixed-size fields in big-endian and little-endian order.
 * ByteReader and ByteWriter move through a buffer and keep their first error: after it reads give
 * zero or nothing and writes change nothing, so a caller can run a whole sequence and ask ok once
 * at the end. The free functions convert single values in the same byte orders.
 */
#include "core/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace dravon;

TEST(Bytes, ReaderTakesFieldsInTheirByteOrder)
{
    // The pair 0x12 0x34 stands here twice, so both byte orders are tried on the same input.
    const std::array<uint8_t, 9> bytes{0x12, 0x34, 0x12, 0x34, 0xC0, 0xA8, 0x00, 0x0A, 0x7F};
    ByteReader in(bytes);
    EXPECT_EQ(in.u16be(), 0x1234);
    EXPECT_EQ(in.u16le(), 0x3412);
    EXPECT_EQ(in.u32be(), 0xC0A8000Au);
    EXPECT_EQ(in.u8(), 0x7F);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Bytes, ReaderKeepsItsFirstError)
{
    const std::array<uint8_t, 3> bytes{0x01, 0x02, 0x03};
    ByteReader in(bytes);
    EXPECT_EQ(in.u8(), 0x01);
    EXPECT_EQ(in.u32be(), 0u); // only two bytes left
    EXPECT_FALSE(in.ok());
    // The two bytes that are left are not handed out after the error.
    EXPECT_EQ(in.u8(), 0u);
    EXPECT_TRUE(in.bytes(1).empty());
    EXPECT_EQ(in.remaining(), 0u);
    // The failed four-byte read did not move the position: it stays at 1, just after the last good
    // read, while remaining reports 0 to stop loops that run on it.
    EXPECT_EQ(in.offset(), 1u);
}

TEST(Bytes, WriterKeepsItsFirstErrorAndWritesNothingThatDoesNotFit)
{
    // Two 16-bit values fill four of the five bytes. The third needs two and finds one, and not
    // even its first byte is written, so the filler 0xEE must survive at the end.
    std::vector<uint8_t> out(5, 0xEE);
    ByteWriter w(out);
    w.u16be(0x1234);
    w.u16le(0x1234);
    w.u16be(0xABCD); // one byte left
    w.u8(0x55);      // would fit, but the error is kept
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0x34, 0x34, 0x12, 0xEE}));
}

TEST(Bytes, FourByteFieldsInBothOrdersAndFixedFieldsReadBackAsWritten)
{
    std::array<uint8_t, 14> out{};
    ByteWriter w(out);
    w.u32be(0x0A010014u);
    // Little-endian order puts the low byte first, so 0x3C000000 is stored as 00 00 00 3C.
    w.u32le(0x3C000000u);
    w.bytes(std::array<uint8_t, 6>{0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01});
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(out, (std::array<uint8_t, 14>{0x0A, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x0E, 0xCF,
                                            0x10, 0x00, 0x01}));
    ByteReader in(out);
    EXPECT_EQ(in.u32be(), 0x0A010014u);
    EXPECT_EQ(in.u32le(), 0x3C000000u);
    EXPECT_EQ(in.array<6>(), (std::array<uint8_t, 6>{0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01}));
    EXPECT_TRUE(in.ok());
    // A fixed field that does not fit is all zero and records the error.
    ByteReader shortOne(std::span<const uint8_t>(out).first(3));
    EXPECT_EQ(shortOne.array<4>(), (std::array<uint8_t, 4>{}));
    EXPECT_FALSE(shortOne.ok());
}

TEST(Bytes, FieldValuesOfOneExpressionMatchTheReaderAndWriter)
{
    EXPECT_EQ(bytesBE32(0x0A010014u), (std::array<uint8_t, 4>{0x0A, 0x01, 0x00, 0x14}));
    EXPECT_EQ(bytesLE32(0x0A010014u), (std::array<uint8_t, 4>{0x14, 0x00, 0x01, 0x0A}));
    EXPECT_EQ(bytesBE16(0x1234), (std::array<uint8_t, 2>{0x12, 0x34}));
    EXPECT_EQ(bytesLE16(0x1234), (std::array<uint8_t, 2>{0x34, 0x12}));
    const std::array<uint8_t, 4> field{0xC0, 0xA8, 0x00, 0x0A};
    EXPECT_EQ(readBE32(field), 0xC0A8000Au);
    EXPECT_EQ(readLE32(field), 0x0A00A8C0u);
    // The 16-bit readers take the first two bytes of a longer field and ignore the rest.
    EXPECT_EQ(readBE16(field), 0xC0A8);
    EXPECT_EQ(readLE16(field), 0xA8C0);
    // Too short a field reads as 0, never past its end.
    EXPECT_EQ(readBE32(std::span(field).first(3)), 0u);
    EXPECT_EQ(readLE16(std::span(field).first(1)), 0u);
    std::vector<uint8_t> grown{0x01};
    appendBytes(grown, bytesBE16(0xABCD));
    EXPECT_EQ(grown, (std::vector<uint8_t>{0x01, 0xAB, 0xCD}));
}
