/*
 * Fixes the seed at the first TestSeed call and returns it for the rest of the process. That call
 * also hands gtest a listener, which gtest then owns, so failures print the seed only once
 * something has asked for it.
 */
#include "support/TestSeed.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

class TestSeedPrinter final : public ::testing::EmptyTestEventListener {
public:
    explicit TestSeedPrinter(uint32_t seed) : m_seed(seed) {}
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (test.result()->Failed()) std::printf("The test ran with LUMO_TEST_SEED=%u\n", m_seed);
    }

private:
    uint32_t m_seed;
};

uint32_t ReadTestSeed()
{
    const char* text = std::getenv("LUMO_TEST_SEED");
    if (text == nullptr || *text == '\0') return kDefaultTestSeed;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // "12x" stops at the x and 4294967296 is one past the largest seed, so both give the default.
    if (*end != '\0' || value > UINT32_MAX) {
        std::printf("LUMO_TEST_SEED=%s is not a 32-bit number: the tests use %u\n", text, kDefaultTestSeed);
        return kDefaultTestSeed;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

uint32_t TestSeed()
{
    static const uint32_t seed = [] {
        const uint32_t value = ReadTestSeed();
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestSeedPrinter(value));
        return value;
    }();
    return seed;
}

} // namespace lumo::test
