#pragma once

#include <cstddef>
#include <string>

namespace process_memory {

// A year of transactions makes an answer of megabytes. By default glibc maps blocks that large afresh and hands
// freed memory back to the kernel at once, so every such command pays for page faults on memory it had a moment
// ago. Keeping freed memory in the process (up to a bound) lets later commands reuse it. Called once at start-up.
void keep_freed_memory_for_reuse();

// Gives `text` room for `size` bytes and asks the kernel to back that room with 2 MiB pages where it can. Fresh
// memory costs one fault on its first touch of each 4 KiB page, so filling a text of 67 MB in small pages pays
// 16,000 faults, which on this kind of machine takes longer than writing the text itself. Room never written is
// never given memory, so a generous size costs nothing.
void reserve_large_text(std::string& text, std::size_t size);

}
