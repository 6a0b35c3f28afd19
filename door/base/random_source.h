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

private:
    std::mt19937 engine_;
};

} // namespace pegola
