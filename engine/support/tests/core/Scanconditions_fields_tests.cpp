// Scan search conditions against a small fake expression, and AssignField against fake fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Coretesthelpers.h"
#include "Mrvexcept.h"
#include "Mrvfieldaccess.h"
#include "Mrvscanconditions.h"

namespace {

// An expression whose AND spine is a list of node ids; an index column is served by the node with
// that column's number, and the index's column count limits the extension.
class TFakeExpression : public IMRVScanExpression {
public:
    explicit TFakeExpression(std::vector<Integer> nodes) : Nodes(std::move(nodes)) {}

    // Offers one equality condition on the first column of index 7. SourceExpressions and
    // ExtractedNodes run in parallel: entry i of one names the expression that supplied node i of
    // the other, so both must be extended together.
    void CreateIndexScanConditions(TMRVIndexDefs *, TMRVScanSearchConditionArray *array, Integer) override {
        TMRVScanSearchCondition c;
        c.IndexObjectID = 7;
        c.SearchCondition = scEqual;
        c.KeyFieldCount = 1;
        c.CreatedFromExpression = true;
        c.SourceExpressions.push_back(this);
        c.ExtractedNodes.push_back(Node(0));
        array->AddCondition(c);
    }
    // KeyFieldCount is also the number of the next column, since columns count from 0: with one
    // column in use, node 1 is looked for. The answer is false, with the condition untouched, when
    // the index has no further column or no node serves it; true means exactly one column was
    // added, so the call can be repeated.
    bool ExtendMultiFieldIndexCondition(TMRVScanSearchCondition *condition, TMRVIndexDef *indexDef) override {
        const Integer columns = static_cast<Integer>(reinterpret_cast<std::uintptr_t>(indexDef));
        const Integer next = condition->KeyFieldCount;
        if (next >= columns || std::find(Nodes.begin(), Nodes.end(), next) == Nodes.end())
            return false;
        ++condition->KeyFieldCount;
        condition->SourceExpressions.push_back(this);
        condition->ExtractedNodes.push_back(Node(next));
        return true;
    }
    // A negative position means that no condition was chosen there. A condition may hold nodes of
    // several expressions, so only those this one supplied are taken out of its list.
    void RemoveExtractedNodes(TMRVScanSearchConditionArray *array, Integer first, Integer second) override {
        for (Integer position : {first, second}) {
            if (position < 0)
                continue;
            const TMRVScanSearchCondition *c = array->GetItem(position);
            for (std::size_t i = 0; i < c->ExtractedNodes.size(); ++i)
                if (c->SourceExpressions[i] == this)
                    std::erase(Nodes, Id(c->ExtractedNodes[i]));
        }
    }
    // A returned node goes to the end, so the list's order may differ from before the extraction.
    void AddNode(TMRVExprNode *node) override { Nodes.push_back(Id(node)); }

    // Ids travel as pointers that must never be followed. Adding 1 keeps id 0 from becoming a null
    // pointer, and Id takes it off again.
    static TMRVExprNode *Node(Integer id) {
        return reinterpret_cast<TMRVExprNode *>(static_cast<std::uintptr_t>(id + 1));
    }
    static Integer Id(TMRVExprNode *node) {
        return static_cast<Integer>(reinterpret_cast<std::uintptr_t>(node)) - 1;
    }

    std::vector<Integer> Nodes;
};

// The column count itself is hidden in the pointer. Only the fake expression may receive it, as it
// casts the value back instead of reading an index definition.
TMRVIndexDef *IndexWithColumns(Integer columns) {
    return reinterpret_cast<TMRVIndexDef *>(static_cast<std::uintptr_t>(columns));
}

// Adds a condition without source expressions or nodes; fromExpression alone tells whether the
// array may later drop it as unused.
void AddIndexCondition(TMRVScanSearchConditionArray &array, Integer indexID, bool fromExpression) {
    TMRVScanSearchCondition c;
    c.IndexObjectID = indexID;
    c.KeyFieldCount = 1;
    c.CreatedFromExpression = fromExpression;
    array.AddCondition(c);
}

} // namespace

