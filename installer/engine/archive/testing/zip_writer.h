// A tiny ZIP writer for tests: stored members, UTF-8 names written exactly as
// given (hostile ones included), directory members for names ending in '/'.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kes::testing {

class ZipWriter {
public:
    ZipWriter& file(std::string name, std::string content) {
        members_.push_back({std::move(name), std::move(content)});
        return *this;
    }
    ZipWriter& dir(std::string name) {  // name ends in '/'
        members_.push_back({std::move(name), {}});
        return *this;
    }

    std::string bytes() const {
        std::string out, central;
        for (const auto& [name, content] : members_) {
            const std::uint32_t crc =
                static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                 static_cast<uInt>(content.size())));
            const bool is_dir = !name.empty() && name.back() == '/';
            const auto offset = static_cast<std::uint32_t>(out.size());
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, 0x0800);  // UTF-8 name
            put16(out, 0);       // stored
            put16(out, 0);
            put16(out, 0x21);    // 1980-01-01
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(content.size()));
            put32(out, static_cast<std::uint32_t>(content.size()));
            put16(out, static_cast<std::uint16_t>(name.size()));
            put16(out, 0);
            out += name;
            out += content;

            put32(central, 0x02014b50);
            put16(central, 20);
            put16(central, 20);
            put16(central, 0x0800);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0x21);
            put32(central, crc);
            put32(central, static_cast<std::uint32_t>(content.size()));
            put32(central, static_cast<std::uint32_t>(content.size()));
            put16(central, static_cast<std::uint16_t>(name.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, is_dir ? 0x10 : 0x20);
            put32(central, offset);
            central += name;
        }
        const auto cd_offset = static_cast<std::uint32_t>(out.size());
        out += central;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint16_t>(members_.size()));
        put16(out, static_cast<std::uint16_t>(members_.size()));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, cd_offset);
        put16(out, 0);
        return out;
    }

private:
    static void put16(std::string& s, std::uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    }
    static void put32(std::string& s, std::uint32_t v) {
        put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
        put16(s, static_cast<std::uint16_t>(v >> 16));
    }
    std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace kes::testing
