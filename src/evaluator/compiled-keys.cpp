// Sort comparators worked out from keys: a /compare function whose body compares values read
// from its two arguments (`a/id < b/id`, `(select a "k") > (select b "k")`), or chooses among
// such comparisons (either, any, all, and, or), is read once into a small program; each
// record's keys are taken once, and the sort compares keys with no call. Locals the body sets
// first, each from one argument (`x: a/hi - a/lo  y: b/hi - b/lo  x < y`), are keys too.
#include <algorithm>
#include <array>
#include <cstring>

#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "memory/case-folding.h"
#include "evaluator/compiled-tree.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace {

// A side reads a local the body sets before its comparison (bit 2 of side_reads): as a whole
// side it stands for the value set, and is no side else.
constexpr uint32_t reads_set_local = 4;

// The arguments a word reads, as the bits of side_reads: none for a word of any other context
// or another place (a local, a refinement) that the body does not set, whose value no
// comparison changes; reads_set_local for one of the locals set (the bits of set).
uint32_t word_reads(const Cell* w, Ref ctx, uint64_t set) {
    if (!scalar::any_word_q(w->type()) || word::binding_of(w) != ctx) return 0;
    const int32_t i = word::index_of(w);
    if (i == 0 || i == 1) return 1u << i;
    return i >= 2 && i < 64 && (set >> i & 1) ? reads_set_local : 0;
}

// Whether an expression followed by a word (flag::look_after) is still the whole of it: the
// word names no operator now, which would take the expression as its left operand.
bool as_read_after(const Node& n, const Cell* cells) { return !(n.flags & flag::look_after) || !word_after_names_operator(n, cells); }

// Which arguments of a comparator a side of a comparison reads (bit 0 the first, bit 1 the
// second), for an expression that only reads: a word, a path, a pick or a select, a measure or
// a type test, integer operators, and parens of these, each a plain value as read; or a call
// of a function of such arguments, which apply_quick works out where its body only reads. ~0
// for any other expression, which is no side (an assignment, a call of anything else, a word
// that may name an operator by now). A side's value is the same at each call with the same record: nothing runs between
// the calls that could change it.
uint32_t side_reads(const Node& n, Ref ctx, const Cell* cells, uint64_t set) {
    constexpr uint32_t no_side = ~0u;
    if (!as_read_after(n, cells)) return no_side;
    if (n.kind == Kind::function) {
        // a function whose body only reads, of plain arguments (first, or one of the user's)
        if (n.arg_count < 1 || n.arg_count > 2 || n.count != n.arg_count || n.arg_nodes != n.arg_count) return no_side;
        uint32_t r = 0;
        for (int32_t k = 0; k < n.arg_count; ++k) {
            const Node& a = *n.args[k];
            if (!(a.flags & flag::plain) || !a.plain || (r |= side_reads(a, ctx, cells, set)) == no_side) return no_side;
        }
        return r;
    }
    if (n.kind == Kind::paren) {
        // plain or not: side_value takes one that is not by its expression
        if (!n.sub || !n.sub->single || n.sub->statements.size() != 1 || !in_length(*n.sub, n.code)) return no_side;
        return side_reads(*n.sub->statements[0], ctx, code_of(*n.sub, &n.code), set);
    }
    if (!(n.flags & flag::plain) || !n.plain) return no_side;
    switch (n.shape) {
        case constant_leaf: return 0;
        case local_leaf: case word_leaf: return word_reads(&n.code, ctx, set);
        case field_leaf: return n.path_read && n.path_count >= 2 ? word_reads(&n.path_read[0], ctx, set) : no_side;
        default: break;
    }
    auto both = [&](const Node* x, const Node* y) {
        const uint32_t r = side_reads(*x, ctx, cells, set);
        if (r == no_side || !y) return r;
        const uint32_t s = side_reads(*y, ctx, cells, set);
        return s == no_side ? s : r | s;
    };
    switch (n.kind) {
        case Kind::lit_word: return 0;
        case Kind::get_word: return word_reads(&n.code, ctx, set);
        case Kind::walk: {
            // its head, and the get-words of its steps (the other words name fields; a paren
            // may read anything)
            if (!n.path_read || n.path_count < 2) return no_side;
            uint32_t r = word_reads(&n.path_read[0], ctx, set);
            for (int32_t i = 1; i < n.path_count; ++i) {
                if (n.path_read[i].is(Type::paren)) return no_side;
                if (n.path_read[i].is(Type::get_word)) r |= word_reads(&n.path_read[i], ctx, set);
            }
            return r;
        }
        case Kind::infix:
            return both(n.a, n.b);
        case Kind::call: {
            const auto s = static_cast<Shortcut>(n.op);
            if (n.control || n.arg_nodes != 2 || (s != Shortcut::select && s != Shortcut::pick)) return no_side;
            return both(n.args[0], n.args[1]);
        }
        case Kind::control:
            if (n.arg_nodes < 1 || n.arg_nodes > 2 ||
                (n.control != measure_control && n.control != not_control && n.control != type_control))
                return no_side;
            return both(n.args[0], n.arg_nodes == 2 ? n.args[1] : nullptr);
        default:
            return no_side;
    }
}

