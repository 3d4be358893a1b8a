// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/io/PickleReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace vela::neural {

namespace {

using Kind = PickleValue::Kind;
using Error = PickleReader::Error;

// Limits far above what a model file holds, so a hostile file cannot make us allocate without bound.
constexpr size_t kMaxStack = 1 << 20;
constexpr size_t kMaxMemo = 1 << 22;

class Machine
{
public:
    Machine(std::string_view data, const PickleReader::Limits& limits)
        : m_data(data)
        , m_limits(limits)
    {
    }

    PickleValuePtr run()
    {
        // A stream can append a container into itself through the memo. Such a value graph is no
        // model and would never be freed, so it is refused and every cycle broken before we return.
        try {
            PickleValuePtr root = interpret();
            m_stack.clear();
            m_memo.clear();
            std::unordered_set<const PickleValue*> reachable;
            if (!acyclicFrom(root, reachable))
                throw Error("a value in the pickle stream contains itself");
            breakMutated([&reachable](const PickleValue* v) { return !reachable.count(v); });
            return root;
        } catch (...) {
            m_stack.clear();
            m_memo.clear();
            breakMutated([](const PickleValue*) { return true; });
            throw;
        }
    }

private:
    PickleValuePtr interpret()
    {
        for (;;) {
            const uint8_t op = byte();
            switch (op) {
            case 0x80:
                byte();
                break; // PROTO
            case 0x95:
                bytes(8);
                break; // FRAME: framing is irrelevant when the whole stream is in memory
            case '.': // STOP
                if (m_stack.size() != 1 || !m_marks.empty())
                    throw Error("the pickle stream ends with an unbalanced stack");
                return m_stack.back();
            case '(':
                m_marks.push_back(m_stack.size());
                break; // MARK
            case '}':
                push(PickleValue::make(Kind::Dict));
                break;
            case ']':
                push(PickleValue::make(Kind::List));
                break;
            case ')':
                push(PickleValue::make(Kind::Tuple));
                break;
            case 'N':
                push(PickleValue::make(Kind::None));
                break;
            case 0x88:
                push(makeBool(true));
                break;
            case 0x89:
                push(makeBool(false));
                break;
            case 'J':
                push(makeInt(static_cast<int32_t>(le(4))));
                break; // BININT
            case 'K':
                push(makeInt(byte()));
                break; // BININT1
            case 'M':
                push(makeInt(static_cast<int64_t>(le(2))));
                break; // BININT2
            case 0x8a:
                push(makeInt(long1(byte())));
                break; // LONG1
            case 'G':
                push(makeFloat());
                break; // BINFLOAT
            case 'X':
                push(makeText(Kind::String, le(4)));
                break; // BINUNICODE
            case 0x8c:
                push(makeText(Kind::String, byte()));
                break; // SHORT_BINUNICODE
            case 0x8d:
                push(makeText(Kind::String, le(8)));
                break; // BINUNICODE8
            case 'T':
                push(makeText(Kind::String, le(4)));
                break; // BINSTRING
            case 'U':
                push(makeText(Kind::String, byte()));
                break; // SHORT_BINSTRING
            case 'B':
                push(makeText(Kind::Bytes, le(4)));
                break; // BINBYTES
            case 'C':
                push(makeText(Kind::Bytes, byte()));
                break; // SHORT_BINBYTES
            case 't':
                push(makeSequence(Kind::Tuple, popMark()));
                break; // TUPLE
            case 'l':
                push(makeSequence(Kind::List, popMark()));
                break; // LIST
            case 0x85:
                tupleOf(1);
                break;
            case 0x86:
                tupleOf(2);
                break;
            case 0x87:
                tupleOf(3);
                break;
            case 'a': { // APPEND
                auto item = pop();
                count(1);
                mutated(list(top()))->items.push_back(std::move(item));
                break;
            }
            case 'e': { // APPENDS
                auto items = popMark();
                auto target = mutated(list(top()));
                count(items.size());
                for (auto& item : items)
                    target->items.push_back(std::move(item));
                break;
            }
            case 's': { // SETITEM
                auto value = pop();
                auto key = pop();
                count(1);
                mutated(dict(top()))->entries.emplace_back(std::move(key), std::move(value));
                break;
            }
            case 'u': { // SETITEMS
                auto items = popMark();
                if (items.size() % 2)
                    throw Error("a dictionary has a key without a value");
                auto target = mutated(dict(top()));
                count(items.size() / 2);
                for (size_t i = 0; i < items.size(); i += 2)
                    target->entries.emplace_back(std::move(items[i]), std::move(items[i + 1]));
                break;
            }
            case 'd': { // DICT
                auto items = popMark();
                if (items.size() % 2)
                    throw Error("a dictionary has a key without a value");
                auto d = PickleValue::make(Kind::Dict);
                for (size_t i = 0; i < items.size(); i += 2)
                    d->entries.emplace_back(std::move(items[i]), std::move(items[i + 1]));
                push(std::move(d));
                break;
            }
            case 'c': { // GLOBAL
                auto g = PickleValue::make(Kind::Global);
                g->text = line();
                g->name = line();
                push(std::move(g));
                break;
            }
            case 0x93: { // STACK_GLOBAL
                auto globalName = pop();
                auto module = pop();
                if (!module->isString() || !globalName->isString())
                    throw Error("a global is not named by texts");
                auto g = PickleValue::make(Kind::Global);
                g->text = module->text;
                g->name = globalName->text;
                push(std::move(g));
                break;
            }
            case 'R': // REDUCE
            case 0x81: { // NEWOBJ: cls.__new__(cls, *args), the same call for our purposes
                auto args = pop();
                auto callable = pop();
                if (args->kind != Kind::Tuple)
                    throw Error("a call has arguments that are not a tuple");
                // An ordered dict is a dict here; its items follow as SETITEMS.
                if (callable->isGlobal("collections", "OrderedDict") && args->items.empty()) {
                    push(PickleValue::make(Kind::Dict));
                    break;
                }
                auto r = PickleValue::make(Kind::Reduce);
                r->items = {std::move(callable), std::move(args), nullptr};
                push(std::move(r));
                break;
            }
            case 'b': { // BUILD: keep the state beside the call that made the object
                auto state = pop();
                auto target = mutated(top());
                if (target->kind == Kind::Reduce)
                    target->items[2] = std::move(state);
                else if (target->kind != Kind::Dict && target->kind != Kind::List)
                    throw Error("a state is set on " + target->describe());
                break;
            }
            case 'Q': { // BINPERSID
                auto pid = PickleValue::make(Kind::PersistentId);
                pid->items.push_back(pop());
                push(std::move(pid));
                break;
            }
            case 'q':
                memoPut(byte());
                break; // BINPUT
            case 'r':
                memoPut(le(4));
                break; // LONG_BINPUT
            case 0x94:
                memoPut(m_memo.size());
                break; // MEMOIZE
            case 'h':
                push(memoGet(byte()));
                break; // BINGET
            case 'j':
                push(memoGet(le(4)));
                break; // LONG_BINGET
            case '0':
                pop();
                break; // POP
            case '1':
                popMark();
                break; // POP_MARK
            case '2':
                push(top());
                break; // DUP
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x", op);
                throw Error(std::string("it uses the unsupported pickle instruction ") + hex);
            }
            }
        }
    }