TEST(ScanConditions, AddConditionMakesADeepCopy) {
    TFakeExpression e({0});
    TMRVScanSearchConditionArray array;
    array.AddExpression(&e);
    Byte key[4] = {1, 2, 3, 4};
    TMRVScanSearchCondition c(true);
    c.IndexObjectID = 3;
    c.KeyRecordBuffer = key;
    c.KeyRecordBufferSize = 4;
    array.AddCondition(c);
    ASSERT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array.GetItem(0)->Expression, &e);
    const TMRVScanSearchCondition *copy = array.GetItem(1);
    // The key lies on this test's stack and must not be shared: the copy needs its own bytes and
    // may not be marked as borrowed.
    EXPECT_NE(copy->KeyRecordBuffer, key);
    EXPECT_EQ(std::memcmp(copy->KeyRecordBuffer, key, 4), 0);
    EXPECT_FALSE(copy->BorrowedKeyBuffer);
    try {
        // A default condition names neither an expression nor an index, so it is refused. The
        // count in the text is still 2, which shows that nothing was added.
        array.AddCondition(TMRVScanSearchCondition());
        FAIL();
    } catch (const EMRVException &ex) {
        EXPECT_EQ(ex.NativeError, 10388);
        EXPECT_NE(ex.Message().find("indexID = -1, count = 2"), AnsiString::npos);
    }
    // With two items the valid positions are 0 and 1, so 2 is the first one refused. After the
    // removal of item 0 the later one moves down.
    EXPECT_EQ(ErrorCodeOf([&] { array.Delete(2); }), 10413);
    array.Delete(0);
    EXPECT_EQ(array.GetItem(0)->IndexObjectID, 3);
}

TEST(ScanConditions, RemoveUnusedConditionsFollowsTheChosenPositions) {
    TFakeExpression e({0});
    {
        TMRVScanSearchConditionArray array;
        array.AddExpression(&e);
        for (Integer id : {1, 2, 3})
            AddIndexCondition(array, id, true);
        // The array holds the expression and then indexes 1, 2 and 3, with position 3 chosen.
        // Dropping 1 and 2 moves index 3 to position 1, and first, passed by reference, must
        // follow it; -1 stays as it is.
        Integer first = 3, second = -1;
        array.RemoveUnusedConditionsCreatedFromExpressions(first, second);
        ASSERT_EQ(array.GetCount(), 2);
        EXPECT_EQ(array.GetItem(1)->IndexObjectID, 3);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, -1);
    }
    TMRVScanSearchConditionArray array;
    array.AddExpression(&e);
    AddIndexCondition(array, 1, true);  // A
    AddIndexCondition(array, 9, false); // G, given by the planner
    AddIndexCondition(array, 2, true);  // B, last
    // G at position 2 is chosen. A is removed, so G moves to 1 and first with it. B stays although
    // it came from an expression and was not chosen, which leaves three items.
    Integer first = 2, second = -1;
    array.RemoveUnusedConditionsCreatedFromExpressions(first, second);
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(array.GetItem(1)->IndexObjectID, 9);
    EXPECT_EQ(array.GetItem(2)->IndexObjectID, 2);
}

TEST(ScanConditions, ExpressionsAddAndExtendConditionsAndGetTheirNodesBack) {
    TFakeExpression e({0, 1, 5});
    TMRVScanSearchConditionArray array;
    array.AddExpression(&e);
    AddIndexCondition(array, 8, false); // a one-column index: never extended
    // The callback turns an index id into its definition: index 7 gets three columns and any other
    // gets one. Conditions already in the array are offered for extension as well as the newly
    // made one.
    array.CreateIndexScanConditionsFromExpressions(
        nullptr, 0, [](Integer id) { return IndexWithColumns(id == 7 ? 3 : 1); });
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetItem(1)->KeyFieldCount, 1);
    const TMRVScanSearchCondition *made = array.GetItem(2);
    EXPECT_EQ(made->IndexObjectID, 7);
    EXPECT_EQ(made->KeyFieldCount, 2); // columns 0 and 1; column 2 has no node
    // Nodes 0 and 1 have gone into the chosen condition, so they leave the expression, and 5,
    // which serves no column of the index, remains. Returning the same position must restore them,
    // in whatever order.
    array.ExtractChosenConditionsFromExpressions(2, -1);
    EXPECT_EQ(e.Nodes, (std::vector<Integer>{5}));
    array.ReturnExtractedConditionsToExpressions(2, -1);
    std::vector<Integer> nodes = e.Nodes;
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(nodes, (std::vector<Integer>{0, 1, 5}));
}

