// The part of libFuzzer's input splitter the fuzz targets use, for building them without clang. Each call
// takes its bytes as libFuzzer's does (integers from the end of the input, strings from the front, a backslash
// not followed by another ending a string), so a seed replays exactly the path it took under the fuzzer.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class FuzzedDataProvider {
public:
    FuzzedDataProvider(const std::uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}

    std::size_t remaining_bytes() const { return remaining_; }

    template <typename T>
    T ConsumeIntegralInRange(T min, T max)
    {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        std::uint64_t result = 0;
        for (std::size_t offset = 0; offset < sizeof(T) * CHAR_BIT && (range >> offset) > 0 && remaining_ != 0;
             offset += CHAR_BIT) {
            --remaining_;
            result = (result << CHAR_BIT) | data_[remaining_];
        }
        if (range != std::numeric_limits<std::uint64_t>::max()) result %= range + 1;
        return static_cast<T>(static_cast<std::uint64_t>(min) + result);
    }

    template <typename T>
    T ConsumeIntegral()
    {
        return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    bool ConsumeBool() { return (ConsumeIntegral<std::uint8_t>() & 1) != 0; }

    std::string ConsumeRandomLengthString(std::size_t max_length)
    {
        std::string result;
        for (std::size_t i = 0; i < max_length && remaining_ != 0; ++i) {
            char next = static_cast<char>(take_front());
            if (next == '\\' && remaining_ != 0) {
                next = static_cast<char>(take_front());
                if (next != '\\') break;
            }
            result += next;
        }
        return result;
    }

private:
    std::uint8_t take_front()
    {
        --remaining_;
        return *data_++;
    }

    const std::uint8_t* data_;
    std::size_t remaining_;
};
