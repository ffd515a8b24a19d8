// SPDX-License-Identifier: MIT
// The blocking sleep of the platform layer, the same cases on every platform.

#include <cgplatform_p.h>

#include <doctest.h>

#include <chrono>
#include <climits>

TEST_CASE("sleep")
{
    // Nothing to wait returns at once; Win32's Sleep() would take a negative count as an almost
    // endless wait. Any other wait lasts at least as long as asked.
    struct Row
    {
        const char *name;
        int ms;
        long long minimumMs;
        long long maximumMs;
    };
    const Row rows[] = {
        { "0 ms", 0, 0, 1000 }, { "-1 ms", -1, 0, 1000 },  { "INT_MIN ms", INT_MIN, 0, 1000 },
        { "1 ms", 1, 1, 1000 }, { "50 ms", 50, 50, 2500 },
    };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            CgPlatform::sleepMilliseconds(row.ms);
            const auto elapsed = Clock::now() - start;
            INFO("slept " << std::chrono::duration<double, std::milli>(elapsed).count() << " ms");
            CHECK(elapsed >= std::chrono::milliseconds(row.minimumMs));
            CHECK(elapsed <= std::chrono::milliseconds(row.maximumMs));
        }
    }
}
