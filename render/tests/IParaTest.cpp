/*
 * Checks a store of named values, the cells that hold them and the defaults of a named object. A
 * bag keeps shared pointers to cells, so a write through a cell reaches every holder, while adding
 * an existing key puts a new cell in its place. The tests follow that difference through copying,
 * assignment and cloning, along with the fallbacks for missing keys and the special treatment of
 * one reserved key.
 */
#include "foundation/ICommon.h"
#include "foundation/IPara.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>

TEST(IPara, KeysAreCaseInsensitiveAndStoredLowerCase)
{
    IPara bag;
    bag.addPara("Visible", true);
    EXPECT_TRUE(bag.exist("VISIBLE"));
    EXPECT_TRUE(bag.valueBool("visible"));
    ASSERT_EQ(bag.getParaList().size(), 1u);
    EXPECT_EQ(bag.getParaList().begin()->first, "visible");
}

TEST(IPara, MissingKeyWithoutThrow)
{
    IPara bag;
    const QVariant v = bag.value("nothing");
    // A missing key yields a valid empty string, so isValid() cannot tell whether the key is
    // there; exist() can.
    EXPECT_TRUE(v.isValid());
    EXPECT_EQ(v.type(), QVariant::String);
    EXPECT_TRUE(v.toString().isEmpty());
    EXPECT_FALSE(bag.valueData("nothing"));
}

TEST(IPara, MissingKeyWithThrowThrowsIntTwoOnlyFromValueAndValueData)
{
    IPara bag;
    bag.setThrow(true);
    try {
        bag.value("nothing");
        FAIL() << "value did not throw";
    } catch (int code) {
        EXPECT_EQ(code, 2);
    }
    try {
        bag.valueData("nothing");
        FAIL() << "valueData did not throw";
    } catch (int code) {
        EXPECT_EQ(code, 2);
    }
    // The typed getters return false or zero for a missing key even with the throw flag set.
    EXPECT_FALSE(bag.valueBool("nothing"));
    EXPECT_EQ(bag.valueInt("nothing"), 0);
    EXPECT_EQ(bag.valueFloat("nothing"), 0.0f);
    EXPECT_FALSE(bag.exist("nothing"));
}

TEST(IPara, ReplacingAValueLeavesAHeldCellUnchanged)
{
    IPara bag;
    bag.addPara("n", 1);
    auto held = bag.valueData("n");
    bag.addPara("N", 2);
    EXPECT_EQ(held->value.toInt(), 1);
    EXPECT_EQ(bag.valueInt("n"), 2);
}

TEST(IPara, StoredCallerCellIsShared)
{
    IPara bag;
    auto cell = std::make_shared<UserData>(QVariant(5));
    bag.addPara("k", cell);
    cell->value = 7;
    EXPECT_EQ(bag.value("k").toInt(), 7);
}

TEST(IPara, CopyConstructionSharesCells)
{
    IPara a;
    a.addPara("x", 1);
    IPara b(a);
    a.valueData("x")->value = 3;
    EXPECT_EQ(b.valueInt("x"), 3);
    // Replaces the cell in one bag only: the copy still holds the old cell with 3, not 9.
    a.addPara("x", 9);
    EXPECT_EQ(b.valueInt("x"), 3);
}

TEST(IPara, AssignmentCopiesThrowFlagAndEntries)
{
    IPara a;
    a.addPara("x", 1);
    a.setThrow(true);
    IPara b;
    b.addPara("__Mutex__", 4);
    b = a;
    // Assignment drops even the target's reserved entry, unlike copyPara and clearPara, which keep
    // it.
    EXPECT_FALSE(b.exist("__mutex__"));
    EXPECT_EQ(b.valueInt("x"), 1);
    EXPECT_THROW(b.value("y"), int);
}

TEST(IPara, CopyParaClonesAndKeepsOwnEntries)
{
    IPara source;
    source.addPara("same", 1);
    source.addPara("fromSource", 2);
    // An entry without a cell is skipped by the copy.
    source.addPara("empty", std::shared_ptr<UserData>());
    source.addPara("__MUTEX__", 10);
    IPara target;
    target.addPara("same", 100);
    target.addPara("own", 3);
    target.addPara("__mutex__", 20);
    target.copyPara(source, false);
    source.valueData("fromSource")->value = 99;
    EXPECT_EQ(target.valueInt("fromSource"), 2);
    EXPECT_EQ(target.valueInt("same"), 1);
    EXPECT_EQ(target.valueInt("own"), 3);
    // The target keeps its own 20; the source's 10 is not taken over.
    EXPECT_EQ(target.valueInt("__mutex__"), 20);
    EXPECT_FALSE(target.exist("empty"));

    // With true the target's other entries are removed first, and the reserved one still survives.
    target.copyPara(source, true);
    EXPECT_FALSE(target.exist("own"));
    EXPECT_EQ(target.valueInt("__mutex__"), 20);
}

TEST(IPara, ReservedKeySurvivesClearRemoveAndPrint)
{
    IPara bag;
    bag.addPara("__Mutex__", 1);
    bag.addPara("a", 1);
    bag.addPara("b", "two");
    bag.addPara("c", 3.5);
    bag.removePara("__MUTEX__");
    EXPECT_TRUE(bag.exist("__mutex__"));
    {
        zytest::MessageCapture capture;
        bag.print();
        // Lines come in key order, without the reserved entry.
        EXPECT_EQ(capture.lines(), QStringList({"a = 1", "b = two", "c = 3.5"}));
    }
    bag.clearPara();
    ASSERT_EQ(bag.getParaList().size(), 1u);
    EXPECT_TRUE(bag.exist("__mutex__"));
}

TEST(UserData, CloneOfSubclassIsPlainCellWithValue)
{
    struct Extra : UserData
    {
        int payload = 42;
    };
    Extra extra;
    extra.value = "v";
    auto copy = extra.clone();
    EXPECT_EQ(copy->value.toString(), "v");
    // Only the value is cloned; the subclass and its payload are lost.
    EXPECT_EQ(dynamic_cast<Extra *>(copy.get()), nullptr);
}

TEST(ICommon, DefaultsAndNames)
{
    ICommon c;
    EXPECT_TRUE(c.getName().isNull());
    EXPECT_EQ(c.getId(), -1);
    c.setBaseName("n");
    EXPECT_EQ(c.getName(), "n");
}
