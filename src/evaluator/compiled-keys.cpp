// Sort comparators worked out from keys: a /compare function whose body compares values read
// from its two arguments (`a/id < b/id`, or an either choosing by one such comparison) is read
// once into a small program, each record's keys are taken once, and the sort compares keys.
#include <unordered_map>

#include "datatypes/string.h"
#include "memory/case-folding.h"
#include "evaluator/compiled-tree.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// Which argument of a comparator a side of a comparison reads, as a word or a path of its
// local (0 the first, 1 the second): -1 for any other side.
int32_t side_argument(const Node& n, Ref ctx) {
    if ((n.flags & flag::look_after) || !(n.flags & flag::plain) || !n.plain) return -1;
    const Cell* w;
    if (n.shape == local_leaf) w = &n.code;
    else if (n.shape == field_leaf && n.local_head && n.path_count >= 2 && n.path_read) w = &n.path_read[0];
    else return -1;
    if (!w->is(Type::word) || word::binding_of(w) != ctx) return -1;
    const int32_t i = word::index_of(w);
    return i == 0 || i == 1 ? i : -1;
}

// A comparator's body read as comparisons of values read from its arguments (integers, or
// numbers and texts by their ranks): each step a comparison of two sides, then, for an either
// choosing by it, the step of the block chosen (none for a comparison whose truth is the answer).
class KeyProgram final : public upcall::KeyedComparator {
public:
    struct Side {
        const Node* node;
        Block* block;
        const Cell* code;
        bool second;  // it reads the second argument
    };
    struct Step {
        IntegerOp op;
        int8_t left, right;             // sides
        int8_t then_ = -1, else_ = -1;  // steps, for an either
        // the sides' keys by value, once taken, and whether each reads the second argument
        const int32_t* left_keys = nullptr;
        const int32_t* right_keys = nullptr;
        bool left_second = false, right_second = false;
    };
    static constexpr size_t most_sides = 8, most_steps = 16;

    bool truth(int32_t first, int32_t second) const override {
        for (const Step* s = steps_.data();;) {
            const bool t = compare_numbers(s->op, s->left_keys[s->left_second ? second : first],
                                           s->right_keys[s->right_second ? second : first]);
            if (s->then_ < 0) return t;
            s = steps_.data() + (t ? s->then_ : s->else_);
        }
    }

    // The step of an expression of the body (in the tree b, its cells at code): -1 where it
    // is no comparison of sides, nor an either of such.
    int32_t read(const Node& n, Block& b, const Cell* code, Ref ctx) {
        if (steps_.size() >= most_steps || (n.flags & flag::look_after)) return -1;
        if (n.kind != Kind::infix && n.kind != Kind::branch) return -1;
        const Cell* named = slot_named(n, &n.code);
        if (!named || !same(named, &n.value)) return -1;
        if (n.kind == Kind::infix) {
            if (!is_comparison(n.op)) return -1;
            const int32_t l = side(*n.a, b, code, ctx), r = l < 0 ? -1 : side(*n.b, b, code, ctx);
            if (r < 0) return -1;
            steps_.push_back(Step{static_cast<IntegerOp>(n.op), int8_t(l), int8_t(r)});
            return static_cast<int32_t>(steps_.size()) - 1;
        }
        if (n.kind != Kind::branch || n.branch != Shortcut::either || !n.early || !n.sub || !n.sub2) return -1;
        const int32_t k = read(*n.args[0], b, code, ctx);
        if (k < 0 || steps_[size_t(k)].then_ >= 0) return -1;
        const int32_t then_ = chosen(*n.sub, n.args[1]->code, ctx);
        const int32_t else_ = then_ < 0 ? -1 : chosen(*n.sub2, n.args[2]->code, ctx);
        if (else_ < 0) return -1;
        steps_[size_t(k)].then_ = int8_t(then_);
        steps_[size_t(k)].else_ = int8_t(else_);
        return k;
    }

