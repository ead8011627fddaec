// The text of a list document written on several threads at once and taken
// in blocks, in order, as they are done: byte for byte what
// Root::MarshalYAML writes.
//
// The items of each list are cut into runs of a few thousand; each run is
// written by a writer of its own that takes up where the run before it
// ends (yaml::Writer::Continue), and is one block. A document of a single
// run is written on the calling thread, with no thread started. The
// threads block every signal but those of a crash, so that a signal meant
// for the run never lands on one of them, and have a stack as deep as the
// run's work (work_stack.h).
#pragma once

#include <memory>

#include "lorvex/root.h"
#include "lorvex/yaml_write.h"

namespace lorvex {

// Starts writing the text of `root`, setting its flags in place as
// MarshalYAML does on the way. `root` is read, and must not change, until
// Next has given the last block and returned false, MakeAll has returned,
// or the source is destroyed; the blocks stay valid as long as the source
// lives.
std::unique_ptr<yaml::BlockSource> MarshalYAMLInBlocks(Root& root);

}  // namespace lorvex
