// The framework's containers: CArray (a growable array) and CList (a doubly linked list walked
// with POSITION values). Indexes and positions are checked: a bad one throws
// CInvalidArgException (by pointer, like every framework exception) instead of touching memory
// that is not the container's.
#pragma once

#include "platform/framework/exception.h"
#include "platform/win/windows.h"

#include <utility>
#include <vector>

// A place in a CList: the node itself. It stays valid until that element is removed, whatever
// else is inserted or removed.
struct VelorPosition_;
typedef VelorPosition_* POSITION;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    CArray() = default;
    CArray(const CArray&) = default;
    CArray& operator=(const CArray&) = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_data.empty(); }

    // New elements are value-initialised; `growBy` is accepted for the framework's signature.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1)
    {
        (void)growBy;
        if (newSize < 0)
            AfxThrowInvalidArgException();
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR index) const { return m_data[Checked(index)]; }
    TYPE& GetAt(INT_PTR index) { return m_data[Checked(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE element) { m_data[Checked(index)] = element; }
    TYPE& ElementAt(INT_PTR index) { return m_data[Checked(index)]; }
    const TYPE& ElementAt(INT_PTR index) const { return m_data[Checked(index)]; }
    TYPE& operator[](INT_PTR index) { return m_data[Checked(index)]; }
    const TYPE& operator[](INT_PTR index) const { return m_data[Checked(index)]; }
    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }

    // Sets the element, growing the array first when the index is past its end.
    void SetAtGrow(INT_PTR index, ARG_TYPE element)
    {
        if (index < 0)
            AfxThrowInvalidArgException();
        if (index >= GetSize()) {
            TYPE copy(element);  // the element may live in this array
            m_data.resize(static_cast<size_t>(index) + 1);
            m_data[static_cast<size_t>(index)] = std::move(copy);
            return;
        }
        m_data[static_cast<size_t>(index)] = element;
    }
    // Returns the new element's index.
    INT_PTR Add(ARG_TYPE element)
    {
        TYPE copy(element);
        m_data.push_back(std::move(copy));
        return GetSize() - 1;
    }
    // Returns the index of the first appended element.
    INT_PTR Append(const CArray& source)
    {
        INT_PTR first = GetSize();
        if (&source == this) {
            std::vector<TYPE> copy(m_data);
            m_data.insert(m_data.end(), copy.begin(), copy.end());
        } else {
            m_data.insert(m_data.end(), source.m_data.begin(), source.m_data.end());
        }
        return first;
    }
    void Copy(const CArray& source)
    {
        if (&source != this)
            m_data = source.m_data;
    }

    // Inserting at or past the end grows the array, as SetAtGrow does.
    void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1)
    {
        if (index < 0 || count < 0)
            AfxThrowInvalidArgException();
        TYPE copy(element);
        if (index > GetSize())
            m_data.resize(static_cast<size_t>(index));
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR startIndex, const CArray* source)
    {
        if (!source || startIndex < 0)
            AfxThrowInvalidArgException();
        std::vector<TYPE> copy(source->m_data);
        if (startIndex > GetSize())
            m_data.resize(static_cast<size_t>(startIndex));
        m_data.insert(m_data.begin() + startIndex, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        if (index < 0 || count < 0 || index > GetSize() || count > GetSize() - index)
            AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

private:
    size_t Checked(INT_PTR index) const
    {
        if (index < 0 || index >= GetSize())
            AfxThrowInvalidArgException();
        return static_cast<size_t>(index);
    }

    std::vector<TYPE> m_data;
};

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
public:
    CList() = default;
    explicit CList(INT_PTR /*blockSize*/) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return NonEmpty(m_head)->data; }
    const TYPE& GetHead() const { return NonEmpty(m_head)->data; }
    TYPE& GetTail() { return NonEmpty(m_tail)->data; }
    const TYPE& GetTail() const { return NonEmpty(m_tail)->data; }

    TYPE RemoveHead()
    {
        Node* node = NonEmpty(m_head);
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }
    TYPE RemoveTail()
    {
        Node* node = NonEmpty(m_tail);
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }

    POSITION AddHead(ARG_TYPE element) { return Pos(LinkBefore(m_head, element)); }
    POSITION AddTail(ARG_TYPE element) { return Pos(LinkAfter(m_tail, element)); }
    void AddHead(CList* other)
    {
        // Walk backwards so the other list keeps its order in front of this one.
        if (!other)
            AfxThrowInvalidArgException();
        std::vector<TYPE> copy;
        for (Node* n = other->m_head; n; n = n->next)
            copy.push_back(n->data);
        for (auto it = copy.rbegin(); it != copy.rend(); ++it)
            AddHead(*it);
    }
    void AddTail(CList* other)
    {
        if (!other)
            AfxThrowInvalidArgException();
        std::vector<TYPE> copy;
        for (Node* n = other->m_head; n; n = n->next)
            copy.push_back(n->data);
        for (const TYPE& v : copy)
            AddTail(v);
    }

    void RemoveAll()
    {
        Node* n = m_head;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return Pos(m_head); }
    POSITION GetTailPosition() const { return Pos(m_tail); }

    // Returns the element at `pos` and moves `pos` to the next one (NULL after the tail).
    TYPE& GetNext(POSITION& pos)
    {
        Node* node = Checked(pos);
        pos = Pos(node->next);
        return node->data;
    }
    const TYPE& GetNext(POSITION& pos) const
    {
        Node* node = Checked(pos);
        pos = Pos(node->next);
        return node->data;
    }
    TYPE& GetPrev(POSITION& pos)
    {
        Node* node = Checked(pos);
        pos = Pos(node->prev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& pos) const
    {
        Node* node = Checked(pos);
        pos = Pos(node->prev);
        return node->data;
    }
    TYPE& GetAt(POSITION pos) { return Checked(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return Checked(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE element) { Checked(pos)->data = element; }
    void RemoveAt(POSITION pos) { Unlink(Checked(pos)); }

    // A NULL position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, ARG_TYPE element)
    {
        return Pos(LinkBefore(pos ? Checked(pos) : m_head, element));
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE element)
    {
        return Pos(LinkAfter(pos ? Checked(pos) : m_tail, element));
    }

    // The first element equal to `value` after `startAfter` (from the head when NULL).
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const
    {
        Node* n = startAfter ? Checked(startAfter)->next : m_head;
        for (; n; n = n->next) {
            if (n->data == value)
                return Pos(n);
        }
        return nullptr;
    }
    // The position of the index-th element, NULL when out of range.
    POSITION FindIndex(INT_PTR index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return Pos(n);
    }

private:
    struct Node {
        explicit Node(ARG_TYPE value) : data(value) {}
        Node* prev = nullptr;
        Node* next = nullptr;
        TYPE data;
        const CList* owner = nullptr;
    };

    static POSITION Pos(Node* n) { return reinterpret_cast<POSITION>(n); }

    // A position must be a node of this list; anything else is refused before it is used.
    // Removed nodes are freed, so a position kept after its element's removal is the caller's
    // fault, as in the framework; the owner check catches positions of other lists.
    Node* Checked(POSITION pos) const
    {
        Node* n = reinterpret_cast<Node*>(pos);
        if (!n || n->owner != this)
            AfxThrowInvalidArgException();
        return n;
    }
    Node* NonEmpty(Node* n) const
    {
        if (!n)
            AfxThrowInvalidArgException();
        return n;
    }

    Node* LinkBefore(Node* before, ARG_TYPE element)
    {
        Node* node = new Node(element);
        node->owner = this;
        if (!before) {  // empty list
            m_head = m_tail = node;
        } else {
            node->next = before;
            node->prev = before->prev;
            if (before->prev)
                before->prev->next = node;
            else
                m_head = node;
            before->prev = node;
        }
        ++m_count;
        return node;
    }
    Node* LinkAfter(Node* after, ARG_TYPE element)
    {
        Node* node = new Node(element);
        node->owner = this;
        if (!after) {  // empty list
            m_head = m_tail = node;
        } else {
            node->prev = after;
            node->next = after->next;
            if (after->next)
                after->next->prev = node;
            else
                m_tail = node;
            after->next = node;
        }
        ++m_count;
        return node;
    }
    void Unlink(Node* node)
    {
        if (node->prev)
            node->prev->next = node->next;
        else
            m_head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            m_tail = node->prev;
        --m_count;
        delete node;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};