    uint8_t byte()
    {
        if (m_pos >= m_data.size())
            throw Error("the pickle stream ends early");
        return static_cast<uint8_t>(m_data[m_pos++]);
    }

    std::string_view bytes(uint64_t n)
    {
        if (n > m_data.size() - m_pos)
            throw Error("the pickle stream ends early");
        auto s = m_data.substr(m_pos, n);
        m_pos += n;
        return s;
    }

    uint64_t le(int n)
    {
        auto s = bytes(n);
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(s[i]);
        return v;
    }

    int64_t long1(uint8_t n)
    {
        if (n > 8)
            throw Error("an integer is too large");
        if (n == 0)
            return 0;
        uint64_t v = le(n);
        if (n < 8 && (v >> (8 * n - 1)) & 1) // sign-extend two's complement
            v |= ~uint64_t(0) << (8 * n);
        return static_cast<int64_t>(v);
    }

    std::string line()
    {
        auto end = m_data.find('\n', m_pos);
        if (end == std::string_view::npos)
            throw Error("the pickle stream ends early");
        std::string s(m_data.substr(m_pos, end - m_pos));
        m_pos = end + 1;
        return s;
    }

    static PickleValuePtr makeBool(bool b)
    {
        auto v = PickleValue::make(Kind::Bool);
        v->boolean = b;
        return v;
    }

    static PickleValuePtr makeInt(int64_t i)
    {
        auto v = PickleValue::make(Kind::Int);
        v->integer = i;
        return v;
    }

    PickleValuePtr makeFloat()
    {
        uint64_t bits = 0;
        for (char c : bytes(8)) // big-endian
            bits = (bits << 8) | static_cast<uint8_t>(c);
        auto v = PickleValue::make(Kind::Float);
        std::memcpy(&v->number, &bits, sizeof bits);
        return v;
    }

    PickleValuePtr makeText(Kind kind, uint64_t n)
    {
        auto v = PickleValue::make(kind);
        v->text = std::string(bytes(n));
        return v;
    }

    static PickleValuePtr makeSequence(Kind kind, std::vector<PickleValuePtr> items)
    {
        auto v = PickleValue::make(kind);
        v->items = std::move(items);
        return v;
    }

    void tupleOf(size_t n)
    {
        if (m_stack.size() < n + stackFloor())
            throw Error("the pickle stack underflows");
        std::vector<PickleValuePtr> items(m_stack.end() - n, m_stack.end());
        m_stack.resize(m_stack.size() - n);
        push(makeSequence(Kind::Tuple, std::move(items)));
    }