namespace {

// A field whose writing methods each note their name in Log, so a test can see which route
// AssignField took and not just the value that arrived. Reading leaves no trace. Only
// SetAsLargeInt and SetAsFloat reset Null.
class TFakeField : public IMRVFieldAccess {
public:
    TFakeField(TFieldType type, bool blob) : Type(type), Blob(blob) {}
    TFieldType GetDataType() const override { return Type; }
    bool GetIsBlob() const override { return Blob; }
    bool GetIsNull() const override { return Null; }
    void Clear() override {
        Null = true;
        Log.push_back("Clear");
    }
    Int64 GetAsLargeInt() const override { return Large; }
    void SetAsLargeInt(Int64 value) override {
        Large = value;
        Null = false;
        Log.push_back("SetAsLargeInt");
    }
    Integer GetAsInteger() const override { return static_cast<Integer>(Large); }
    double GetAsFloat() const override { return Float; }
    void SetAsFloat(double value) override {
        Float = value;
        Null = false;
        Log.push_back("SetAsFloat");
    }
    WideString GetAsWideString() const override { return Wide; }
    void SetAsWideString(const WideString &value) override {
        Wide = value;
        Log.push_back("SetAsWideString");
    }
    AnsiString ReadBlob() const override { return Bytes; }
    void WriteBlob(const AnsiString &bytes) override {
        Bytes = bytes;
        Log.push_back("WriteBlob");
    }
    bool SameValue(const IMRVFieldAccess &other) const override {
        // The cast is unchecked, so both sides of a comparison or a copy have to be fakes.
        return Bytes == static_cast<const TFakeField &>(other).Bytes;
    }
    void SetValueFrom(const IMRVFieldAccess &source) override {
        Bytes = static_cast<const TFakeField &>(source).Bytes;
        Log.push_back("SetValueFrom");
    }
    // Moves no data; the entry in Log only shows that the assignment was handed over to the field
    // itself.
    void AssignFrom(const IMRVFieldAccess &) override { Log.push_back("AssignFrom"); }

    TFieldType Type;
    bool Blob;
    bool Null = false;
    Int64 Large = 0;
    double Float = 0;
    WideString Wide;
    AnsiString Bytes;
    std::vector<std::string> Log;
};

// Builds the 8-byte header, two 16-bit values and a 32-bit size in the machine's byte order, and
// puts the picture after it. The declared size is not checked against the picture, so a test can
// make it wrong on purpose.
AnsiString WithGraphicHeader(Integer declaredSize, const AnsiString &picture) {
    AnsiString bytes(8, '\0');
    const Smallint count = 1, type = 0x0100;
    std::memcpy(bytes.data(), &count, 2);
    std::memcpy(bytes.data() + 2, &type, 2);
    std::memcpy(bytes.data() + 4, &declaredSize, 4);
    return bytes + picture;
}

} // namespace