// A comparator's body read as comparisons of values read from its arguments (integers, or
// numbers and texts by their ranks): each step a comparison of two sides, then the step its
// truth leads to, or the answer (yes, no). Each expression read is a run of steps whose exits
// are its truth: an either leads its condition's exits to its blocks' runs, any leads each
// expression's no to the next one, all each one's yes.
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
        int8_t then_ = yes, else_ = no;  // the next steps, or the answers
        // the sides' keys by value, once taken, and whether each reads the second argument
        const int32_t* left_keys = nullptr;
        const int32_t* right_keys = nullptr;
        bool left_second = false, right_second = false;
    };
    static constexpr size_t most_sides = 16, most_steps = 16;
    static constexpr int8_t yes = -1, no = -2;

    bool truth(int32_t first, int32_t second) const override {
        for (const Step* s = steps_.data();;) {
            const bool t = compare_numbers(s->op, s->left_keys[s->left_second ? second : first],
                                           s->right_keys[s->right_second ? second : first]);
            const int8_t next = t ? s->then_ : s->else_;
            if (next < 0) return next == yes;
            s = steps_.data() + next;
        }
    }

    // The first step of an expression of the body (in the tree b, its cells at code), its run
    // the steps from there to the last: -1 where it is no comparison of sides, nor an either,
    // any or all of such.
    int32_t read(const Node& n, Block& b, const Cell* code, Ref ctx) {
        if (steps_.size() >= most_steps || !as_read_after(n, code)) return -1;
        if (n.kind == Kind::paren) {
            if (!n.sub || !n.sub->single || !in_length(*n.sub, n.code)) return -1;
            Block& s = *n.sub;
            const Cell* inner = code_of(s, &n.code);
            return statement_as_read(s, inner, 0) ? read(*s.statements[0], s, inner, ctx) : -1;
        }
        if (n.kind != Kind::infix && n.kind != Kind::branch && n.kind != Kind::control) return -1;
        const Cell* named = slot_named(n, &n.code);
        if (!named || !same(named, &n.value)) return -1;
        if (n.kind == Kind::infix && (n.op == op_and || n.op == op_or)) {
            // Of two comparisons, logic! values, and and or answer as all and any do: the
            // left one's run leads its true (and) or its false (or) to the right one's.
            const int32_t k = read(*n.a, b, code, ctx);
            const int32_t r = k < 0 ? -1 : read(*n.b, b, code, ctx);
            if (r < 0) return -1;
            lead(k, r, n.op == op_and ? yes : no, r);
            return k;
        }
        if (n.kind == Kind::infix) {
            if (!is_comparison(n.op)) return -1;
            const int32_t l = side(*n.a, b, code, ctx), r = l < 0 ? -1 : side(*n.b, b, code, ctx);
            if (r < 0) return -1;
            steps_.push_back(Step{static_cast<IntegerOp>(n.op), int8_t(l), int8_t(r)});
            return static_cast<int32_t>(steps_.size()) - 1;
        }
        if (n.kind == Kind::control) return any_or_all(n, code, ctx);
        if (n.branch != Shortcut::either || !n.early || !n.sub || !n.sub2) return -1;
        const int32_t k = read(*n.args[0], b, code, ctx);
        if (k < 0) return -1;
        const int32_t then_ = chosen(*n.sub, n.args[1]->code, ctx);
        const int32_t else_ = then_ < 0 ? -1 : chosen(*n.sub2, n.args[2]->code, ctx);
        if (else_ < 0) return -1;
        lead(k, then_, yes, then_);
        lead(k, then_, no, else_);
        return k;
    }

    // Each side's key for each value, read in a frame laid out at base, the function's context
    // pointed at it, the value in both argument places: false where a step's two sides are not
    // both integers, both numbers (ordered, never tested for equality) or both texts of one
    // datatype. Numbers and texts are keyed by their rank among all the values their steps
    // compare, so that the keys order as the comparison's own action orders the values.
    bool take(const Cell* values, int32_t count, Cell* base, Ref ctx) {
        const size_t n = size_t(count);
        std::vector<Cell> read(sides_.size() * n);
        // A side written as an earlier one is, but for the argument it reads (b/id beside
        // a/id), has its values: both arguments hold the record here.
        std::vector<size_t> as_side(sides_.size());
        for (size_t j = 0; j < sides_.size(); ++j) {
            as_side[j] = j;
            for (size_t l = 0; l < j && as_side[j] == j; ++l)
                if (reads_alike(sides_[l], sides_[j], ctx)) as_side[j] = l;
        }
        for (int32_t i = 0; i < count; ++i) {
            base[0] = base[1] = values[i];
            for (size_t j = 0; j < sides_.size(); ++j) {
                const Side& d = sides_[j];
                if (as_side[j] != j) read[j * n + size_t(i)] = read[as_side[j] * n + size_t(i)];
                else if (!side_value(*d.node, *d.block, d.code, &read[j * n + size_t(i)])) return false;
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
        // A pool ranks each side's values once: a side sharing another's values (b/name beside
        // a/name) takes that one's keys.
        auto own = [&](std::vector<size_t>& pool) {
            for (size_t& j : pool) j = as_side[j];
            std::sort(pool.begin(), pool.end());
            pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
        };
        own(numbers);
        own(texts);
        if (!numbers.empty()) rank_numbers(read, n, numbers);
        if (!texts.empty()) rank_texts(read, n, texts);
        for (size_t j = 0; j < sides_.size(); ++j)
            if (as_side[j] != j) std::copy_n(keys_.data() + as_side[j] * n, n, keys_.data() + j * n);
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
        } else if (steps_.size() > 1 && n >= levels_from) {
            by_levels(n);
        }
        return true;
    }

    // The statements of a body before its last: each must set a local, once, from reads of one
    // argument (no other local set here), which is then a key of that argument: where the
    // last statement's side is that local, the side is the value it was set from.
    bool set_locals(Block& q, const Cell* code, Ref ctx) {
        const size_t last = q.statements.size() - 1;
        for (size_t k = 0; k < last; ++k) {
            const Node& s = *q.statements[k];
            if (s.kind != Kind::set_word || !(s.flags & flag::local) || !s.a || word::binding_of(&s.code) != ctx) return false;
            const int32_t i = word::index_of(&s.code);
            if (i < 2 || i >= 64 || (set_ >> i & 1)) return false;
            set_ |= uint64_t(1) << i;
        }
        for (size_t k = 0; k < last; ++k) {
            const Node& s = *q.statements[k];
            const uint32_t reads = side_reads(*s.a, ctx, code, set_);
            if (reads != 1 && reads != 2) return false;
            set_values_[size_t(word::index_of(&s.code))] = Side{s.a, &q, code, reads == 2};
        }
        return true;
    }

private:
    std::vector<Side> sides_;
    uint64_t set_ = 0;                // the locals the body sets, by their places in the frame
    std::array<Side, 64> set_values_{};  // the side each of them is set from
    std::vector<Step> steps_;
    std::vector<int32_t> keys_;
    std::vector<int32_t> levels_keys_;  // the records' ranks where by_levels finds the order

    // A program of several steps that orders records by one key, then by another where the
    // first is equal, and so on (`either a/1 = b/1 [a/2 < b/2] [a/1 > b/1]`, an any of a
    // comparison and an all), is one comparison of ranks: each record's rank in that order
    // becomes its one key (first_keys and second_keys), so a sort compares two numbers where it
    // ran the steps. Each step must compare one key of the first argument with the same key of
    // the second, so that its truth follows from the sign of their difference alone; the
    // program is then run on every choice of a sign for each key, and its answers must be
    // settled by the keys one after another: by the first whose sign is not zero, each way of
    // it one answer, or, all zero, one answer for equal records. Nothing is set otherwise.
    // Fewer records make fewer comparisons than working the order out costs (some thousands
    // of instructions for three or four keys).
    static constexpr size_t levels_from = 32;
    void by_levels(size_t n) {
        constexpr size_t most_levels = 6;
        std::vector<const int32_t*> levels;  // each key compared, by its values
        std::vector<uint8_t> level_of(steps_.size());
        for (size_t k = 0; k < steps_.size(); ++k) {
            const Step& s = steps_[k];
            if (s.left_second == s.right_second || !same_keys(s.left_keys, s.right_keys, n)) return;
            size_t l = 0;
            while (l < levels.size() && !same_keys(levels[l], s.left_keys, n)) ++l;
            if (l == levels.size()) {
                if (levels.size() == most_levels) return;
                levels.push_back(s.left_keys);
            }
            level_of[k] = uint8_t(l);
        }
        // Every choice of signs (-1, 0, 1: the first argument's key against the second's),
        // as a number of base 3, and the program's answer for it.
        const size_t m = levels.size();
        size_t choices = 1;
        for (size_t l = 0; l < m; ++l) choices *= 3;
        std::vector<int8_t> signs(choices * m);
        std::vector<uint8_t> answer(choices);
        for (size_t c = 0; c < choices; ++c) {
            int8_t* sign = &signs[c * m];
            for (size_t l = 0, rest = c; l < m; ++l, rest /= 3) sign[l] = int8_t(int32_t(rest % 3) - 1);
            const Step* s = steps_.data();
            for (size_t walked = 0;; ++walked) {
                if (walked > steps_.size()) return;
                const int8_t d = sign[level_of[size_t(s - steps_.data())]];
                const bool t = s->left_second ? compare_numbers(s->op, 0, int32_t(d)) : compare_numbers(s->op, int32_t(d), 0);
                const int8_t next = t ? s->then_ : s->else_;
                if (next < 0) {
                    answer[c] = next == yes;
                    break;
                }
                s = steps_.data() + next;
            }
        }
        // The keys in the order that settles the answers, each with the answer its negative
        // sign gives (true: ascending), and the answer for equal records.
        std::vector<uint8_t> live(choices, 1), used(m, 0);
        std::vector<std::pair<size_t, bool>> order;
        bool equal_answer = false;
        for (;;) {
            int32_t one = -1;
            bool settled = true;
            for (size_t c = 0; c < choices; ++c) {
                if (!live[c]) continue;
                if (one < 0) one = answer[c];
                else if (answer[c] != one) settled = false;
            }
            if (settled) {
                equal_answer = one == 1;
                break;
            }
            size_t found = m;
            bool ascending = false;
            for (size_t l = 0; l < m && found == m; ++l) {
                if (used[l]) continue;
                int32_t below = -1, above = -1;
                bool fits = true;
                for (size_t c = 0; c < choices && fits; ++c) {
                    const int8_t d = signs[c * m + l];
                    if (!live[c] || d == 0) continue;
                    int32_t& seen = d < 0 ? below : above;
                    if (seen < 0) seen = answer[c];
                    else fits = seen == answer[c];
                }
                if (fits && below >= 0 && above >= 0 && below != above) {
                    found = l;
                    ascending = below == 1;
                }
            }
            if (found == m) return;
            used[found] = 1;
            order.emplace_back(found, ascending);
            for (size_t c = 0; c < choices; ++c)
                if (signs[c * m + found] != 0) live[c] = 0;
        }
        // Each record's rank in that order: equal ranks for records equal on every key.
        auto before = [&](uint32_t x, uint32_t y) {
            for (const auto& [l, ascending] : order) {
                const int32_t p = levels[l][x], q = levels[l][y];
                if (p != q) return ascending ? p < q : p > q;
            }
            return false;
        };
        std::vector<uint32_t> sorted(n);
        for (uint32_t i = 0; i < uint32_t(n); ++i) sorted[i] = i;
        std::sort(sorted.begin(), sorted.end(), before);
        levels_keys_.resize(n);
        int32_t rank = 0;
        for (size_t k = 0; k < n; ++k) {
            if (k > 0 && before(sorted[k - 1], sorted[k])) ++rank;
            levels_keys_[sorted[k]] = rank;
        }
        first_keys = second_keys = levels_keys_.data();
        relation = equal_answer ? Relation::less_equal : Relation::less;
    }

    // Whether two sides give one value wherever both arguments hold one record: the same
    // cells but for a word looked up that names either argument where the other names either,
    // and texts of the same characters. A word is looked up in the cells of the expression and
    // of its parens, and at a path's head; a path's other words are names, which must be the
    // same. Sides calling a function are not compared: it may take a word as it is written.
    static bool reads_alike(const Side& x, const Side& y, Ref ctx) {
        const Node& m = *x.node;
        const Node& n = *y.node;
        if (calls_function(m) || calls_function(n) || m.end - m.pos != n.end - n.pos || m.pos < 0 || n.pos < 0) return false;
        return cells_alike(x.code + m.pos, y.code + n.pos, m.end - m.pos, ctx, 0);
    }
    static bool calls_function(const Node& n) {
        if (n.kind == Kind::function) return true;
        if (n.kind == Kind::paren) return !n.sub || n.sub->statements.empty() || calls_function(*n.sub->statements[0]);
        if (n.kind == Kind::infix) return (n.a && calls_function(*n.a)) || (n.b && calls_function(*n.b));
        for (int32_t k = 0; k < n.arg_nodes; ++k)
            if (calls_function(*n.args[k])) return true;
        return false;
    }
    static bool cells_alike(const Cell* x, const Cell* y, int32_t count, Ref ctx, int32_t depth) {
        for (int32_t k = 0; k < count; ++k)
            if (!cell_alike(x[k], y[k], ctx, depth, true)) return false;
        return true;
    }
    static bool argument_q(const Cell& w, Ref ctx) {
        return (w.is(Type::word) || w.is(Type::get_word)) && word::binding_of(&w) == ctx && word::index_of(&w) >= 0 &&
               word::index_of(&w) <= 1;
    }
    static bool cell_alike(const Cell& x, const Cell& y, Ref ctx, int32_t depth, bool looked_up) {
        if (same(&x, &y)) return true;
        const Type t = x.type();
        if (t != y.type()) return false;
        if (scalar::any_word_q(t)) return looked_up && argument_q(x, ctx) && argument_q(y, ctx);
        if (string::family_q(t)) return same_text(x, y);
        if ((t != Type::path && t != Type::get_path && t != Type::paren) || depth >= 4) return false;
        const int32_t hx = series::head(&x), hy = series::head(&y);
        const int32_t count = series::buffer_length(&x) - hx;
        if (hx < 0 || hy < 0 || count != series::buffer_length(&y) - hy) return false;
        const Cell* cx = block::head(&x);
        const Cell* cy = block::head(&y);
        if (t == Type::paren) return cells_alike(cx, cy, count, ctx, depth + 1);
        for (int32_t k = 0; k < count; ++k)
            if (!cell_alike(cx[k], cy[k], ctx, depth + 1, k == 0 || cx[k].is(Type::get_word))) return false;
        return true;
    }
    static bool same_text(const Cell& x, const Cell& y) {
        memory::SeriesBuffer* bx = series::buffer(&x);
        memory::SeriesBuffer* by = series::buffer(&y);
        const int32_t hx = series::head(&x), hy = series::head(&y);
        if (bx->unit() != by->unit() || hx < 0 || hy < 0) return false;
        const size_t shift = series::unit_shift(bx->unit());
        const size_t from_x = size_t(hx) << shift, from_y = size_t(hy) << shift;
        if (from_x > bx->used_bytes() || from_y > by->used_bytes()) return false;
        const size_t bytes = bx->used_bytes() - from_x;
        return bytes == by->used_bytes() - from_y && std::memcmp(bx->head_ptr() + from_x, by->head_ptr() + from_y, bytes) == 0;
    }

    static bool same_keys(const int32_t* a, const int32_t* b, size_t n) {
        return a == b || std::memcmp(a, b, n * sizeof(int32_t)) == 0;
    }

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
        // The places met, in a table of open addressing: each slot a place and its text's
        // number plus one (0 for a free slot), at least half the slots free.
        int32_t bits = 4;
        while ((size_t(1) << bits) < 2 * sides.size() * n) ++bits;
        const size_t mask = (size_t(1) << bits) - 1;
        std::vector<uint64_t> met_place(mask + 1);
        std::vector<uint32_t> met_text(mask + 1);
        for (size_t j : sides)
            for (size_t i = 0; i < n; ++i) {
                Cell* c = &read[j * n + i];
                const uint64_t place = uint64_t(series::node(c)) << 32 | uint32_t(series::head(c));
                size_t h = size_t((place * 0x9E3779B97F4A7C15ull) >> (64 - bits));
                while (met_text[h] && met_place[h] != place) h = (h + 1) & mask;
                if (met_text[h]) {
                    text[j * n + i] = met_text[h] - 1;
                    continue;
                }
                met_place[h] = place;
                met_text[h] = uint32_t(starts.size());
                text[j * n + i] = uint32_t(starts.size() - 1);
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

    // A side's value for the record in the frame: its plain step's, or, for a paren that is no
    // plain value or a call, its expression's or the function's (false where it cannot be had
    // with no frame: the calls are then made).
    static bool side_value(const Node& n, Block& b, const Cell* code, Cell* out) {
        if (n.kind == Kind::paren && !(n.flags & flag::plain)) {
            Block& s = *n.sub;
            if (!in_length(s, n.code)) return false;
            const Cell* inner = code_of(s, &n.code);
            return statement_as_read(s, inner, 0) && side_value(*s.statements[0], s, inner, out);
        }
        if (n.kind != Kind::function) return n.plain(b, n, code, out);
        const Cell* named = slot_named(n, &n.code);
        if (!named || !same(named, &n.value)) return false;
        Cell args[2];
        for (int32_t k = 0; k < n.arg_count; ++k)
            if (!n.args[k]->plain(b, *n.args[k], code, &args[k])) return false;
        return apply_quick(n.value, args, n.arg_count, out);
    }

    int32_t side(const Node& n, Block& b, const Cell* code, Ref ctx) {
        if (sides_.size() >= most_sides) return -1;
        const uint32_t reads = side_reads(n, ctx, code, set_);
        if (reads == reads_set_local && (n.shape == local_leaf || n.shape == word_leaf)) {
            sides_.push_back(set_values_[size_t(word::index_of(&n.code))]);
            return static_cast<int32_t>(sides_.size()) - 1;
        }
        if (reads == 3 || reads == ~0u || (reads & reads_set_local)) return -1;  // (none read: a constant, one key for all)
        sides_.push_back(Side{&n, &b, code, reads == 2});
        return static_cast<int32_t>(sides_.size()) - 1;
    }
    // The step of a block an either chooses, of one expression, as read.
    int32_t chosen(Block& s, const Cell& block, Ref ctx) {
        if (!s.single || s.statements.size() != 1 || !in_length(s, block)) return -1;
        const Cell* code = code_of(s, &block);
        if (!statement_as_read(s, code, 0)) return -1;
        return read(*s.statements[0], s, code, ctx);
    }
    // The steps from..to - 1 (an expression's run) that end in the answer exit lead to step
    // next instead.
    void lead(int32_t from, int32_t to, int8_t exit, int32_t next) {
        for (int32_t k = from; k < to; ++k) {
            Step& s = steps_[size_t(k)];
            if (s.then_ == exit) s.then_ = int8_t(next);
            if (s.else_ == exit) s.else_ = int8_t(next);
        }
    }
    // any or all of a block written out, each expression of it read: each one's run leads its
    // false (any) or its true (all) to the next one's. Their values are logic! values, so that
    // any's none, when none is true, answers as false does.
    int32_t any_or_all(const Node& n, const Cell* cells, Ref ctx) {
        if ((n.control != any_control && n.control != all_control) || !n.sub || n.arg_nodes != 1 ||
            !as_read_after(*n.args[0], cells))
            return -1;
        Block& s = *n.sub;
        const Cell& block = n.args[0]->code;
        if (s.statements.empty() || s.statements.back()->end != s.tail || !in_length(s, block)) return -1;
        const Cell* code = code_of(s, &block);
        const int8_t passed = n.control == any_control ? no : yes;
        const auto first = static_cast<int32_t>(steps_.size());
        int32_t last = -1;
        for (size_t k = 0; k < s.statements.size(); ++k) {
            if (!statement_as_read(s, code, int32_t(k))) return -1;
            const int32_t at = read(*s.statements[k], s, code, ctx);
            if (at < 0) return -1;
            if (last >= 0) lead(last, at, passed, at);
            last = at;
        }
        return first;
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
    if (!q || q->tail != tail || q->statements.empty() || q->statements.back()->end != tail) return nullptr;
    const Cell* code = code_of(*q, &body);
    for (size_t k = 0; k < q->statements.size(); ++k)
        if (!statement_as_read(*q, code, int32_t(k))) return nullptr;
    const Cell* types = block::head(cache);
    if (count < 1) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (!typeset_has(types, values[i].type()) || !typeset_has(types + 1, values[i].type())) return nullptr;
    // The body read, then each value's sides, in the frame a call with the value as both
    // arguments would have (a word after an expression is looked at in it, as the call would).
    Cell* base = stack::arguments_top + 1;
    if (!room_for_quick(base + frame_cells)) return nullptr;
    base[0] = base[1] = values[0];
    const uint32_t refinements = plan::refinement_bits(p);
    for (int32_t i = 0; i < places; ++i) base[2 + i] = refinements >> i & 1 ? logic::shared_false : none::shared;
    for (int32_t i = 0; i < locals; ++i) base[2 + places + i] = i == 0 ? logic::shared_false : none::shared;
    const Ref ctx = function::context_of(&f);
    Cell* ctx_cell = context::cell_of(ctx);
    const Ref saved = context::values_node_in(ctx_cell);
    context::set_values_node_in(ctx_cell, memory::ref(base));
    auto program = std::make_unique<KeyProgram>();
    // The frame is taken into the stack meanwhile: a side's call lays out its own above it.
    Cell* const saved_top = stack::arguments_top;
    stack::arguments_top = base + frame_cells - 1;
    const bool keys = program->set_locals(*q, code, ctx) && program->read(*q->statements.back(), *q, code, ctx) == 0 &&
                      program->take(values, count, base, ctx);
    stack::arguments_top = saved_top;
    context::set_values_node_in(ctx_cell, saved);
    if (!keys) return nullptr;
    return program;
}

}  // namespace zuv::interpreter::compiled
