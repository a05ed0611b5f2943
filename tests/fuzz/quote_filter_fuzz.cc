// Fuzzes the quote filter against the plain model of its rules in tests/models. The input is fed
// in chunks whose sizes the fuzzer picks too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/quote_filter.h"
#include "tests/models/quote_filter_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 97;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  QuoteFilter filter;
  std::string out;
  for (std::size_t at = 0; at < input.size(); at += chunk)
    filter.feed(std::string_view(input).substr(at, chunk), out);
  filter.finish(out);
  if (out != quote_filter_model::filtered(input)) std::abort();
  return 0;
}
