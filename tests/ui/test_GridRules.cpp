// The grid's rules that need no widget: comparing and sorting rows, sharing the width, tool tips.
#include "ui/grid/CTableEntry.h"
#include "ui/grid/GridColumnShares.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace dravon
{
namespace
{

struct SortCase {
    const char* name;
    int kind;
    std::vector<QString> source; // column 0; the row number is the position from 1
    std::vector<int> ascending;  // row numbers in order
    std::vector<int> descending;
};

const SortCase kSorts[] = {
    // 0x10 is 16, 010 is octal 8.
    {"NumberWithAutomaticBase", SortByNumber, {"9", "0x10", "010"}, {3, 1, 2}, {2, 1, 3}},
    {"NumberEqualValuesKeepOrder", SortByNumber, {"8", "010", "0x8", "7"}, {4, 1, 2, 3}, {1, 2, 3, 4}},
    // Without three dots a text counts as 0.
    {"IpAddressAsNumber", SortByIpAddress, {"192.168.0.1", "10.0.0.2", "10.0.0"}, {3, 2, 1}, {1, 2, 3}},
    {"IpAddressPartsCutTo8Bits", SortByIpAddress, {"10.0.0.300", "10.0.0.43"}, {2, 1}, {1, 2}},
    {"TextIgnoresCaseAndKeepsOrder", SortByText, {"b", "A", "a", "B"}, {2, 3, 1, 4}, {1, 4, 2, 3}},
    {"UnknownKindLeavesOrder", 7, {"b", "a"}, {1, 2}, {1, 2}},
};

class GridSort : public testing::TestWithParam<SortCase>
{
protected:
    std::vector<int> sorted(int direction)
    {
        GridSortState state{0, direction, GetParam().kind};
        std::vector<std::unique_ptr<CTableEntry>> rows;
        int number = 0;
        for (const QString& value : GetParam().source) {
            rows.push_back(std::make_unique<CTableEntry>(&state, ++number, 1));
            rows.back()->SetValue(0, value);
        }
        SortGridRows(rows, direction);
        std::vector<int> order;
        for (const auto& row : rows)
            order.push_back(row->RowNumber());
        return order;
    }
};

TEST_P(GridSort, OrdersStablyInBothDirections)
{
    EXPECT_EQ(sorted(SortAscending), GetParam().ascending);
    EXPECT_EQ(sorted(SortDescending), GetParam().descending);
    std::vector<int> unchanged(GetParam().source.size());
    std::iota(unchanged.begin(), unchanged.end(), 1);
    EXPECT_EQ(sorted(SortUnsorted), unchanged);
}

INSTANTIATE_TEST_SUITE_P(Table, GridSort, testing::ValuesIn(kSorts),
                         [](const testing::TestParamInfo<SortCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(GridRow, EqualNeedsTheSameTypeAndComparesUnsignedNumbersByValue)
{
    GridSortState state{0, SortAscending, SortByText};
    CTableEntry a(&state, 1, 1);
    CTableEntry b(&state, 2, 1);
    a.SetValue(0, QVariant(uint16_t{5}));
    b.SetValue(0, QVariant(uint16_t{5}));
    EXPECT_TRUE(a.IsEqual(b));
    b.SetValue(0, QVariant(5u));
    EXPECT_FALSE(a.IsEqual(b)); // same number, other type
    a.SetValue(0, QVariant());
    b.SetValue(0, QVariant());
    EXPECT_TRUE(a.IsEqual(b));
    // A column outside the row gives the empty value, integer 0.
    EXPECT_EQ(a.GetValue(5), QVariant(0));
    EXPECT_EQ(a.Info(5), nullptr);
}

TEST(GridShares, HidingTheOnlyVisibleColumnDoesNothing)
{
    GridColumnShares one;
    one.SetShares({1.0});
    EXPECT_FALSE(one.Hide(0));
    EXPECT_EQ(one.Shares(), std::vector<double>{1.0});

    GridColumnShares two;
    two.SetShares({0.4, 0.6});
    ASSERT_TRUE(two.Hide(0));
    EXPECT_FALSE(two.Hide(1)); // the only one left
    EXPECT_FALSE(two.Hide(0)); // already hidden
    EXPECT_DOUBLE_EQ(two.Share(1), 1.0);
}

TEST(GridShares, HideHandsTheShareOnAndShowTakesItBack)
{
    const std::vector<double> start{0.08, 0.31, 0.31, 0.30};
    for (int column = 0; column < 4; ++column) {
        GridColumnShares shares;
        shares.SetShares(start);
        ASSERT_TRUE(shares.Hide(column));
        double sum = 0;
        for (int c = 0; c < 4; ++c) {
            sum += shares.Share(c);
            if (c != column) {
                EXPECT_NEAR(shares.Share(c), start[c] + start[column] / 3, 1e-12) << column << " " << c;
            }
        }
        EXPECT_EQ(shares.Share(column), 0.0);
        EXPECT_NEAR(sum, 1.0, 1e-12);
        ASSERT_TRUE(shares.Show(column));
        EXPECT_FALSE(shares.Show(column)); // nothing saved any more
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(shares.Share(c), start[c], 1e-12) << column << " " << c;
    }
}

TEST(GridShares, ShowTakesOnlyWhatLeavesAShareAndCorrectsTheLargest)
{
    GridColumnShares shares;
    shares.SetShares({0.6, 0.2, 0.2});
    ASSERT_TRUE(shares.Hide(1)); // 0.7, 0, 0.3
    ASSERT_TRUE(shares.Hide(0)); // 0, 0, 1
    ASSERT_TRUE(shares.Show(1)); // 0, 0.2, 0.8
    // 0.35 from each: column 1 would not stay positive and gives nothing; the sum of 1.35 is
    // corrected on the largest share.
    ASSERT_TRUE(shares.Show(0));
    EXPECT_NEAR(shares.Share(0), 0.35, 1e-12);
    EXPECT_NEAR(shares.Share(1), 0.2, 1e-12);
    EXPECT_NEAR(shares.Share(2), 0.45, 1e-12);
}

struct LayoutCase {
    const char* name;
    GridLayoutInput in;
    std::vector<int> widths;
};

const LayoutCase kLayouts[] = {
    // 403 - 2 = 401 pixels: 32, 124, 124, and the rest less one pixel for the last.
    {"SharesOfTheWidth", {403, 0, -1, {0.08, 0.31, 0.31, 0.30}, {10, 10, 10, 10}, {}}, {32, 124, 124, 120}},
    {"RowHeaderIsNotShared", {453, 50, -1, {0.5, 0.5}, {0, 0}, {}}, {200, 200}},
    {"FixedFirstColumn", {302, 0, 100, {0.2, 0.4, 0.4}, {0, 0, 0}, {}}, {100, 100, 99}},
    {"ColumnWithoutShareKeepsItsWidth", {302, 0, -1, {0.5, 0.0, 0.5}, {0, 40, 0}, {}}, {130, 40, 129}},
    {"HiddenColumnIsLeftOut",
     {302, 0, -1, {0.5, 0.0, 0.5}, {0, 40, 0}, {false, true, false}},
     {150, 40, 149}},
    {"SharesNeedNotSumToOne", {202, 0, -1, {1.0, 3.0}, {0, 0}, {}}, {50, 149}},
    {"TooNarrowChangesNothing", {22, 0, -1, {0.5, 0.5}, {7, 8}, {}}, {}},
};

class GridLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(GridLayout, GivesEachColumnItsShare)
{
    EXPECT_EQ(LayoutGridColumns(GetParam().in), GetParam().widths);
}

INSTANTIATE_TEST_SUITE_P(Table, GridLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(GridToolTip, ShowsTextThatDoesNotFitCutAt256)
{
    const QString long300(300, QLatin1Char('x'));
    const QString tip = GridToolTipText(long300, 2000, 0, 100, false);
    EXPECT_EQ(tip.size(), 256);
    EXPECT_EQ(tip, QString(253, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(GridToolTipText(QString(256, QLatin1Char('y')), 2000, 0, 100, false),
              QString(256, QLatin1Char('y')));
    // Text, icon and 3 pixels (2 more in the header) against the cell width.
    EXPECT_EQ(GridToolTipText(QStringLiteral("abc"), 80, 16, 100, false), QString());
    EXPECT_EQ(GridToolTipText(QStringLiteral("abc"), 81, 16, 100, false), QStringLiteral("abc"));
    EXPECT_EQ(GridToolTipText(QStringLiteral("abc"), 79, 16, 100, true), QStringLiteral("abc"));
    EXPECT_EQ(GridToolTipText(QStringLiteral("abc"), 78, 16, 100, true), QString());
}

} // namespace
} // namespace dravon
