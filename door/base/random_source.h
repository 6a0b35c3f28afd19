// The door's random numbers: uniform in [0, 1), seeded once from the time of day.
#pragma once

#include <cstdint>
#include <random>

namespace pegola {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform draw from [0, 1).
    virtual double next_unit() = 0;
};

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
    double next_unit() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

    // std::mt19937's very parameters and so its numbers, with its 624 words held as 32 bits: std::mt19937
    // keeps them in uint_fast32_t, 64 bits here, 5 KB of the stack of main written at the seeding.
    using Engine = std::mersenne_twister_engine<std::uint32_t, 32, 624, 397, 31, 0x9908b0df, 11, 0xffffffff, 7,
                                                0x9d2c5680, 15, 0xefc60000, 18, 1812433253>;

private:
    Engine engine_;
};

} // namespace pegola