    // Each side's key for each value, read in a frame laid out at base, the function's context
    // pointed at it, the value in both argument places: false where a step's two sides are not
    // both integers, both numbers (ordered, never tested for equality) or both texts of one
    // datatype. Numbers and texts are keyed by their rank among all the values their steps
    // compare, so that the keys order as the comparison's own action orders the values.
    bool take(const Cell* values, int32_t count, Cell* base) {
        const size_t n = size_t(count);
        std::vector<Cell> read(sides_.size() * n);
        for (int32_t i = 0; i < count; ++i) {
            base[0] = base[1] = values[i];
            for (size_t j = 0; j < sides_.size(); ++j) {
                const Side& d = sides_[j];
                if (!d.node->plain(*d.block, *d.node, d.code, &read[j * n + size_t(i)])) return false;
            }
        }
        std::vector<ValueKind> kinds(sides_.size());
        for (size_t j = 0; j < sides_.size(); ++j) kinds[j] = kind_of(read.data() + j * n, n);
        keys_.resize(sides_.size() * n);
        std::vector<size_t> numbers, texts;  // the sides each pool ranks
        Type text_type = Type::unset;
        for (const Step& s : steps_) {
            const auto l = size_t(s.left), r = size_t(s.right);
            const ValueKind kl = kinds[l], kr = kinds[r];
            if (kl == ValueKind::integers && kr == ValueKind::integers) {
                for (size_t j : {l, r})
                    for (size_t i = 0; i < n; ++i) keys_[j * n + i] = integer::get(&read[j * n + i]);
            } else if (kl <= ValueKind::numbers && kr <= ValueKind::numbers) {
                // Floats may be equal within a margin of their own: only orders rank.
                if (s.op == op_equal || s.op == op_not_equal) return false;
                numbers.push_back(l);
                numbers.push_back(r);
            } else if (kl == ValueKind::texts && kr == ValueKind::texts) {
                const Type t = read[l * n].type();
                if (read[r * n].type() != t || (text_type != Type::unset && text_type != t)) return false;
                text_type = t;
                texts.push_back(l);
                texts.push_back(r);
            } else {
                return false;
            }
        }
        if (!numbers.empty()) rank_numbers(read, n, numbers);
        if (!texts.empty()) rank_texts(read, n, texts);
        for (Step& s : steps_) {
            s.left_keys = keys_.data() + size_t(s.left) * n;
            s.right_keys = keys_.data() + size_t(s.right) * n;
            s.left_second = sides_[size_t(s.left)].second;
            s.right_second = sides_[size_t(s.right)].second;
        }
        const Step& s = steps_[0];
        if (steps_.size() == 1 && s.left_second != s.right_second) {
            // b/x > a/x is a/x < b/x: the comparison turned round reads the first argument's
            // key on its left.
            using R = Relation;
            const bool turn = s.left_second;
            first_keys = turn ? s.right_keys : s.left_keys;
            second_keys = turn ? s.left_keys : s.right_keys;
            switch (s.op) {
                case op_less: relation = turn ? R::greater : R::less; break;
                case op_greater: relation = turn ? R::less : R::greater; break;
                case op_less_equal: relation = turn ? R::greater_equal : R::less_equal; break;
                case op_greater_equal: relation = turn ? R::less_equal : R::greater_equal; break;
                case op_equal: relation = R::equal; break;
                default: relation = R::not_equal; break;
            }
        }
        return true;
    }

private:
    std::vector<Side> sides_;
    std::vector<Step> steps_;
    std::vector<int32_t> keys_;

    // What a side reads for every value, from the narrowest: integers only, integers and floats
    // with no NaN, texts of one datatype, anything else.
    enum class ValueKind : uint8_t { integers, numbers, texts, other };

