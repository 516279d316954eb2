// The floating-point settings that the exact formulas need, for the length of one call into a library.
//
// The scaled values and times are formed in extended precision: the x87 unit must round to 64-bit mantissas and
// to nearest. That is its setting on Linux and in programs that mingw-w64 starts, but a program built with
// Microsoft's tools (python.exe, MATLAB, LabVIEW) runs it at 53 bits; and a host may have set the SSE unit to flush
// subnormals to zero, which the vectorised scaling must not do. An export sets both units for its call and gives
// the caller's settings back; everything it computes runs in the functions it calls. On ARM64 the same holds for
// the floating-point control register: rounding to nearest, no flushing of subnormals, NaNs kept as they come.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace heka {

class ExactArithmetic {
public:
    ExactArithmetic() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __asm__ volatile("fnstcw %0" : "=m"(x87_)::"memory");
        const uint16_t wanted = static_cast<uint16_t>((x87_ & ~kRoundingAndPrecision) | kNearestAt64Bits);
        if (wanted != x87_) __asm__ volatile("fldcw %0" ::"m"(wanted) : "memory");
        sse_ = _mm_getcsr();
        const uint32_t plain = sse_ & ~kSseRoundingFlushAndZero;
        if (plain != sse_) _mm_setcsr(plain);
#elif defined(__aarch64__)
        __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr_)::"memory");
        const uint64_t plain = fpcr_ & ~kFpcrRoundingFlushAndDefaultNaN;
        if (plain != fpcr_) __asm__ volatile("msr fpcr, %0" ::"r"(plain) : "memory");
#endif
    }
    ~ExactArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
        __asm__ volatile("fldcw %0" ::"m"(x87_) : "memory");
        _mm_setcsr(sse_);
#elif defined(__aarch64__)
        uint64_t now;
        __asm__ volatile("mrs %0, fpcr" : "=r"(now)::"memory");
        if (now != fpcr_) __asm__ volatile("msr fpcr, %0" ::"r"(fpcr_) : "memory");
#endif
    }
    ExactArithmetic(const ExactArithmetic&) = delete;
    ExactArithmetic& operator=(const ExactArithmetic&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    static constexpr uint16_t kRoundingAndPrecision = 0x0F00;  // x87 control word: rounding (11-10), precision (9-8)
    static constexpr uint16_t kNearestAt64Bits = 0x0300;
    static constexpr uint32_t kSseRoundingFlushAndZero = 0xE040;  // MXCSR: flush to zero, rounding, denormals are zero
    uint16_t x87_ = 0;
    uint32_t sse_ = 0;
#elif defined(__aarch64__)
    // FPCR: default NaN (25), flush to zero (24), rounding (23-22), alternate handling (1), flushing of inputs (0).
    static constexpr uint64_t kFpcrRoundingFlushAndDefaultNaN = 0x03C00003;
    uint64_t fpcr_ = 0;
#endif
};

}  // namespace heka
