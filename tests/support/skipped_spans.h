// What a run that passed damage delivers: the file's bytes from where it
// began, less the spans the reader's "Lost frame sync" lines say it skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

std::vector<std::uint8_t> BytesLessSkipped(const std::uint8_t* file, std::size_t size,
                                           std::size_t begin,
                                           const std::vector<std::string>& lines);

}  // namespace tavik::test
