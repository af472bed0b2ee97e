#include "core/V2ConfigurationReply.h"
#include "strings/Language.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace dravon
{
namespace
{

struct DetailCase {
    const char* name;
    uint32_t code;
    const char16_t* english;
};

const DetailCase kDetails[] = {
    {"PendingRequestWithoutSpace", 0x31000000u,
     u"\n -A Vintrel Request is pending for this device! (0x31000000)"},
    {"Rejected", 0x3C000000u, u"\n - Invalid IP address rejected! (0x3C000000)"},
    {"Cancelled", 0x3C000001u, u"\n - The operation was canceled by the user."},
    {"TimeOut", 0x3C000002u, u"\n - Set time for Configuration exceeded!"},
    {"NoReplyThread", 0xFFFFFFFFu, u"\n - Generic Vintrel Error signalled by device! (0xFFFFFFFF)"},
    {"SystemTextOfAnErrno", ECONNREFUSED, u"\n - Connection refused (0x0000006F)"},
    {"SystemTextOfAResult", 0x80004005u, u"\n - Unspecified error (0x80004005)"},
    {"NoTextAtAll", 0x3C000007u, u""},
};

class V2ReplyDetail : public testing::TestWithParam<DetailCase>
{
};

TEST_P(V2ReplyDetail, AppendsTheTextOfTheCode)
{
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    EXPECT_EQ(V2ConfigurationReplyDetail(GetParam().code), QString::fromUtf16(GetParam().english));
}

INSTANTIATE_TEST_SUITE_P(Table, V2ReplyDetail, testing::ValuesIn(kDetails),
                         [](const testing::TestParamInfo<DetailCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(V2ReplyDetailLanguage, FollowsTheLanguage)
{
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_EQ(V2ConfigurationReplyDetail(0x3C000002u),
              QStringLiteral("\n - Zeit für das Setzen der Konfiguration ist abgelaufen!"));
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

} // namespace
} // namespace dravon
