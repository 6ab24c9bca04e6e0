// The binary interface's records, pinned: sizes and offsets are what hosts
// built elsewhere rely on, on every platform the module is built for.  P is
// a pointer's size: 8 on 64-bit Linux and Windows, 4 on 32-bit Windows, where
// int64_t is aligned to 8 as on 64-bit.  No field is a `long`, whose size
// differs between Linux and Windows.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "finalform/document_state.h"
#include "input/local_file.h"
#include "interface/filter_api.h"

namespace {

// Every check here runs while the module is compiled, so the file adds nothing to the running
// program, and a moved field stops the build at the assertion that names it. Offsets of records
// that hold pointers are written in multiples of P, so one line serves both pointer sizes. Records
// without pointers use plain numbers, the same on every platform.
constexpr size_t P = sizeof(void*);
static_assert(P == 8 || P == 4);
static_assert(sizeof(SoRoutine) == P, "a routine-table slot holds any entry point");
// SoRoutine carries no calling convention, so a real entry point is measured as well. VwGetRtns
// hands entry points out through void* slots, which works only while both kinds of pointer have
// one size.
static_assert(sizeof(&VwStreamRead) == P);

// The entry points' typedefs are their own types, calling convention
// included, and the typed table lies slot for slot on what VwGetRtns writes.
static_assert(std::is_same_v<decltype(&VwGetRtns), VwGetRtnsFn>);
// A prototype changed without its typedef would still compile elsewhere, and a host calling
// through the table would then pass the wrong arguments. Change the two together.
static_assert(std::is_same_v<decltype(&VwAllocProc), VwAllocProcFn>);
static_assert(std::is_same_v<decltype(&VwFreeProc), VwFreeProcFn>);
static_assert(std::is_same_v<decltype(&VwSetUser), VwSetUserFn>);
static_assert(std::is_same_v<decltype(&VwSetSoRtn), VwSetSoRtnFn>);
static_assert(std::is_same_v<decltype(&VwGetData), VwGetDataFn>);
static_assert(std::is_same_v<decltype(&VwSetData), VwSetDataFn>);
static_assert(std::is_same_v<decltype(&VwGetInfo), VwGetInfoFn>);
static_assert(std::is_same_v<decltype(&VwStreamClose), VwStreamCloseFn>);
static_assert(std::is_same_v<decltype(&VwStreamReadRecord), VwStreamReadRecordFn>);
static_assert(std::is_same_v<decltype(&VwDoSpecial), VwDoSpecialFn>);
// This entry point and the next have typedefs but no member in VwRtnTable, so the offset checks
// further down do not cover them.
static_assert(std::is_same_v<decltype(&VwGetSectionDataFunc), VwGetSectionDataFuncFn>);
static_assert(std::is_same_v<decltype(&VwSetSectionDataFunc), VwSetSectionDataFuncFn>);
static_assert(std::is_same_v<decltype(&VwLocalUp), VwLocalUpFn>);
static_assert(std::is_same_v<decltype(&VwLocalDown), VwLocalDownFn>);
static_assert(std::is_same_v<decltype(&VwStreamTell), VwStreamTellFn>);
static_assert(std::is_same_v<decltype(&VwStreamSeek), VwStreamSeekFn>);
static_assert(std::is_same_v<decltype(&VwStreamOpen), VwStreamOpenFn>);
static_assert(std::is_same_v<decltype(&VwStreamSection), VwStreamSectionFn>);
static_assert(std::is_same_v<decltype(&VwStreamRead), VwStreamReadFn>);

// 34 slots make 272 bytes with 8-byte pointers and 136 with 4-byte ones. A smaller table would be
// overrun when VwGetRtns fills it for the highest host version.
static_assert(sizeof(VwRtnTable) == VW_RTN_TABLE_SLOTS * P);
static_assert(sizeof(VwRtnTableSlots) == sizeof(VwRtnTable));
// offsetof is guaranteed only for standard-layout types, so the checks that follow rest on this
// one.
static_assert(std::is_standard_layout_v<VwRtnTable>);
// The total size would not reveal two members that had changed places; the separate offsets do.
// streamTell, for example, is slot 3, at byte 24 or 12.
static_assert(offsetof(VwRtnTable, streamOpen) == VW_RTN_STREAMOPEN * P);
static_assert(offsetof(VwRtnTable, streamSection) == VW_RTN_STREAMSECTION * P);
static_assert(offsetof(VwRtnTable, streamRead) == VW_RTN_STREAMREAD * P);
static_assert(offsetof(VwRtnTable, streamTell) == VW_RTN_STREAMTELL * P);
static_assert(offsetof(VwRtnTable, streamSeek) == VW_RTN_STREAMSEEK * P);
static_assert(offsetof(VwRtnTable, getInfo) == VW_RTN_GETINFO * P);
static_assert(offsetof(VwRtnTable, getData) == VW_RTN_GETDATA * P);
static_assert(offsetof(VwRtnTable, setData) == VW_RTN_SETDATA * P);
static_assert(offsetof(VwRtnTable, localUp) == VW_RTN_LOCALUP * P);
static_assert(offsetof(VwRtnTable, localDown) == VW_RTN_LOCALDOWN * P);
static_assert(offsetof(VwRtnTable, allocProc) == VW_RTN_ALLOCPROC * P);
static_assert(offsetof(VwRtnTable, freeProc) == VW_RTN_FREEPROC * P);
static_assert(offsetof(VwRtnTable, setUser) == VW_RTN_SETUSER * P);
static_assert(offsetof(VwRtnTable, setSoRtn) == VW_RTN_SETSORTN * P);
static_assert(offsetof(VwRtnTable, streamClose) == VW_RTN_STREAMCLOSE * P);
// The null slots have no enumerator, hence the literal index. Without these two placeholders
// streamReadRecord would slide from slot 17 to 15, where VwGetRtns writes null.
static_assert(offsetof(VwRtnTable, nullSlot15) == 15 * P);
static_assert(offsetof(VwRtnTable, nullSlot16) == 16 * P);
static_assert(offsetof(VwRtnTable, streamReadRecord) == VW_RTN_STREAMREADRECORD * P);
static_assert(offsetof(VwRtnTable, doSpecial) == VW_RTN_DOSPECIAL * P);
// The array has 34 - 19 = 15 elements and so ends exactly at the table's end.
static_assert(offsetof(VwRtnTable, nullSlots19To33) == 19 * P);

// The host allocates this object and may keep its own data right behind it, so a tenth slot would
// make the module take host data for a function pointer.
static_assert(sizeof(HostFile) == 9 * P);
static_assert(offsetof(HostFile, unusedSlot0) == 0 * P);
static_assert(offsetof(HostFile, read) == 1 * P);
static_assert(offsetof(HostFile, unusedSlot2) == 2 * P);
static_assert(offsetof(HostFile, seek) == 3 * P);
static_assert(offsetof(HostFile, tell) == 4 * P);
static_assert(offsetof(HostFile, query) == 5 * P);
static_assert(offsetof(HostFile, unusedSlot6) == 6 * P);
static_assert(offsetof(HostFile, seek64) == 7 * P);
static_assert(offsetof(HostFile, tell64) == 8 * P);

// Three 4-byte numbers and 24 characters give 36 with no padding. VW_FORMAT_NAME has 23
// characters, so it fills name exactly with its NUL.
static_assert(sizeof(FileInfo) == 36);
static_assert(offsetof(FileInfo, typeId) == 0);
static_assert(offsetof(FileInfo, charSet) == 4);
static_assert(offsetof(FileInfo, hostOwned) == 8);
static_assert(offsetof(FileInfo, name) == 12);

static_assert(sizeof(TabStopDef) == 16);
static_assert(offsetof(TabStopDef, kind) == 0);
static_assert(offsetof(TabStopDef, alignChar) == 4);
static_assert(offsetof(TabStopDef, leader) == 8);
static_assert(offsetof(TabStopDef, stopPosition) == 12);

// The state block travels between instances and builds: the same bytes on
// every platform, no pointer inside.
static_assert(sizeof(dcafft::ProcData) == 216);
// streamPos has just the four bytes before tabCount, which is why a resume point is limited to 32
// bits.
static_assert(offsetof(dcafft::ProcData, streamPos) == 0);
static_assert(offsetof(dcafft::ProcData, tabCount) == 4);
static_assert(offsetof(dcafft::ProcData, tabStops) == 8);
// tabStops has the 160 bytes from 8 to 168; giving it more room would shift every field behind it
// and make saved blocks unreadable.
static_assert(offsetof(dcafft::ProcData, leftIndent) == 168);
static_assert(offsetof(dcafft::ProcData, firstIndent) == 172);
static_assert(offsetof(dcafft::ProcData, tabCtlPos) == 176);
static_assert(offsetof(dcafft::ProcData, lineHeight) == 180);
static_assert(offsetof(dcafft::ProcData, lineSpacing) == 182);
static_assert(offsetof(dcafft::ProcData, indentLevel) == 184);
static_assert(offsetof(dcafft::ProcData, scriptState) == 186);
// The four fields from 188 to 191 take one byte each and bring fontId to 192 without padding.
static_assert(offsetof(dcafft::ProcData, attr2On) == 188);
static_assert(offsetof(dcafft::ProcData, attr4On) == 189);
static_assert(offsetof(dcafft::ProcData, attr12On) == 190);
static_assert(offsetof(dcafft::ProcData, alignment) == 191);
static_assert(offsetof(dcafft::ProcData, fontId) == 192);
static_assert(offsetof(dcafft::ProcData, fontSize) == 194);
// The 20 bytes from 196 to the end at 216 belong to reserved.
static_assert(offsetof(dcafft::ProcData, reserved) == 196);

// The reader: opaque to hosts, but its field order is fixed.
static_assert(offsetof(LocalFile, remaining) == 0);
static_assert(offsetof(LocalFile, count) == 4);
static_assert(offsetof(LocalFile, bufferPos) == 8);
// Two 4-byte numbers and one 8-byte number come first, so the pointers start at 16 whatever their
// size.
static_assert(offsetof(LocalFile, cur) == 16);
static_assert(offsetof(LocalFile, hostFile) == 16 + 1 * P);
static_assert(offsetof(LocalFile, self) == 16 + 2 * P);
static_assert(offsetof(LocalFile, buffer) == 16 + 3 * P);
static_assert(offsetof(LocalFile, bufferSize) == 16 + 4 * P);
// The last 8 bytes are the 4 of bufferSize and 4 of tail padding, since int64_t aligns the record
// to 8. With 8-byte pointers 52 rounds up to 56; with 4-byte ones 36 rounds up to 40. A 32-bit
// target that aligns int64_t to 4 would give 36 and fail here.
static_assert(sizeof(LocalFile) == 16 + 4 * P + 8);

}  // namespace
