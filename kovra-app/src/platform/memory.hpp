#pragma once

// How the process's allocator hands memory back to the system.

namespace kovra::app::platform {

// Makes every block of 256 KiB or more a mapping of its own, returned to the system as soon as it
// is freed. By default the C library raises that limit to the size of the largest block freed so
// far (up to 32 MiB): after a large mesh's first temporaries the next ones come from the heap's
// arenas, and once freed they stay with the process, so its size kept most of what a body's
// arrival had ever held at once. Called once at the start, before any thread runs.
void return_large_blocks_promptly() noexcept;

} // namespace kovra::app::platform
