#pragma once

namespace quorvel::runtime::detail {

// Tells the processor this thread is polling, which spares the core's sibling
// and the memory bus.
inline void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace quorvel::runtime::detail
