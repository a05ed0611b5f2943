// PGP's results taken into the reply: in its place, or below its header block, with the
// reply's line ends.
#pragma once

#include <optional>
#include <string>

#include "common/line_ends.h"
#include "frontend/reply.h"
#include "frontend/session.h"
#include "platform/process.h"
#include "platform/status.h"

// Whether the file `path` has a line end that is not of `style`, in `found`.
Status has_other_line_ends(const std::string& path, LineEndStyle style, bool* found);

// Puts PGP's `result` in the place of the reply's body, below its header block as the command
// found it (PGP worked on a copy of the body, and never on the reply), its line ends made
// `line_ends` when given; tells what went wrong: that the reply was kept, or that it was
// replaced and its old bytes could not be overwritten.
void install_result(Session& session, const Reply& reply, const std::string& result,
                    std::optional<LineEndStyle> line_ends = {});
// Gives the message that PGP rewrote whole the line ends `style`, told as install_result() tells.
void convert_line_ends(Session& session, const std::string& message, LineEndStyle style);

// Puts PGP's output file `result`, when PGP wrote one in this run, in the place of the message's
// body (all after its header block); otherwise the message keeps its bytes. The output of a PGP
// killed by a signal is never taken: it may be cut short. A PGP that succeeded without a result
// is told as `missing` ("PGP wrote no signed text"). A `result` that was not put in place stays
// where it is, for the caller's work file to remove.
void take_result(Session& session, const std::string& result, const Reply& reply,
                 const process::Launch& launch, const char* missing);
