#include "TestBed.h"

#include "core/Trace.h"
#include "ident/CVintrelProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

using namespace dravon;
using namespace dravon::test;

namespace
{

class VintrelSockets : public testing::Test
{
protected:
    void SetUp() override { DRAVON_REQUIRE_ROOT(); }
};

} // namespace

TEST_F(VintrelSockets, UnbindableAddressIsSkippedAndEverySocketSendsItsOwnAddress)
{
    TestBed bed(
        2, {"[device]\nmac = 02-00-5E-00-00-01\nip = 10.1.0.77\n", "[device]\nmac = 02-00-5E-00-00-02\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    // A second address on segment 1 (the test runs inside the scanning namespace).
    ASSERT_EQ(std::system(("ip addr add 10.1.0.2/24 dev dv" + bed.id() + "s1").c_str()), 0);

    // Someone else holds port 25384 on the second of the three addresses.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in held{};
    held.sin_family = AF_INET;
    held.sin_port = htons(kVintrelLocalPort);
    held.sin_addr.s_addr = htonl(0x0A010002);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&held), sizeof(held)), 0);

    ClearTrace();
    {
        CVintrelProtocol protocol;
        ASSERT_EQ(protocol.OpenSockets(), 0);
        ASSERT_EQ(protocol.addresses().size(), 3u);
        EXPECT_EQ(protocol.addresses()[1].text, "10.1.0.2");
        EXPECT_EQ(protocol.socketCount(), 2u);
        EXPECT_TRUE(traceText().contains(
            QString::asprintf("is not bound to address %d.\n", traceAddressValue(0x0A010002))));
        EXPECT_EQ(traceText().count("Created socket "), 3);
        EXPECT_TRUE(traceText().contains("2 sockets opened.\n"));
        EXPECT_FALSE(traceText().contains("3 sockets opened.\n"));

        ASSERT_EQ(protocol.SendIdentifyRequest(newRequestKey()), 0);
        ASSERT_TRUE(pumpUntil([&] { return !bed.simLog(0).empty() && !bed.simLog(1).empty(); }, 3000));
        // The second socket is bound to the third address and says so in its request.
        EXPECT_EQ(bed.simLog(0), std::vector<std::string>{"identify 10.1.0.1"});
        EXPECT_EQ(bed.simLog(1), std::vector<std::string>{"identify 10.2.0.1"});
    }
    EXPECT_EQ(traceText().count("Socket closed: "), 2);
    close(blocker);
}

TEST_F(VintrelSockets, BroadcastAnswerReachesEverySocketOfItsInterface)
{
    TestBed bed(2, {"[device]\nmac = 02-00-5E-00-00-01\nip = 10.1.0.77\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(std::system(("ip addr add 10.1.0.2/24 dev dv" + bed.id() + "s1").c_str()), 0);

    CVintrelProtocol protocol;
    ASSERT_EQ(protocol.OpenSockets(), 0);
    ASSERT_EQ(protocol.socketCount(), 2u);
    const VintrelKey key = newRequestKey();
    ASSERT_EQ(protocol.SendIdentifyRequest(key), 0);
    std::map<int, int> perSocket;
    for (int pass = 0; pass < 10 && perSocket.size() < 2; ++pass)
        protocol.Receive(300, 1500, [&](int socket, std::span<const uint8_t> datagram) {
            if (isVintrelAnswer(datagram, VintrelIdentifyAnswer, key))
                ++perSocket[socket];
        });
    // Both requests (one per socket) were answered by broadcast; each socket of the
    // interface sees each answer, as sockets bound to one adapter's addresses do.
    ASSERT_EQ(perSocket.size(), 2u);
    const auto handles = protocol.socketHandles();
    for (int h : handles)
        EXPECT_GE(perSocket[h], 1) << h;
}
