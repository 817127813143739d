// The generator's sequence (against a twister anchored on the standard library's
// reference engine), the bounded draw's rejection rule, and the secure draw.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "runtime/random.h"

namespace random_test {

namespace rnd = zuv::random;

namespace {

// A plain twister in which the two ways the runtime's generator departs from the
// reference can be switched: how right shifts treat the sign, and whether seeding leaves
// the first draw to the seeded words or to a twist. With reference settings it must be
// the standard engine, which pins every constant and index the two have in common.
class Twister {
public:
    Twister(std::uint32_t seed, bool arithmetic, bool twist_first) : arithmetic_(arithmetic) {
        s_[0] = seed;
        for (int i = 1; i < 624; ++i) s_[i] = 1812433253u * (s_[i - 1] ^ shr(s_[i - 1], 30)) + i;
        i_ = twist_first ? 624 : 0;
    }
    std::uint32_t operator()() {
        if (i_ == 624) {
            for (int k = 0; k < 624; ++k) {
                std::uint32_t y = (s_[k] & 0x80000000u) | (s_[(k + 1) % 624] & 0x7FFFFFFFu);
                s_[k] = s_[(k + 397) % 624] ^ shr(y, 1) ^ ((y & 1) ? 0x9908B0DFu : 0);
            }
            i_ = 0;
        }
        std::uint32_t y = s_[i_++];
        y ^= shr(y, 11);
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        return y ^ shr(y, 18);
    }

private:
    std::uint32_t shr(std::uint32_t x, int k) const {
        return arithmetic_ ? static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> k) : x >> k;
    }
    bool arithmetic_;
    std::array<std::uint32_t, 624> s_{};
    int i_ = 0;
};

// Hands out the given draws in order and counts them.
struct Script {
    std::vector<std::int32_t> draws;
    std::size_t taken = 0;
    std::int32_t operator()() { return draws.at(taken++); }
};

}  // namespace

TEST(Random, ReferenceSettingsOfTheModelAreTheStandardEngine) {
    Twister model(5489, false, true);
    std::mt19937 reference(5489);
    EXPECT_EQ(model(), 3499211612u);  // the published first output for seed 5489
    reference();
    for (int i = 1; i < 2000; ++i) ASSERT_EQ(model(), reference()) << "draw " << i;
}

TEST(Random, SequenceIsTheArithmeticShiftTwisterDrawingSeededWordsFirst) {
    // Across two twists, for seeds whose state words take either sign.
    for (std::int32_t seed : {5489, rnd::start_seed, -1, INT_MIN, 0, INT_MAX}) {
        rnd::seed(seed);
        Twister model(static_cast<std::uint32_t>(seed), true, false);
        for (int i = 0; i < 1500; ++i) ASSERT_EQ(static_cast<std::uint32_t>(rnd::next()), model()) << seed << " draw " << i;
    }
}

TEST(Random, KnownDrawsAfterSeeding) {
    // The first draw after seeding 5489 tempers 5489 itself: 46662977, which is also what
    // the reference tempering gives, because 5489 and its partial temperings are positive.
    // The 625th draw is the first one after a twist.
    rnd::seed(5489);
    std::vector<std::int32_t> got;
    for (int i = 0; i < 1000; ++i) got.push_back(rnd::next());
    EXPECT_EQ(got[0], 46662977);
    EXPECT_EQ(got[1], 1228475205);
    EXPECT_EQ(got[2], 1486624396);
    EXPECT_EQ(got[624], 31526908);
    EXPECT_EQ(got[999], 1712099410);

    // All ones: the first tempering step cancels every bit.
    rnd::seed(-1);
    EXPECT_EQ(rnd::next(), 0);
}

TEST(Random, StartStateIsTheStartSeedAndAFixedHashSeed) {
    rnd::seed(42);
    rnd::next();
    rnd::init_state();
    EXPECT_EQ(rnd::next(), 1573102752);
    EXPECT_EQ(rnd::next(), 2054623780);
    EXPECT_NE(rnd::hash_seed(), 0u);
    const std::uint32_t h = rnd::hash_seed();
    rnd::init_state();
    EXPECT_EQ(rnd::hash_seed(), h);
}

TEST(Random, DrawsAreNeverNegative) {
    rnd::seed(INT_MIN);
    bool high_half = false;
    for (int i = 0; i < 20000; ++i) {
        std::int32_t d = rnd::next();
        ASSERT_GE(d, 0);
        high_half |= d >= 0x40000000;
    }
    EXPECT_TRUE(high_half);  // the full 31 bits are reached
    for (int i = 0; i < 256; ++i) ASSERT_GE(rnd::secure_int(), 0);
}

TEST(Random, RejectionRuleOverScriptedDraws) {
    constexpr std::int32_t top = INT_MAX;
    struct Case {
        std::int32_t n;
        std::vector<std::int32_t> draws;
        std::int32_t result;
        std::size_t taken;
    } cases[] = {
        {0, {}, 0, 0},                                   // no draw at all
        {1, {0}, 1, 1},
        {1, {top - 1}, 1, 1},
        {1, {top, 7}, 1, 2},                             // limit is top: top itself is redrawn
        {3, {top, top - 1, top - 2}, 3, 3},              // limit 2147483646
        {3, {5}, 3, 1},
        {10, {top - 7, top - 8}, 10, 2},                 // limit 2147483640: draw % 10 + 1
        {top, {top, 0}, 1, 2},                           // limit top - 0: only top is redrawn
        {top, {top - 1}, top, 1},
        {-1, {top, 123}, -1, 2},
        {-3, {top, 5}, -3, 2},                           // as for 3, negated
        {-top, {top - 1}, -top, 1},
        {INT_MIN, {0}, -1, 1},                           // -1 minus one raw draw
        {INT_MIN, {top}, INT_MIN, 1},                    // no rejection
    };
    for (Case c : cases) {
        Script s{c.draws};
        EXPECT_EQ(rnd::int_with(s, c.n), c.result) << "n " << c.n;
        EXPECT_EQ(s.taken, c.taken) << "n " << c.n;
    }
}

TEST(Random, BoundedDrawsCoverExactlyTheirRange) {
    rnd::seed(2024);
    struct Case {
        std::int32_t n, low, high;
    } cases[] = {{1, 1, 1}, {-1, -1, -1}, {6, 1, 6}, {-6, -6, -1}};
    for (const Case& c : cases) {
        for (bool secure : {false, true}) {
            std::set<std::int32_t> seen;
            for (int i = 0; i < 600; ++i) seen.insert(rnd::int_(secure, c.n));
            EXPECT_EQ(*seen.begin(), c.low) << c.n << " secure " << secure;
            EXPECT_EQ(*seen.rbegin(), c.high) << c.n << " secure " << secure;
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1)) << c.n;
        }
    }
    for (int i = 0; i < 200; ++i) {
        std::int32_t r = rnd::int_(false, INT_MIN);
        ASSERT_LT(r, 0);
        std::int32_t s = rnd::int_(true, INT_MAX);
        ASSERT_GE(s, 1);
    }
}

TEST(Random, ZeroBoundLeavesTheSequenceAlone) {
    rnd::seed(77);
    std::int32_t first = rnd::next();
    rnd::seed(77);
    EXPECT_EQ(rnd::int_(false, 0), 0);
    EXPECT_EQ(rnd::next(), first);
}

TEST(Random, SecureDrawsAreNotARepeatedValue) {
    std::set<std::int32_t> seen;
    for (int i = 0; i < 32; ++i) seen.insert(rnd::secure_int());
    EXPECT_GT(seen.size(), 16u);
}

}  // namespace random_test
