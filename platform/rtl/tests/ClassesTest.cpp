// Lists: pointer list, string list with names and sorting, thread list, bit set.
#include <gtest/gtest.h>

#include "Classes.h"
#include "Cp1250.h"
#include "Rtlexcept.h"

TEST(Classes, PointerList) {
    int a = 1, b = 2, c = 3;
    TList list;
    list.Add(&a);
    list.Add(&b);
    list.Insert(0, &c);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], &c);
    EXPECT_EQ(list.IndexOf(&b), 2);
    // The list is c, a, b here. Remove returns the index the item had, leaving a, b, and the Move
    // below turns that into b, a.
    EXPECT_EQ(list.Remove(&c), 0);
    list.Move(0, 1);
    EXPECT_EQ(list.First(), &b);
    list.Add(nullptr);
    // Pack drops the null entry just added, so the count returns to 2 and index 2 is out of bounds
    // further down.
    list.Pack();
    EXPECT_EQ(list.Count(), 2);
    // Subtraction is enough as a comparison here because the values are 1 and 2; operands far
    // apart could overflow int.
    list.Sort([](void *x, void *y) { return *static_cast<int *>(x) - *static_cast<int *>(y); });
    EXPECT_EQ(list.First(), &a);
    try {
        list.Get(2);
        ADD_FAILURE();
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (2)");
    }
    EXPECT_THROW(list.Delete(-1), EListError);
}

TEST(Classes, StringListNamesValuesAndObjects) {
    TStringList list;
    TObject object;
    list.Add("Alma=piros");
    // The object lives on the stack, so this relies on the list not freeing it.
    list.AddObject("körte=sárga"_a, &object);
    list.Add("no separator");
    EXPECT_EQ(list.IndexOfName("ALMA"), 0);
    EXPECT_EQ(list.IndexOfName("KÖRTE"_a), 1);
    EXPECT_EQ(list.Values("körte"_a), "sárga"_a);
    // A line without "=" has an empty name, and searching for its whole text as a name does not
    // find it.
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.IndexOfName("no separator"), -1);
    EXPECT_EQ(list.Objects(1), &object);
    // The name is matched ignoring case, but the line is rebuilt with the caller's spelling, so
    // "Alma" becomes "alma".
    list.SetValue("alma", "zöld"_a);
    EXPECT_EQ(list[0], "alma=zöld"_a);
    // Setting an empty value deletes the line, while setting a name that is not there, as below,
    // appends one.
    list.SetValue("alma", "");
    EXPECT_EQ(list.Count(), 2);
    list.SetValue("szilva", "kék"_a);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Text(), "körte=sárga\r\nno separator\r\nszilva=kék\r\n"_a);
    // SetText replaces the old lines. It accepts both CRLF and a bare LF, and the last line counts
    // without a line end.
    list.SetText("a\r\nb\nc");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[2], "c");
}

TEST(Classes, SortedStringListWithDuplicates) {
    TStringList list;
    list.SetSorted(true);
    for (const AnsiString &s : {"őz"_a, "alma"_a, "Öröm"_a, "ász"_a, "zebra"_a, "ALMA"_a})
        list.Add(s);
    ASSERT_EQ(list.Count(), 5); // "ALMA" is a case-insensitive duplicate, ignored
    EXPECT_EQ(list[0], "alma");
    EXPECT_EQ(list[1], "ász"_a);
    EXPECT_EQ(list[2], "Öröm"_a);
    EXPECT_EQ(list[3], "őz"_a);
    Integer index;
    EXPECT_TRUE(list.Find("ÖRÖM"_a, index));
    EXPECT_EQ(index, 2);
    // When nothing is found, index receives the place where the text would be inserted: "b"
    // belongs after "alma" and "ász", at 2.
    EXPECT_FALSE(list.Find("b", index));
    EXPECT_EQ(index, 2);
    // A sorted list chooses positions itself, so inserting at a given index is refused.
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    // The setting acts on later additions: dupError makes Add throw, and dupAccept lets the count
    // grow from 5 to 6.
    list.SetDuplicates(dupError);
    EXPECT_THROW(list.Add("Alma"), EStringListError);
    list.SetDuplicates(dupAccept);
    list.Add("Alma");
    EXPECT_EQ(list.Count(), 6);
}

TEST(Classes, ThreadListAndBits) {
    TThreadList threads;
    int x = 0;
    threads.Add(&x);
    threads.Add(&x); // ignored duplicate
    TList *locked = threads.LockList();
    EXPECT_EQ(locked->Count(), 1);
    threads.UnlockList();
    threads.Remove(&x);
    // Each LockList needs its UnlockList. EXPECT_EQ does not leave the test when it fails, so the
    // unlock below still runs.
    EXPECT_EQ(threads.LockList()->Count(), 0);
    threads.UnlockList();

    TBits bits;
    // OpenBit gives the lowest clear bit. With 0, 1 and 3 set that is 2, and once 2 is set too it
    // is 4, just past the last set bit.
    EXPECT_EQ(bits.OpenBit(), 0);
    bits.SetBits(0, true);
    bits.SetBits(1, true);
    bits.SetBits(3, true);
    EXPECT_EQ(bits.OpenBit(), 2);
    bits.SetBits(2, true);
    EXPECT_EQ(bits.OpenBit(), 4);
    // Reading past the end gives false, whereas setting a negative index throws.
    EXPECT_FALSE(bits[100]);
    EXPECT_THROW(bits.SetBits(-1, true), EBitsError);
}
