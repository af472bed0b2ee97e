// The V2 grid's rows without widgets: read from Property elements, the document of the ticked rows,
// the checks before Apply sends it.
#include "V2GridDocument.h"
#include "ident/CEthVintrelV2Device.h"
#include "strings/Language.h"
#include "ui/V2PropertyRows.h"
#include "ui/grid/CBaseGridCtrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dravon
{
namespace
{

using namespace dravon::test;

class V2Rows : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_document.load_string(kV2GridDocument));
        int number = 0;
        for (const pugi::xml_node property : m_document.child("PropertyList").children("Property")) {
            m_rows.push_back(std::make_unique<CTableEntry>(&m_sort, ++number, 4));
            FillV2Row(property, *m_rows.back());
        }
        ASSERT_EQ(m_rows.size(), 8u);
    }
    CTableEntry& row(int r) { return *m_rows[static_cast<std::size_t>(r)]; }
    std::vector<const CTableEntry*> rows() const
    {
        std::vector<const CTableEntry*> all;
        for (const auto& r : m_rows)
            all.push_back(r.get());
        return all;
    }
    void tick(int r, const QString& value = {})
    {
        row(r).SetValue(V2ItemSet, true);
        if (!value.isNull())
            row(r).SetValue(V2ItemValue, value);
    }

    pugi::xml_document m_document;
    GridSortState m_sort;
    std::vector<std::unique_ptr<CTableEntry>> m_rows;
};

TEST_F(V2Rows, ReadTheEightItemsAndDisableReadOnlyRows)
{
    const CTableEntry& ip = row(RowIp);
    EXPECT_EQ(ip.GetValue(V2ItemSet), QVariant(false));
    EXPECT_EQ(ip.GetValue(V2ItemName), QVariant(QStringLiteral("IP Address")));
    EXPECT_EQ(ip.GetValue(V2ItemValue), QVariant(QStringLiteral("10.1.0.21")));
    EXPECT_EQ(ip.GetValue(V2ItemOption), QVariant(QStringLiteral("Permanent with immediate effect")));
    EXPECT_EQ(ip.GetValue(V2ItemAllowedFlags), QVariant::fromValue<ushort>(3));
    EXPECT_EQ(ip.GetValue(V2ItemEditor), QVariant(int(EditorIpAddress)));
    EXPECT_EQ(ip.GetValue(V2ItemId), QVariant(QStringLiteral("256")));
    EXPECT_TRUE(ip.Info(V2ItemSet)->enabled);

    EXPECT_EQ(row(RowMode).GetValue(V2ItemEditor), QVariant(int(EditorList)));
    EXPECT_EQ(row(RowMode).GetValue(V2ItemOption), QVariant(QStringLiteral("After restart only")));
    EXPECT_EQ(row(RowName).GetValue(V2ItemEditor), QVariant(int(EditorText)));
    EXPECT_EQ(row(RowServer).GetValue(V2ItemOption), QVariant(QStringLiteral("Temporary")));
    // Flag 0: read only, no editor, every cell disabled.
    EXPECT_EQ(row(RowReference).GetValue(V2ItemOption), QVariant(QStringLiteral("Read only")));
    EXPECT_EQ(row(RowReference).GetValue(V2ItemEditor), QVariant(int(EditorNone)));
    for (int c = 0; c < 4; ++c) {
        EXPECT_FALSE(row(RowReference).Info(c)->enabled);
        EXPECT_FALSE(row(RowReference).Info(c)->editable);
    }
    // An unknown type has no editor; a flag above 3 has no text.
    EXPECT_EQ(row(RowOdd).GetValue(V2ItemEditor), QVariant(int(EditorNone)));
    EXPECT_EQ(row(RowOdd).GetValue(V2ItemOption), QVariant(QString()));
}

struct ChoiceCase {
    const char* name;
    int row;
    std::vector<QString> values;
    std::vector<QString> options;
};

const ChoiceCase kChoices[] = {
    {"IpAddressAllThreeWays",
     RowIp,
     {"10.1.0.21"},
     {"Temporary", "After restart only", "Permanent with immediate effect"}},
    {"ModeAfterRestartOnly", RowMode, {"OFF", "DHCP", "BOOTP"}, {"After restart only"}},
    {"ServerListWithoutLeadingBlanks", RowServer, {"OFF", "DHCP", "BOOTP"}, {"Temporary"}},
    {"ReadOnlyNothing", RowReference, {"0"}, {}},
    {"FlagAboveThreeByItsBits", RowOdd, {"???"}, {"Temporary"}},
};

