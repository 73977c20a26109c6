/*
 * Tests the framework's CArray and CList: growth, insertion and removal by index or position, and
 * bad indexes, empty lists and positions from another list throwing CInvalidArgException. Small
 * helpers turn a container into a vector or string, so each expectation compares the whole
 * contents at once. The list tests also check that a POSITION stays valid while other nodes are
 * added or removed around it.
 */
#include "platform/framework/afx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// True only when fn throws a CInvalidArgException pointer, which is then released with Delete();
// no throw gives false, and any other exception leaves the test.
template <class Fn>
bool ThrowsInvalidArg(Fn fn)
{
    try {
        fn();
    } catch (CInvalidArgException* e) {
        e->Delete();
        return true;
    }
    return false;
}

// Copies GetSize() elements starting at GetData(); for an empty array GetData() is null and the
// range is empty, so the result is an empty vector.
template <class T, class A>
std::vector<T> Items(const CArray<T, A>& a)
{
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

// GetNext returns the element at pos and moves pos on, to null after the tail, which ends the
// loop; the elements are joined head to tail.
template <class L>
std::string Walk(const L& list)
{
    std::string out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out += list.GetNext(pos);
    return out;
}

// The mirror of Walk: GetPrev moves pos toward the head, so the string comes out tail first.
template <class L>
std::string WalkBack(const L& list)
{
    std::string out;
    for (POSITION pos = list.GetTailPosition(); pos;)
        out += list.GetPrev(pos);
    return out;
}

TEST(CArrayTest, GrowInsertRemove)
{
    CArray<int, int> a;
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.Add(1), 0);
    EXPECT_EQ(a.Add(2), 1);
    // Two copies of 9 go in at index 1, shifting the 2 to index 3.
    a.InsertAt(1, 9, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 9, 9, 2}));
    a.InsertAt(6, 7);  // past the end: the gap is filled with zeros
    EXPECT_EQ(Items(a), (std::vector<int>{1, 9, 9, 2, 0, 0, 7}));
    a.RemoveAt(1, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 0, 0, 7}));
    // Index 6 on a five-element array grows it to seven, so the upper bound becomes 6.
    a.SetAtGrow(6, 5);
    EXPECT_EQ(a.GetUpperBound(), 6);
    EXPECT_EQ(a[6], 5);
    a.SetSize(2);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2}));
    a.ElementAt(0) = 4;
    a.SetAt(1, 3);
    EXPECT_EQ(a.GetAt(0) + a[1], 7);

    CArray<int, int> b;
    b.Copy(a);
    // Append returns the index where the appended run starts: b holds 2 after Copy, so 2; then b
    // holds 4, so appending b to itself returns 4 and leaves 8 elements.
    EXPECT_EQ(b.Append(a), 2);
    EXPECT_EQ(b.Append(b), 4);  // appending itself
    EXPECT_EQ(Items(b), (std::vector<int>{4, 3, 4, 3, 4, 3, 4, 3}));
    // All of a (two elements) goes in at index 1: 8 + 2 = 10.
    b.InsertAt(1, &a);
    EXPECT_EQ(b.GetCount(), 10);
    b.RemoveAll();
    EXPECT_TRUE(b.IsEmpty());
}

TEST(CArrayTest, BadIndexesThrow)
{
    CArray<CString, const CString&> a;
    a.Add("x");
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.GetAt(1); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a[-1]; }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.SetAt(5, "y"); }));
    // Two elements from index 0 of a one-element array overrun the end.
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.RemoveAt(0, 2); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.SetAtGrow(-1, "y"); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.SetSize(-1); }));
    // None of the failed calls changed the array.
    EXPECT_EQ(a.GetSize(), 1);

    // An element added from the array itself survives the growth.
    for (int i = 0; i < 100; ++i)
        a.Add(a[0]);
    // a[0] refers into storage that growing to index 300 replaces; the expected "x" shows the
    // value was kept through the growth.
    a.SetAtGrow(300, a[0]);
    EXPECT_EQ(a[300], "x");
    EXPECT_EQ(a[100], "x");
}

TEST(CListTest, PositionsSurviveOtherChanges)
{
    CList<char, char> list;
    POSITION b = list.AddTail('b');
    POSITION d = list.AddTail('d');
    POSITION a = list.AddHead('a');
    // Inserting returns the new node's position, kept to check it later.
    POSITION c = list.InsertAfter(b, 'c');
    list.InsertBefore(a, '<');
    list.InsertAfter(d, '>');
    EXPECT_EQ(Walk(list), "<abcd>");
    EXPECT_EQ(WalkBack(list), ">dcba<");

    // After b, the head '<' and the tail '>' go, the positions a, c and d still refer to their own
    // elements.
    list.RemoveAt(b);
    list.RemoveHead();
    list.RemoveTail();
    EXPECT_EQ(Walk(list), "acd");
    EXPECT_EQ(list.GetAt(a), 'a');
    EXPECT_EQ(list.GetAt(c), 'c');
    list.SetAt(c, 'C');
    EXPECT_EQ(list.GetAt(d), 'd');
    EXPECT_EQ(Walk(list), "aCd");

    // A null position inserts at the head with InsertBefore and at the tail with InsertAfter.
    POSITION head = list.InsertBefore(nullptr, '^');
    POSITION tail = list.InsertAfter(nullptr, '$');
    EXPECT_EQ(head, list.GetHeadPosition());
    EXPECT_EQ(tail, list.GetTailPosition());
    EXPECT_EQ(list.GetHead(), '^');
    EXPECT_EQ(list.GetTail(), '$');
    EXPECT_EQ(list.GetCount(), 5);

    EXPECT_EQ(list.Find('C'), c);
    // A search that starts at c finds nothing more; the list is now ^ a C d $, so FindIndex(1) is
    // a and 5 is one past the end.
    EXPECT_EQ(list.Find('C', c), nullptr);
    EXPECT_EQ(list.Find('x'), nullptr);
    EXPECT_EQ(list.FindIndex(1), a);
    EXPECT_EQ(list.FindIndex(5), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);

    // Removing while walking: the position is taken before its element goes.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // Saving the position first is needed because GetNext has already moved pos past this node
        // when RemoveAt runs.
        POSITION here = pos;
        if (list.GetNext(pos) != 'C')
            list.RemoveAt(here);
    }
    EXPECT_EQ(Walk(list), "C");
}

TEST(CListTest, EmptyAndForeignPositionsThrow)
{
    CList<CString, const CString&> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_TRUE(ThrowsInvalidArg([&] { list.GetHead(); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { list.RemoveTail(); }));

    CList<CString, const CString&> other;
    POSITION foreign = other.AddTail("x");
    list.AddTail("y");
    // A position from another list is refused, and that list keeps its element.
    EXPECT_TRUE(ThrowsInvalidArg([&] { list.RemoveAt(foreign); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { list.GetAt(nullptr); }));
    EXPECT_EQ(other.GetCount(), 1);

    other.AddTail("z");
    // other holds x z: put before y and again after it, giving xzyxz.
    list.AddHead(&other);
    list.AddTail(&other);
    std::string all;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        all += list.GetNext(pos).str();
    EXPECT_EQ(all, "xzyxz");
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
