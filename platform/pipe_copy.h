// What another program writes into a pipe, taken into a file for as long as it writes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/status.h"

namespace files {

// A new pipe whose ends close on exec, so that only a child handed one of them holds it.
Status make_pipe(Descriptor* read_end, Descriptor* write_end);

// Turns a chunk read from the pipe into the bytes to write, which may live in `room`.
using ChunkChange = std::function<std::string_view(std::string_view chunk, std::string& room)>;

// Copies what arrives on the pipe `from` into the file `to` until the writer closes its end,
// each chunk as `change` makes it when there is one; unchanged bytes go over without a trip
// through this program where the kernel can splice them. A write that fails is returned, and the
// rest is read and dropped meanwhile, so that the writer is not left blocked. A read that fails
// is returned at once: the caller then closes the pipe, which ends a writer still writing into
// it. Throws signals::Ending when a signal ends this program meanwhile.
Status copy_from_pipe(int from, int to, const ChunkChange& change = {});

}  // namespace files