class V2RowChoices : public V2Rows, public testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(V2RowChoices, OfferTheValueListAndTheAllowedWays)
{
    const CTableEntry& r = row(GetParam().row);
    std::vector<QString> values;
    for (const auto& [text, number] : V2ValueChoices(r))
        values.push_back(text);
    EXPECT_EQ(values, GetParam().values);
    std::vector<QString> options;
    for (const auto& [text, flag] :
         V2OptionChoices(static_cast<uint16_t>(r.GetValue(V2ItemAllowedFlags).toUInt()))) {
        options.push_back(text);
        EXPECT_EQ(V2FlagTexts()[flag], text);
    }
    EXPECT_EQ(options, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Table, V2RowChoices, testing::ValuesIn(kChoices),
                         [](const testing::TestParamInfo<ChoiceCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(V2Rows, DocumentHoldsTheTickedRowsInOrderAndNeverAReadOnlyOne)
{
    QString document;
    ASSERT_EQ(V2TickedRowsDocument(rows(), &document), S_OK);
    EXPECT_TRUE(document.isEmpty()); // nothing ticked

    tick(RowName, QStringLiteral("pump <b> & \"c\""));
    tick(RowIp, QStringLiteral("10.1.0.99"));
    row(RowIp).SetValue(V2ItemOption, QStringLiteral("After restart only"));
    tick(RowReference); // cannot happen through the grid; still never sent
    tick(RowOdd);
    ASSERT_EQ(V2TickedRowsDocument(rows(), &document), S_OK);
    EXPECT_EQ(document,
              QStringLiteral(
                  "<?xml version=\"1.0\"?>\r\n<PropertyList protocolID=\"4\">\r\n"
                  "  <Property propertyID=\"256\" propertyName=\"IP Address\" propertyType=\"ipCtrl\" "
                  "propertyValue=\"10.1.0.99\" propertyFlag=\"2\"/>\r\n"
                  "  <Property propertyID=\"2304\" propertyName=\"Device Name\" propertyType=\"editCtrl\" "
                  "propertyValue=\"pump &lt;b> &amp; &quot;c&quot;\" propertyFlag=\"2\"/>\r\n"
                  "  <Property propertyID=\"4660\" propertyName=\"???\" propertyType=\"editCtrl\" "
                  "propertyValue=\"???\" propertyFlag=\"0\"/>\r\n"
                  "</PropertyList>"));
}

TEST_F(V2Rows, InGermanTheWaysReadGermanAndTheDocumentKeepsTheirFlags)
{
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    // The names shown are German; the document sends the device's own.
    for (const pugi::xml_node property : m_document.child("PropertyList").children("Property")) {
        CTableEntry german(&m_sort, 1, 4);
        FillV2Row(property, german);
        if (german.GetValue(V2ItemId).toString() == "256") {
            EXPECT_EQ(german.GetValue(V2ItemName).toString(), "IP Adresse");
            EXPECT_EQ(german.GetValue(V2ItemDocumentName).toString(), "IP Address");
        }
    }
    EXPECT_EQ(V2FlagTexts(), QStringList({"Nur lesen", QString::fromUtf8("Temporär"), "Erst nach Neustart",
                                          "Dauerhaft und sofort wirksam"}));
    tick(RowIp, QStringLiteral("10.1.0.99"));
    row(RowIp).SetValue(V2ItemOption, QStringLiteral("Erst nach Neustart"));
    QString document;
    const HRESULT made = V2TickedRowsDocument(rows(), &document);
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    ASSERT_EQ(made, S_OK);
    EXPECT_TRUE(document.contains(QStringLiteral("propertyValue=\"10.1.0.99\" propertyFlag=\"2\"")))
        << document.toStdString();
}

TEST_F(V2Rows, DeviceTakesTheDocumentOfTheTickedRows)
{
    tick(RowIp, QStringLiteral("10.1.0.99"));
    tick(RowMode, QStringLiteral("BOOTP"));
    tick(RowServer, QStringLiteral("DHCP"));
    QString document;
    ASSERT_EQ(V2TickedRowsDocument(rows(), &document), S_OK);
    CEthVintrelV2Device device;
    ASSERT_EQ(device.BuildConfigurationRequest(document), S_OK);
    // Records of IDs 1, 4 and 0x1001 after the 26 bytes of header and MAC: IP 10.1.0.99 first.
    ASSERT_GT(device.configRequest.size(), 36u);
    EXPECT_EQ(device.configRequest[26], 0x00);
    EXPECT_EQ(device.configRequest[27], 0x01);
    EXPECT_EQ(device.configRequest[32], 10);
    EXPECT_EQ(device.configRequest[35], 99);
}

TEST_F(V2Rows, OnlyTickedAddressRowsAreTakenForTheApplyCheck)
{
    // Unticked rows keep broken values: they are neither checked nor sent.
    row(RowMask).SetValue(V2ItemValue, QStringLiteral("255.0.255.0"));
    row(RowIp).SetValue(V2ItemValue, QStringLiteral("127.0.0.1"));
    tick(RowGateway, QStringLiteral("10.1.0.254"));
    const V2AddressTexts taken = V2TickedAddresses(rows());
    EXPECT_FALSE(taken.ip);
    EXPECT_FALSE(taken.mask);
    EXPECT_EQ(taken.gateway, QStringLiteral("10.1.0.254"));
    EXPECT_EQ(checkV2Apply(taken, 0x0A010015u, 0xFFFFFF00u, 0x0A0100FEu).kind, V2ApplyProblem::None);
}

} // namespace
} // namespace dravon
