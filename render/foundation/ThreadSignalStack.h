#pragma once
// The crash handler runs on an alternate signal stack, so that a stack overflow still writes its
// dump. That stack is per thread and a new thread starts without one: every thread the suite
// starts calls useOwnSignalStack() first. The stack is released when the thread ends.
// Header only, for libraries that link nothing else of this one (INTERFACE ZyThreadSignalStack).
#include <csignal>
#include <cstddef>
#include <memory>

namespace core {

constexpr std::size_t kSignalStackSize = 256 * 1024;

// Whether the calling thread has an alternate signal stack now (it keeps one it already had).
inline bool useOwnSignalStack()
{
    struct Stack
    {
        std::unique_ptr<char[]> memory;
        Stack()
        {
            stack_t current = {};
            if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
                return;
            memory.reset(new char[kSignalStackSize]);
            stack_t own = {};
            own.ss_sp = memory.get();
            own.ss_size = kSignalStackSize;
            if (::sigaltstack(&own, nullptr) != 0)
                memory.reset();
        }
        ~Stack()
        {
            if (!memory)
                return;
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    };
    static thread_local Stack stack;
    stack_t current = {};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

} // namespace core
