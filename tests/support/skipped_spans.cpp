#include "skipped_spans.h"

#include <cstdio>

namespace tavik::test {

// Lines for spans before `begin` (a seek walk's, or a span a later line
// repeats) say nothing of this run's bytes and are passed over.
std::vector<std::uint8_t> BytesLessSkipped(const std::uint8_t* file, std::size_t size,
                                           std::size_t begin,
                                           const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> kept;
    std::size_t from = begin < size ? begin : size;
    for (const std::string& line : lines) {
        unsigned at = 0;
        unsigned skipped = 0;
        if (std::sscanf(line.c_str(), "Lost frame sync at 0x%X, skipped %u bytes", &at, &skipped) !=
                2 ||
            at < from || skipped > size || at > size - skipped) {
            continue;
        }
        kept.insert(kept.end(), file + from, file + at);
        from = at + skipped;
    }
    kept.insert(kept.end(), file + from, file + size);
    return kept;
}

}  // namespace tavik::test
