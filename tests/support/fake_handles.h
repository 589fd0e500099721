// Handle numbering of the test desktop and its GDI+ calls: stock objects, the default objects of a
// new DC, and conversions between handles and the numbers behind them.
#pragma once

#include <cstdint>

#include "platform/win32/win32_calls.h"

namespace vx::fake {

inline constexpr uintptr_t kStockDcPen = 0x100;
inline constexpr uintptr_t kStockDcBrush = 0x101;
inline constexpr uintptr_t kStockNullBrush = 0x102;
// What a new memory DC has selected before a bitmap of ours.
inline constexpr uintptr_t kDefaultBitmap = 0x103;
// What a new DC has selected before the stock pen and brush.
inline constexpr uintptr_t kDefaultPen = 0x200;
inline constexpr uintptr_t kDefaultBrush = 0x201;

template <class H>
uintptr_t id(H h) {
    return reinterpret_cast<uintptr_t>(h);
}
template <class H>
H handle(uintptr_t v) {
    return reinterpret_cast<H>(v);
}

inline GdiObject StockHandle(StockObject which) {
    switch (which) {
        case StockObject::kDcPen:
            return handle<GdiObject>(kStockDcPen);
        case StockObject::kDcBrush:
            return handle<GdiObject>(kStockDcBrush);
        case StockObject::kNullBrush:
            return handle<GdiObject>(kStockNullBrush);
    }
    return nullptr;
}

}  // namespace vx::fake
