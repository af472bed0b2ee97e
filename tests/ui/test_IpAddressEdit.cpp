#include "tests/ui/UiTestSupport.h"
#include "ui/IpAddressEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

// An editor in a shown, active window, so keys reach the focused field.
class IpEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::guiApp();
        auto* layout = new QVBoxLayout(&window);
        edit = new IpAddressEdit(&window);
        after = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }
    int focusedField() const
    {
        for (int i = 0; i < IpAddressEdit::kFields; ++i)
            if (edit->field(i)->hasFocus())
                return i;
        return -1;
    }
    void focusField(int index, int caret)
    {
        edit->field(index)->setFocus();
        edit->field(index)->deselect();
        edit->field(index)->setCursorPosition(caret);
    }

    QApplication& app = test::guiApp(); // before the window
    test::MessageBoxWatcher boxes;
    QWidget window;
    IpAddressEdit* edit = nullptr;
    QLineEdit* after = nullptr;
};

TEST(IpAddressEditValue, RoundTripsHostOrderThroughTheDottedFields)
{
    test::guiApp();
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {{0xC0A80001u, "192.168.0.1"},
                 {0u, "0.0.0.0"},
                 {0xFFFFFFFFu, "255.255.255.255"},
                 {0x0A010203u, "10.1.2.3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IpAddressEdit edit;
        edit.setValue(c.value);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(edit.field(0)->text(), QString::fromLatin1(c.text).section(u'.', 0, 0));
        IpAddressEdit back;
        ASSERT_TRUE(back.setText(QString::fromLatin1(c.text)));
        EXPECT_EQ(back.value(), c.value) << c.text;
    }
}

TEST(IpAddressEditValue, EmptyIsNotZeroAndClearEmptiesAgain)
{
    test::guiApp();
    IpAddressEdit edit;
    EXPECT_TRUE(edit.isEmpty());
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(edit.value(), 0u);
    edit.setValue(0);
    EXPECT_FALSE(edit.isEmpty());
    EXPECT_EQ(edit.text(), QStringLiteral("0.0.0.0"));
    edit.clear();
    EXPECT_TRUE(edit.isEmpty());
    // A partly filled address counts its empty fields as 0.
    edit.field(0)->setText(QStringLiteral("10"));
    edit.field(3)->setText(QStringLiteral("7"));
    EXPECT_EQ(edit.value(), 0x0A000007u);
}

TEST(IpAddressEditValue, RefusesTextThatIsNoAddressAndKeepsTheValue)
{
    test::guiApp();
    IpAddressEdit edit;
    edit.setValue(0x01020304u);
    for (const char* bad :
         {"1.2.3", "256.1.1.1", "a.b.c.d", "1.2.3.4.5", "", "1..2.3", "1.2.3.-4", "1000.0.0.0"})
        EXPECT_FALSE(edit.setText(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(edit.value(), 0x01020304u);
}

TEST_F(IpEditTest, TypingGivesExactlyTheTypedAddress)
{
    // start: the address before ("" = empty); field and caret: where the user puts the caret
    // (caret -1: the field is entered from outside by the keyboard, its number selected).
    const struct {
        const char* name;
        const char* start;
        int field, caret;
        const char* keys;
        const char* clipboard;
        const char* expected;
        // The field's message for a refused number or paste; "" for none.
        const char* message = "";
    } cases[] = {
        {"empty, dots after full fields", "", 0, -1, "192.168.1.20", "", "192.168.1.20"},
        {"over an address, dots after full fields", "10.213.0.40", 0, -1, "192.168.1.20", "", "192.168.1.20"},
        {"mask into an empty field", "", 0, -1, "255.255.255.0", "", "255.255.255.0"},
        {"mask over a mask", "255.0.0.0", 0, -1, "255.255.255.0", "", "255.255.255.0"},
        {"short numbers over an address", "10.213.0.40", 0, -1, "10.213.0.135", "", "10.213.0.135"},
        {"one digit per field", "", 0, -1, "1.2.3.4", "", "1.2.3.4"},
        {"into a lone zero with the caret after it", "10.0.0.1", 2, 1, "7", "", "10.0.7.1"},
        {"zeros over zeros", "0.0.0.0", 0, -1, "0.0.0.0", "", "0.0.0.0"},
        {"a leading zero does not count", "10.0.0.5", 3, 0, "0", "", "10.0.0.5"},
        {"backspace fixes the last digit", "", 0, -1, "192.168.1.2<BS>3", "", "192.168.1.3"},
        {"backspace over a field boundary", "", 0, -1, "10.1<BS><BS><BS>2.3.4.5", "", "12.3.4.5"},
        {"home then a digit goes in front", "10.20.30.40", 3, 2, "<Home>1", "", "10.20.30.140"},
        {"end after the selection appends", "10.20.30.4", 3, -1, "<End>2", "", "10.20.30.42"},
        {"home twice goes to the first field", "1.20.30.40", 2, 1, "<Home><Home>9", "", "91.20.30.40"},
        {"a number above 255 is refused, not made 255", "", 0, -1, "300.1.1.1", "", "30.1.1.1",
         "300 is not a valid entry. Please specify a value between 0 and 255."},
        {"paste fills all four from any field", "10.20.30.40", 2, 0, "<Paste>", "172.16.5.9", "172.16.5.9"},
        {"paste into an empty editor", "", 0, -1, "<Paste>", " 192.168.0.77 ", "192.168.0.77"},
        {"paste of a number fills the field", "10.20.30.40", 1, -1, "<Paste>", "99", "10.99.30.40"},
        {"paste of no address is refused", "10.20.30.40", 1, -1, "<Paste>", "a.b", "10.20.30.40",
         "a.b is not a valid entry. Please specify a value between 0 and 255."},
        {"paste of a number above 255 is refused whole", "10.20.30.40", 1, -1, "<Paste>", "1234",
         "10.20.30.40", "1234 is not a valid entry. Please specify a value between 0 and 255."},
        {"paste of an address with a number above 255 is refused", "10.20.30.40", 0, -1, "<Paste>",
         "10.1.0.300", "10.20.30.40",
         "10.1.0.300 is not a valid entry. Please specify a value between 0 and 255."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit->clear();
        if (*c.start) {
            ASSERT_TRUE(edit->setText(QString::fromLatin1(c.start)));
        }
        QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        after->setFocus(Qt::OtherFocusReason);
        if (c.caret < 0)
            edit->field(c.field)->setFocus(Qt::TabFocusReason);
        else
            focusField(c.field, c.caret);
        const size_t before = boxes.boxes.size();
        test::typeKeys(QString::fromLatin1(c.keys));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
        QTest::qWait(30); // a refusal's message opens once the key is handled
        if (*c.message) {
            ASSERT_EQ(boxes.boxes.size(), before + 1);
            EXPECT_EQ(boxes.boxes.back().text, QString::fromUtf8(c.message));
        } else {
            EXPECT_EQ(boxes.boxes.size(), before) << boxes.boxes.back().text.toStdString();
        }
        // What a field shows is what the value says once the user has left it.
        after->setFocus(Qt::OtherFocusReason);
        QStringList shown;
        for (int i = 0; i < IpAddressEdit::kFields; ++i)
            shown << edit->field(i)->text();
        EXPECT_EQ(shown.join(u'.'), QString::fromLatin1(c.expected));
    }
}

TEST_F(IpEditTest, UserEditsAreAnnouncedAndSetValueIsNot)
{
    QSignalSpy edited(edit, &IpAddressEdit::edited);
    focusField(0, 0);
    test::typeKeys(QStringLiteral("192.168.1.2"));
    EXPECT_EQ(focusedField(), 3);
    EXPECT_GT(edited.count(), 0);
    const auto before = edited.count();
    edit->setValue(1);
    EXPECT_EQ(edited.count(), before);
}

TEST_F(IpEditTest, ALabelsAcceleratorPutsTheCaretIntoTheFirstField)
{
    auto* label = new QLabel(QStringLiteral("&IP address:"), &window);
    label->setBuddy(edit);
    window.layout()->addWidget(label);
    label->show();
    edit->setValue(0x0A141E28u);
    after->setFocus();
    QTest::keyClick(&window, Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(focusedField(), 0);
    test::typeKeys(QStringLiteral("172.16.0.1"));
    EXPECT_EQ(edit->text(), QStringLiteral("172.16.0.1"));
    // Still one stop of the tab chain: Tab from the field before leaves the editor at once.
    after->setFocus(Qt::TabFocusReason);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(focusedField(), 0);
    QTest::keyClick(edit->field(0), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "tab stayed in the editor";
}

TEST_F(IpEditTest, ATypedNumberAboveTwoFiftyFiveIsRefusedWithTheFieldsMessageAndLettersAreNotTaken)
{
    focusField(1, 0);
    for (const char c : {'9', 'x', '9', '9'})
        QTest::keyClick(edit->field(1), c);
    // Not silently made 255: the field keeps what it had and says why.
    EXPECT_EQ(edit->field(1)->text(), QStringLiteral("99"));
    ASSERT_TRUE(boxes.waitFor(1));
    EXPECT_EQ(boxes.boxes[0].text, "999 is not a valid entry. Please specify a value between 0 and 255.");
    EXPECT_EQ(boxes.boxes[0].caption, "Dravon");
    // Back in the field it refused, to type the number again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusedField() == 1; }, 2000));
    EXPECT_EQ(edit->value(), 0x00630000u);
}

TEST_F(IpEditTest, AClickIntoAFilledFieldSelectsItsNumberSoTypingReplacesItAsAfterTab)
{
    // Where in the field the click lands, as a share of its width.
    const struct {
        const char* name;
        double at;
    } cases[] = {{"at its start", 0.1}, {"in its middle", 0.5}, {"at its end", 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(edit->setText(QStringLiteral("10.213.0.124")));
        after->setFocus(Qt::OtherFocusReason);
        QLineEdit* first = edit->field(0);
        QTest::mouseClick(first, Qt::LeftButton, {},
                          QPoint(static_cast<int>(first->width() * c.at), first->height() / 2));
        ASSERT_EQ(focusedField(), 0);
        test::typeKeys(QStringLiteral("10"));
        EXPECT_EQ(edit->text(), QStringLiteral("10.213.0.124"));
        test::typeKeys(QStringLiteral(".7"));
        EXPECT_EQ(edit->text(), QStringLiteral("10.7.0.124"));
    }
    // A second click into the field that has the focus places the caret, as usual.
    ASSERT_TRUE(edit->setText(QStringLiteral("10.213.0.124")));
    QLineEdit* second = edit->field(1);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() / 2, second->height() / 2));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 2, second->height() / 2));
    EXPECT_FALSE(second->hasSelectedText());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(IpEditTest, ArrowsHomeEndAndBackspaceLeaveAFieldOnlyAtItsEdges)
{
    edit->setValue(0x0A141E28u); // 10.20.30.40
    const struct {
        int field, caret;
        Qt::Key key;
        int toField, toCaret;
    } cases[] = {
        {1, 0, Qt::Key_Left, 0, 2},  {1, 1, Qt::Key_Left, 1, 0}, {1, 2, Qt::Key_Right, 2, 0},
        {1, 1, Qt::Key_Right, 1, 2}, {2, 0, Qt::Key_Home, 0, 0}, {2, 1, Qt::Key_Home, 2, 0},
        {1, 2, Qt::Key_End, 3, 2},   {1, 0, Qt::Key_End, 1, 2},  {2, 0, Qt::Key_Backspace, 1, 2},
        {3, 2, Qt::Key_Right, 3, 2}, {0, 0, Qt::Key_Left, 0, 0},
    };
    for (const auto& c : cases) {
        focusField(c.field, c.caret);
        QTest::keyClick(edit->field(c.field), c.key);
        EXPECT_EQ(focusedField(), c.toField) << c.field << " " << c.caret << " key " << c.key;
        EXPECT_EQ(edit->field(c.toField)->cursorPosition(), c.toCaret) << c.field << " key " << c.key;
    }
    EXPECT_EQ(edit->value(), 0x0A141E28u);
}

TEST_F(IpEditTest, KeysAtTheOuterEdgesLeaveTheEditor)
{
    edit->setValue(0x0A141E28u);
    QSignalSpy left(edit, &IpAddressEdit::keyLeft);
    focusField(0, 0);
    QTest::keyClick(edit->field(0), Qt::Key_Left);
    focusField(3, 2);
    QTest::keyClick(edit->field(3), Qt::Key_End);
    focusField(2, 1);
    QTest::keyClick(edit->field(2), Qt::Key_Down);
    ASSERT_EQ(left.count(), 3);
    EXPECT_EQ(left[0][0].toInt(), Qt::Key_Left);
    EXPECT_EQ(left[1][0].toInt(), Qt::Key_End);
    EXPECT_EQ(left[2][0].toInt(), Qt::Key_Down);
    // In a table cell Home leaves from anywhere.
    edit->setCellNavigation(true);
    focusField(2, 1);
    QTest::keyClick(edit->field(2), Qt::Key_Home);
    EXPECT_EQ(left.count(), 4);
    EXPECT_EQ(focusedField(), 2);
}

TEST_F(IpEditTest, TabLeavesTheWholeEditorFromAnyField)
{
    focusField(1, 0);
    QTest::keyClick(edit->field(1), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

TEST_F(IpEditTest, ReadOnlyFieldKeepsItsNumberAndPasteTakesAWholeAddress)
{
    edit->setValue(0x0A141E28u);
    edit->setFieldReadOnly(0, true);
    focusField(0, 0);
    QTest::keyClick(edit->field(0), '7');
    EXPECT_EQ(edit->field(0)->text(), QStringLiteral("10"));
    QApplication::clipboard()->setText(QStringLiteral("172.16.5.9"));
    focusField(2, 0);
    QTest::keyClick(edit->field(2), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("10.20.30.40"));
    edit->setFieldReadOnly(0, false);
    focusField(2, 0);
    QTest::keyClick(edit->field(2), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("172.16.5.9"));
}

} // namespace