    size_t stackFloor() const { return m_marks.empty() ? 0 : m_marks.back(); }

    void push(PickleValuePtr v)
    {
        if (m_stack.size() >= kMaxStack)
            throw Error("the pickle stack is too deep");
        count(1);
        m_stack.push_back(std::move(v));
    }

    // Every value pushed, item added and memo entry counts against the limit.
    void count(size_t n)
    {
        m_values += n;
        if (m_values > m_limits.maxValues)
            throw Error("it holds more values than a model file of its size can ("
                + std::to_string(m_limits.maxValues) + " at most)");
    }

    PickleValuePtr pop()
    {
        if (m_stack.size() <= stackFloor())
            throw Error("the pickle stack underflows");
        auto v = std::move(m_stack.back());
        m_stack.pop_back();
        return v;
    }

    const PickleValuePtr& top() const
    {
        if (m_stack.size() <= stackFloor())
            throw Error("the pickle stack underflows");
        return m_stack.back();
    }

    std::vector<PickleValuePtr> popMark()
    {
        if (m_marks.empty())
            throw Error("the pickle stream lacks a mark");
        const size_t mark = m_marks.back();
        m_marks.pop_back();
        std::vector<PickleValuePtr> items(
            std::make_move_iterator(m_stack.begin() + mark), std::make_move_iterator(m_stack.end()));
        m_stack.resize(mark);
        return items;
    }

    static const PickleValuePtr& list(const PickleValuePtr& v)
    {
        if (v->kind != Kind::List)
            throw Error("an item is appended to " + v->describe());
        return v;
    }

    static const PickleValuePtr& dict(const PickleValuePtr& v)
    {
        if (v->kind != Kind::Dict)
            throw Error("an entry is set on " + v->describe());
        return v;
    }

    // Only a container that gains a child after it was made can close a cycle.
    const PickleValuePtr& mutated(const PickleValuePtr& v)
    {
        auto& seen = m_mutated[v.get()];
        if (seen.expired())
            seen = v;
        return v;
    }

    template<typename Pred> void breakMutated(Pred shouldBreak)
    {
        for (auto& [raw, weak] : m_mutated)
            if (auto v = weak.lock(); v && shouldBreak(raw)) {
                v->items.clear();
                v->entries.clear();
            }
        m_mutated.clear();
    }

    // Depth-first walk without recursion; false when a value is reached again from below itself.
    static bool acyclicFrom(const PickleValuePtr& root, std::unordered_set<const PickleValue*>& done)
    {
        std::unordered_set<const PickleValue*> open;
        std::vector<std::pair<const PickleValue*, size_t>> path;
        auto childCount = [](const PickleValue* v) { return v->items.size() + 2 * v->entries.size(); };
        auto child = [](const PickleValue* v, size_t i) -> const PickleValue* {
            if (i < v->items.size())
                return v->items[i].get();
            i -= v->items.size();
            const auto& entry = v->entries[i / 2];
            return (i % 2 ? entry.second : entry.first).get();
        };
        auto enter = [&](const PickleValue* v) {
            open.insert(v);
            path.emplace_back(v, 0);
        };
        if (root)
            enter(root.get());
        while (!path.empty()) {
            auto& [v, next] = path.back();
            if (next == childCount(v)) {
                open.erase(v);
                done.insert(v);
                path.pop_back();
                continue;
            }
            const PickleValue* c = child(v, next++);
            if (!c || done.count(c))
                continue;
            if (open.count(c))
                return false;
            enter(c);
        }
        return true;
    }

    void memoPut(uint64_t index)
    {
        if (index >= kMaxMemo)
            throw Error("the pickle memo is too large");
        count(1);
        m_memo[index] = top();
    }

    PickleValuePtr memoGet(uint64_t index) const
    {
        auto it = m_memo.find(index);
        if (it == m_memo.end())
            throw Error("the pickle stream refers to a value it never stored");
        return it->second;
    }

    std::string_view m_data;
    PickleReader::Limits m_limits;
    size_t m_values = 0;
    size_t m_pos = 0;
    std::vector<PickleValuePtr> m_stack;
    std::vector<size_t> m_marks;
    std::unordered_map<uint64_t, PickleValuePtr> m_memo;
    std::unordered_map<const PickleValue*, std::weak_ptr<PickleValue>> m_mutated;
};

} // namespace

PickleReader::Limits PickleReader::Limits::forFileSize(uint64_t bytes)
{
    Limits limits;
    limits.maxValues = static_cast<size_t>(std::min<uint64_t>(limits.maxValues, (1 << 16) + bytes / 32));
    return limits;
}

PickleValuePtr PickleReader::read(std::string_view data)
{
    return Machine(data, Limits()).run();
}

PickleValuePtr PickleReader::read(std::string_view data, const Limits& limits)
{
    return Machine(data, limits).run();
}

} // namespace vela::neural
