#pragma once

// A year of transactions makes an answer of megabytes. By default glibc maps blocks that large afresh and hands
// freed memory back to the kernel at once, so every such command pays for page faults on memory it had a moment
// ago. Keeping freed memory in the process (up to a bound) lets later commands reuse it. Called once at start-up.
void keep_freed_memory_for_reuse();