// The header is a picture's, so it goes only on the way into a picture field; any other BLOB keeps
// every byte, however its data begins.
TEST(AssignField, PictureHeaderIsDroppedOnlyIntoAPictureFieldAndOnlyWhenItFits) {
    // The data after the header is 4 bytes long, so only a declared size of 4 fits. With 3 or 5
    // even a picture field receives all 12 bytes, header included.
    const struct {
        TFieldType source, destination;
        Integer declared;
        bool dropped;
    } cases[] = {
        {ftGraphic, ftGraphic, 4, true},  {ftBlob, ftGraphic, 4, true},      {ftGraphic, ftGraphic, 3, false},
        {ftGraphic, ftGraphic, 5, false}, {ftBlob, ftBlob, 4, false},        {ftGraphic, ftBlob, 4, false},
        {ftBlob, ftMemo, 4, false},       {ftBlob, ftTypedBinary, 4, false},
    };
    for (const auto &c : cases) {
        TFakeField source(c.source, true), destination(c.destination, true);
        source.Bytes = WithGraphicHeader(c.declared, "PICT");
        AssignField(source, destination);
        EXPECT_EQ(destination.Bytes, c.dropped ? AnsiString("PICT") : source.Bytes)
            << c.source << " -> " << c.destination << ", " << c.declared;
    }
}

TEST(AssignField, SpecialCases) {
    TFakeField large(ftLargeint, false), target(ftInteger, false);
    // The null has to be tested before the number is read: the target sees a single Clear and no
    // value.
    large.Null = true;
    AssignField(large, target);
    EXPECT_EQ(target.Log, (std::vector<std::string>{"Clear"}));

    TFakeField wide(ftWideString, false), memo(ftMemo, true);
    wide.Wide = u"ab";
    AssignField(wide, memo);
    // The text is stored as its raw UTF-16 units, low byte first. The length is given because the
    // expected bytes contain zeros, which would otherwise end the string early.
    EXPECT_EQ(memo.Bytes, AnsiString("a\0b\0", 4));
    TFakeField back(ftWideString, false);
    AssignField(memo, back);
    EXPECT_EQ(back.Wide, u"ab");

    TFakeField integer(ftInteger, false), large2(ftLargeint, false);
    // A negative number shows that the widening to 64 bits keeps the sign.
    integer.Large = -5;
    AssignField(integer, large2);
    EXPECT_EQ(large2.Large, -5);

    TFakeField varBytes(ftVarBytes, false), same(ftVarBytes, false);
    // The values are equal, so nothing may be written; the empty Log proves it, since comparing
    // the bytes afterwards could not.
    varBytes.Bytes = same.Bytes = "x";
    AssignField(varBytes, same);
    EXPECT_TRUE(same.Log.empty());
    TFakeField plain(ftString, false), plain2(ftString, false);
    AssignField(plain, plain2);
    EXPECT_EQ(plain2.Log, (std::vector<std::string>{"AssignFrom"}));
}

// A null stays null on the way to a 64-bit integer, and floating values move as their stored
// doubles, never through a rounded currency amount.
TEST(AssignField, NullsAndStoredDoublesArriveUnchanged) {
    for (TFieldType type : {ftSmallint, ftInteger, ftWord}) {
        TFakeField null(type, false), large(ftLargeint, false);
        null.Null = true;
        // The 9 is there to be lost: without the null check the target would get the source's
        // number 0 and no longer be null.
        large.Large = 9;
        AssignField(null, large);
        EXPECT_TRUE(large.Null) << int(type);
        EXPECT_EQ(large.Log, (std::vector<std::string>{"Clear"})) << int(type);
    }
    // This is the double just below 6.1725. A currency amount has four decimals and would turn it
    // into 6.1725 itself, so the exact comparison fails if any of the nine type pairs takes that
    // route.
    const double stored = std::nextafter(6.1725, 0.0);
    for (TFieldType from : {ftCurrency, ftFloat, ftBCD})
        for (TFieldType to : {ftCurrency, ftFloat, ftBCD}) {
            TFakeField source(from, false), destination(to, false);
            source.Float = stored;
            AssignField(source, destination);
            EXPECT_EQ(destination.Float, stored) << int(from) << " " << int(to);
            EXPECT_EQ(destination.Log, (std::vector<std::string>{"SetAsFloat"}));
        }
    TFakeField nullAmount(ftCurrency, false), amount(ftCurrency, false);
    // Floating types need the same null check: one Clear is expected, and no SetAsFloat with the
    // stored 0.
    nullAmount.Null = true;
    AssignField(nullAmount, amount);
    EXPECT_EQ(amount.Log, (std::vector<std::string>{"Clear"}));
}