    static ValueKind kind_of(const Cell* v, size_t n) {
        ValueKind k = ValueKind::integers;
        for (size_t i = 0; i < n && k != ValueKind::other; ++i) {
            const Cell& c = v[i];
            if (c.is(Type::integer)) {
                if (k == ValueKind::texts) k = ValueKind::other;
            } else if (c.is(Type::float_)) {
                const double d = float_::get(&c);
                k = k == ValueKind::texts || d != d ? ValueKind::other : ValueKind::numbers;
            } else if (text_ranked(c.type()) && c.type() == v[0].type()) {
                k = i == 0 || k == ValueKind::texts ? ValueKind::texts : ValueKind::other;
            } else {
                k = ValueKind::other;
            }
        }
        return k;
    }

    // Texts whose comparison is the text's own (letter case aside), a total order.
    static bool text_ranked(Type t) {
        return string::family_q(t) &&
               datatype::action_of(t, datatype::slot::compare) == datatype::action_of(Type::string, datatype::slot::compare);
    }

    // The keys of the sides listed, the dense ranks of their values in one order of them all.
    template <class Order, class Same>
    void rank(size_t n, const std::vector<size_t>& sides, Order before, Same same) {
        std::vector<uint32_t> at;  // positions in the side-major table of values
        at.reserve(sides.size() * n);
        for (size_t j : sides)
            for (size_t i = 0; i < n; ++i) at.push_back(uint32_t(j * n + i));
        std::sort(at.begin(), at.end(), before);
        int32_t r = 0;
        for (size_t k = 0; k < at.size(); ++k) {
            if (k > 0 && !same(at[k - 1], at[k])) ++r;
            keys_[at[k]] = r;
        }
    }

    void rank_numbers(const std::vector<Cell>& read, size_t n, const std::vector<size_t>& sides) {
        std::vector<double> x(read.size());
        for (size_t j : sides)
            for (size_t i = 0; i < n; ++i) {
                const Cell& c = read[j * n + i];
                x[j * n + i] = c.is(Type::integer) ? double(integer::get(&c)) : float_::get(&c);
            }
        rank(n, sides, [&](uint32_t a, uint32_t b) { return x[a] < x[b]; }, [&](uint32_t a, uint32_t b) { return x[a] == x[b]; });
    }

    // Texts ordered as the datatype's comparison orders them: by their code points in upper
    // case, a text before the longer ones it begins. Each text met (a place in a series, which
    // both arguments' sides read alike) is folded once; nothing here allocates in the arena.
    void rank_texts(std::vector<Cell>& read, size_t n, const std::vector<size_t>& sides) {
        std::vector<uint32_t> text(read.size());  // a value's folded text, by number
        std::vector<uint32_t> starts{0};
        std::vector<uint32_t> folded;
        std::unordered_map<uint64_t, uint32_t> met;
        for (size_t j : sides)
            for (size_t i = 0; i < n; ++i) {
                Cell* c = &read[j * n + i];
                const uint64_t place = uint64_t(series::node(c)) << 32 | uint32_t(series::head(c));
                auto [it, fresh] = met.try_emplace(place, uint32_t(starts.size() - 1));
                text[j * n + i] = it->second;
                if (!fresh) continue;
                const uint32_t unit = series::buffer(c)->unit();
                const uint8_t* p = series::head_address(c);
                for (int32_t k = 0, count = std::max(series::length(c), 0); k < count; ++k) {
                    const uint32_t ch = string::get_char(p + size_t(k) * unit, unit);
                    folded.push_back(ch < 0x80 ? (ch - 'a' < 26u ? ch - 0x20 : ch) : case_folding::to_upper(ch));
                }
                starts.push_back(uint32_t(folded.size()));
            }
        // The distinct texts in order, then each value keyed by its text's rank.
        const auto count = uint32_t(starts.size() - 1);
        auto order = [&](uint32_t x, uint32_t y) {
            const uint32_t* p = folded.data() + starts[x];
            const uint32_t* q = folded.data() + starts[y];
            const uint32_t m = starts[x + 1] - starts[x], l = starts[y + 1] - starts[y];
            for (uint32_t k = 0, e = std::min(m, l); k < e; ++k)
                if (p[k] != q[k]) return p[k] < q[k] ? -1 : 1;
            return m == l ? 0 : m < l ? -1 : 1;
        };
        std::vector<uint32_t> sorted(count);
        for (uint32_t t = 0; t < count; ++t) sorted[t] = t;
        std::sort(sorted.begin(), sorted.end(), [&](uint32_t x, uint32_t y) { return order(x, y) < 0; });
        std::vector<int32_t> rank_of(count);
        int32_t r = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (k > 0 && order(sorted[k - 1], sorted[k]) != 0) ++r;
            rank_of[sorted[k]] = r;
        }
        for (size_t j : sides)
            for (size_t i = 0; i < n; ++i) keys_[j * n + i] = rank_of[text[j * n + i]];
    }

    int32_t side(const Node& n, Block& b, const Cell* code, Ref ctx) {
        const int32_t from = side_argument(n, ctx);
        if (from < 0 || sides_.size() >= most_sides) return -1;
        sides_.push_back(Side{&n, &b, code, from == 1});
        return static_cast<int32_t>(sides_.size()) - 1;
    }
    // The step of a block an either chooses, of one expression, as read.
    int32_t chosen(Block& s, const Cell& block, Ref ctx) {
        if (!s.single || s.statements.size() != 1 || !in_length(s, block)) return -1;
        const Cell* code = code_of(s, &block);
        if (!statement_as_read(s, code, 0)) return -1;
        return read(*s.statements[0], s, code, ctx);
    }
};

}  // namespace

