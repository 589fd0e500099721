// The matching rule of one search or filter, and the pixel matcher that applies it to rows: one
// colour exact or within a shade, or any colour of the list through per-channel sets or the list's
// colour table, decided once per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_level.h"
#include "match/color_tables.h"
#include "match/colors.h"
#include "match/excluded.h"
#include "match/match_kernels.h"
#include "match/match_state.h"
#include "snapshot/pixel_view.h"
#include "snapshot/snapshot.h"

namespace vx {

// Which pixels count in one call.
struct MatchRule {
    // The MatchMode 0 to 7 is the sum of these flags.
    static constexpr int kAnyListed = 1;  // the colour is -1: any listed colour
    static constexpr int kShaded = 2;     // the shade variation is above 0
    static constexpr int kExcluding = 4;  // excluded areas exist
    int m_Mode = 0;
    int32_t m_Color = 0;
    int32_t m_Shade = 0;
    const ListedColors* m_List = nullptr;
    const ExcludedAreaTable* m_Areas = nullptr;
    const CSnapShot* m_Slot = nullptr;    // where a snapshot-relative pixel lies in its window
    ColorTableCache* m_Tables = nullptr;  // where list tables are kept between calls (may be null)
    TablePolicy m_TablePolicy = TablePolicy::kAutomatic;
    CpuLevel m_Cpu = CpuLevel::kPlain;
    bool anyListed() const { return (m_Mode & kAnyListed) != 0; }
    bool shaded() const { return (m_Mode & kShaded) != 0; }
    bool excluding() const { return (m_Mode & kExcluding) != 0; }
};

// The rule of Color and ShadeVariation over the state's list and table cache; with `excludingFor`, also
// the state's excluded areas of that slot's window (when there are any).
MatchRule makeMatchRule(const MatchState& state, int32_t color, int32_t shade, CpuLevel cpu,
                        const CSnapShot* excludingFor);

// The colour test of a rule (excluded areas apart), decided once per call: one colour, exact or
// shade; a short list through per-channel sets of its entries; a longer one through its table, or
// entry by entry when a table does not pay or cannot be had.
class PixelMatcher {
  public:
    enum class Kind { kNone, kAll, kExact, kShade, kFew, kChannels, kTable, kExactList, kShadeList };

    // `pixels`: about how many pixels the call will test, to judge whether a list table pays.
    PixelMatcher(const MatchRule& rule, size_t pixels);
    // out[i] := 1 when px[i] passes, else 0; true when any did. `above` and `aboveOut`, when given,
    // are the pixels of the row above (same columns) and the bytes this matcher gave them, untouched
    // since: the list kinds copy the byte of each pixel equal to the one above.
    bool matchRow(const uint32_t* px, size_t n, uint8_t* out, const uint32_t* above = nullptr,
                  const uint8_t* aboveOut = nullptr) const;
    bool test(uint32_t p) const;
    // Whether keepInPlace can answer: the list's byte tables are exact (AVX-512 body, or AVX2's nibble form).
    bool keepsInPlace() const { return m_Bytes && m_Bytes->m_Exact && m_KeepInPlace; }
    // KeepColor's pass where keepsInPlace(): keeps the matching pixels, zeroes the others, returns
    // how many were kept.
    size_t keepInPlace(uint32_t* px, size_t n) const { return m_Kernels->m_KeepBytes(px, n, *m_Bytes); }
    Kind kind() const { return m_Kind; }

  private:
    void setBox(int32_t reach, bool exact);
    void useByteTables(const MatchRule& rule, size_t pixels);
    // The list kinds' own test of a row, with what `reuse` offers.
    bool matchListed(const uint32_t* px, size_t n, uint8_t* out, const RowReuse& reuse) const;
    // Through the byte tables' filter: its candidates tested by the list kind (or answered by the
    // row above, when given); adds them to *candidates. (Exact tables go through matchListed.)
    bool matchBytes(const uint32_t* px, size_t n, uint8_t* out, const uint32_t* above,
                    const uint8_t* aboveOut, size_t* candidates) const;

    Kind m_Kind = Kind::kNone;
    // The list kinds: the box of colour space their colours reach (each byte's range).
    RowReuse m_Reuse;
    // Rows left to match without the row above, after one where it settled too little.
    mutable int m_PlainRows = 0;
    FewColors m_Few;
    const MatchKernels* m_Kernels;
    uint32_t m_Color = 0;
    uint32_t m_V = 0;  // 1..255 for the shade kinds
    bool m_ExactTable = false;
    const ColorBitTable* m_Table = nullptr;
    bool m_DenseTable = false;
    int32_t m_Count = 0;
    uint32_t m_Colors[MAX_COLORS];  // the distinct list entries, sorted
    // For short lists: per value of red, green and blue, the entries within v on that channel.
    uint32_t m_Sets[3 * 256];
    // The list's byte tables (AVX-512 body; AVX2 for some short lists), from the cache or m_OwnBytes;
    // null where unused.
    const ByteTables* m_Bytes = nullptr;
    // Rows left to match without the byte tables' filter, after one where it passed most pixels.
    mutable int m_BytesOffRows = 0;
    // Whether the byte tables' pass over the whole picture is the faster KeepColor: not for AVX2's
    // shade tables, which take the row above and the box only row by row.
    bool m_KeepInPlace = true;
    // The byte tables are AVX2's nibble form, whose rows take the row above and the box.
    bool m_NibbleRows = false;
    ByteTables m_OwnBytes;
};

}  // namespace vx