std::unique_ptr<upcall::KeyedComparator> comparator_keys(const Cell* fn, const Cell* values, int32_t count) {
    if (tracing || body_listener || !fn->is(Type::function) || (fn->header & (function::flag::trace | function::flag::no_trace)))
        return nullptr;
    const Cell f = *fn;
    const Cell* cells = function::series_cells(&f);
    const Cell* cache = cells + 1;
    const Cell body = cells[0];
    if (!cache->is(Type::block) || !body.is(Type::block)) return nullptr;
    const uint32_t p = function::cache_plan(cache);
    const int32_t places = plan::places(p), locals = plan::extra(p), frame_cells = 2 + places + locals;
    if (!(p & plan::plain) || plan::lead(p) != 2 || frame_cells > applied_frame_cells) return nullptr;
    const int32_t tail = block::buffer_length(&body);
    const uint64_t key = key_of(&body);
    const Entry& e = front[slot_of(key)];
    Block* q = e.key == key && series::head(&body) >= 0 && series::head(&body) < tail ? e.block : nullptr;
    if (!q || q->tail != tail || !q->single || q->statements.size() != 1) return nullptr;
    const Cell* code = code_of(*q, &body);
    if (!statement_as_read(*q, code, 0)) return nullptr;
    const Ref ctx = function::context_of(&f);
    auto program = std::make_unique<KeyProgram>();
    if (program->read(*q->statements[0], *q, code, ctx) != 0) return nullptr;
    const Cell* types = block::head(cache);
    for (int32_t i = 0; i < count; ++i)
        if (!typeset_has(types, values[i].type()) || !typeset_has(types + 1, values[i].type())) return nullptr;
    // Each value's sides read in the frame a call with it as both arguments would have.
    Cell* base = stack::arguments_top + 1;
    if (!room_for_quick(base + frame_cells)) return nullptr;
    const uint32_t refinements = plan::refinement_bits(p);
    for (int32_t i = 0; i < places; ++i) base[2 + i] = refinements >> i & 1 ? logic::shared_false : none::shared;
    for (int32_t i = 0; i < locals; ++i) base[2 + places + i] = i == 0 ? logic::shared_false : none::shared;
    Cell* ctx_cell = context::cell_of(ctx);
    const Ref saved = context::values_node_in(ctx_cell);
    context::set_values_node_in(ctx_cell, memory::ref(base));
    const bool keys = program->take(values, count, base);
    context::set_values_node_in(ctx_cell, saved);
    if (!keys) return nullptr;
    return program;
}

}  // namespace zuv::interpreter::compiled
